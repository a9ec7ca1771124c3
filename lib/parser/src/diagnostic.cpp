/*
 * Builds diagnostics by chaining. error() and exception() start one with a label and a message.
 * add_help, add_note and with_location then add to it in one of two ways. The && overloads work on
 * a temporary and move *this out so the calls can chain. The & overloads change a named object and
 * return it by reference. boxed() moves the finished diagnostic onto the heap, which is the form
 * DiagError takes.
 */
#include "lorvo/parser/diagnostic.h"

#include <utility>

namespace lorvo::parser {

namespace {
Diagnostic make(std::string label, std::string message) {
  Diagnostic d;
  d.label = std::move(label);
  d.message = std::move(message);
  return d;
}
}  // namespace

Diagnostic Diagnostic::error(std::string message) { return make("Error", std::move(message)); }

Diagnostic Diagnostic::exception(std::string message) {
  return make("Exception", std::move(message));
}

// Helps and notes keep the order in which they were added.
Diagnostic Diagnostic::add_help(std::string text) && {
  helps.push_back(std::move(text));
  return std::move(*this);
}

Diagnostic Diagnostic::add_note(std::string text) && {
  notes.push_back(std::move(text));
  return std::move(*this);
}

Diagnostic Diagnostic::with_location(SourceLocation loc) && {
  location = loc;
  return std::move(*this);
}

Diagnostic& Diagnostic::add_help(std::string text) & {
  helps.push_back(std::move(text));
  return *this;
}

Diagnostic& Diagnostic::add_note(std::string text) & {
  notes.push_back(std::move(text));
  return *this;
}

Diagnostic& Diagnostic::with_location(SourceLocation loc) & {
  location = loc;
  return *this;
}

std::unique_ptr<Diagnostic> Diagnostic::boxed() && {
  return std::make_unique<Diagnostic>(std::move(*this));
}

}  // namespace lorvo::parser
