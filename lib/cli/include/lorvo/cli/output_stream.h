#pragma once
// Where the printers, the pager and the diagnostic reporter write. The real one
// writes straight to a file descriptor so a failed write is seen at once with the
// system's own description; tests give a stream of their own with chosen terminal
// facts.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "lorvo/result.h"

namespace lorvo::cli {

class OutputStream {
 public:
  virtual ~OutputStream() = default;

  // Writes every byte or answers the error text.
  virtual Result<void> write(std::string_view bytes) = 0;
  virtual Result<void> flush() { return {}; }
  virtual bool is_terminal() const { return false; }
  // Columns of the terminal; nothing when no width is known or imposed.
  virtual std::optional<std::size_t> terminal_width() const { return std::nullopt; }
  // Whether a write found nobody reading any more (a pipe whose reader closed it, as
  // `head` does once it has its lines). That is how a reader says it has had enough,
  // so the run ends quietly instead of reporting a failure.
  virtual bool reader_gone() const { return false; }
};

// Text gathered for a stream and handed over in pieces, so a large output never
// exists whole and its buffer never grows by copying. A piece handed over is written
// whole even when Ctrl-C comes meanwhile (the rows are only stopped between pieces),
// so at a terminal, where a person reads and may stop the output, the pieces are
// small: a slow terminal then takes a fraction of a second to show what is handed
// over after Ctrl-C. Elsewhere they are larger, for fewer system calls.
class PieceWriter {
 public:
  explicit PieceWriter(OutputStream& out)
      : out_(out), piece_(out.is_terminal() ? kTerminalPiece : kPiece) {
    text_.reserve(piece_ + piece_ / 4);
  }
  // Where the next text is appended.
  std::string& text() { return text_; }
  // Hands the gathered text over once it is a whole piece.
  Result<void> write_full_piece() { return text_.size() >= piece_ ? write() : Result<void>{}; }
  // Hands over whatever is gathered.
  Result<void> write() {
    auto written = out_.write(text_);
    text_.clear();
    return written;
  }

  static constexpr std::size_t kPiece = std::size_t{64} << 10;
  static constexpr std::size_t kTerminalPiece = std::size_t{4} << 10;

 private:
  OutputStream& out_;
  std::size_t piece_;
  std::string text_;
};

// Unbuffered: each write is handed to the system before it returns.
class FileDescriptorOutput final : public OutputStream {
 public:
  explicit FileDescriptorOutput(int fd) : fd_(fd) {}

  Result<void> write(std::string_view bytes) override;
  bool is_terminal() const override;
  std::optional<std::size_t> terminal_width() const override;
  bool reader_gone() const override { return reader_gone_; }

 private:
  int fd_;
  bool reader_gone_ = false;
};

// The process's standard output.
OutputStream& standard_output();

}  // namespace lorvo::cli
