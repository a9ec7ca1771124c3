#pragma once
// The thin layer between the editor and a real terminal: raw mode, reading bytes
// with a timeout, writing, and the width. Tests give the editor a scripted one.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "lorvo/result.h"

namespace lorvo::editor {

enum class InputKind { Bytes, Timeout, Resized, End };

struct Input {
  InputKind kind = InputKind::End;
  std::string bytes;
};

class TerminalIo {
 public:
  virtual ~TerminalIo() = default;
  // Fails when the input is not a terminal or refuses raw mode.
  virtual Result<void> enter_raw() = 0;
  virtual void leave_raw() = 0;
  // Waits for input; no timeout means waiting as long as it takes, and a timeout of
  // 0 answers at once: the input already waiting, or Timeout when there is none.
  virtual Result<Input> read(std::optional<int> timeout_ms) = 0;
  virtual void write(std::string_view bytes) = 0;
  virtual std::size_t width() const = 0;
  // Rows of the screen; 0 when unknown.
  virtual std::size_t height() const { return 0; }
};

// The process's terminal: reads standard input, draws on standard output (or on
// the terminal behind standard input when standard output is redirected). While raw
// mode is on, a fatal signal or exit() puts the terminal back first.
class PosixTerminal final : public TerminalIo {
 public:
  PosixTerminal(int input_fd = 0, int output_fd = 1);
  ~PosixTerminal() override;
  PosixTerminal(const PosixTerminal&) = delete;
  PosixTerminal& operator=(const PosixTerminal&) = delete;

  Result<void> enter_raw() override;
  void leave_raw() override;
  Result<Input> read(std::optional<int> timeout_ms) override;
  void write(std::string_view bytes) override;
  std::size_t width() const override;
  std::size_t height() const override;

 private:
  int input_fd_;
  int output_fd_;
  bool raw_ = false;
};

}  // namespace lorvo::editor
