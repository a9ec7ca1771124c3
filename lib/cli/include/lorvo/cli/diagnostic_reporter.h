#pragma once
// Prints diagnostics in colour: the label and message, the location, the marked
// lines of the query text, then helps, notes and the documentation pointer. Texts
// are written as shown_text.h shows them, so a stray key in the query or a
// repository's text in a message cannot drive the terminal. A query line wider
// than a screen is shown as a window around the cause, cut marks where it is cut.
#include <string>
#include <string_view>

#include "lorvo/cli/output_stream.h"
#include "lorvo/core/environment.h"
#include "lorvo/terminal_color.h"
#include "lorvo/parser/diagnostic.h"
#include "lorvo/result.h"

namespace lorvo::cli {

// The diagnostic of an error the engine answered, located where the evaluation recorded
// this very text as arising; an error of another text, or one no expression raised,
// has no place.
parser::Diagnostic engine_error_diagnostic(std::string message, const core::Environment& env);

class DiagnosticReporter {
 public:
  explicit DiagnosticReporter(OutputStream& out) : out_(out) {}

  // A reporter on standard output, colour always on.
  static DiagnosticReporter make_default();

  // `source` is the query text, or empty when there is none to show. Answers the
  // error text when the output cannot be written; it never ends the process.
  Result<void> report_diagnostic(std::string_view source, const parser::Diagnostic& diagnostic);

  // Resets, then switches to `color`. A colour that cannot be written is of no
  // consequence to the text, so failures are dropped.
  void set_color(TerminalColor color);

 private:
  OutputStream& out_;
};

}  // namespace lorvo::cli
