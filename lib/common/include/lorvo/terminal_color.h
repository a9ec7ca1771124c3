#pragma once
// The terminal's named colours and their escape sequences. Cells and editor styles
// use the bright entries of the 256-colour palette; the diagnostic reporter keeps
// to the eight basic colours so its output reads the same on every terminal.
#include <cstdint>
#include <string>

namespace lorvo {

enum class TerminalColor : std::uint8_t { DarkGrey, Red, Green, Yellow, Blue, Magenta, Cyan };

inline constexpr const char* kResetAll = "\x1b[0m";
inline constexpr const char* kResetForeground = "\x1b[39m";
inline constexpr const char* kResetBackground = "\x1b[49m";

inline int palette_index(TerminalColor color) {
  switch (color) {
    case TerminalColor::DarkGrey: return 8;
    case TerminalColor::Red: return 9;
    case TerminalColor::Green: return 10;
    case TerminalColor::Yellow: return 11;
    case TerminalColor::Blue: return 12;
    case TerminalColor::Magenta: return 13;
    case TerminalColor::Cyan: return 14;
  }
  return 7;
}

inline std::string foreground_sequence(TerminalColor color) {
  return "\x1b[38;5;" + std::to_string(palette_index(color)) + "m";
}

inline std::string background_sequence(TerminalColor color) {
  return "\x1b[48;5;" + std::to_string(palette_index(color)) + "m";
}

// "ESC[31m" and its kin.
inline std::string basic_foreground_sequence(TerminalColor color) {
  switch (color) {
    case TerminalColor::DarkGrey: return "\x1b[90m";
    case TerminalColor::Red: return "\x1b[31m";
    case TerminalColor::Green: return "\x1b[32m";
    case TerminalColor::Yellow: return "\x1b[33m";
    case TerminalColor::Blue: return "\x1b[34m";
    case TerminalColor::Magenta: return "\x1b[35m";
    case TerminalColor::Cyan: return "\x1b[36m";
  }
  return "\x1b[39m";
}

}  // namespace lorvo
