#pragma once
// The one error shape of the front end: a label, a message, explanations and
// an optional span of the query text. The front end never prints; the reporter does.
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lorvo/parser/token.h"

namespace lorvo::parser {

class Diagnostic {
 public:
  // Label "Error", no helps, notes, docs or location.
  static Diagnostic error(std::string message);
  // Label "Exception": an error text of the query engine.
  static Diagnostic exception(std::string message);

  // Builder calls, usable on a temporary:
  //   return std::unexpected(Diagnostic::error("...").add_help("...").with_location(loc).boxed());
  Diagnostic add_help(std::string text) &&;
  Diagnostic add_note(std::string text) &&;
  Diagnostic with_location(SourceLocation location) &&;
  Diagnostic& add_help(std::string text) &;
  Diagnostic& add_note(std::string text) &;
  Diagnostic& with_location(SourceLocation location) &;

  std::unique_ptr<Diagnostic> boxed() &&;

  std::string label;
  std::string message;
  std::vector<std::string> notes;
  std::vector<std::string> helps;
  std::optional<std::string> docs;
  std::optional<SourceLocation> location;
};

using DiagnosticPtr = std::unique_ptr<Diagnostic>;

template <class T>
using DiagResult = std::expected<T, std::unique_ptr<Diagnostic>>;

using DiagError = std::unexpected<std::unique_ptr<Diagnostic>>;

}  // namespace lorvo::parser
