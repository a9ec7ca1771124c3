#pragma once
// The one size limit of texts and arrays that functions build from their arguments:
// a result past it answers Null instead of being allocated, so a query cannot ask
// for more memory than a single value may reasonably take.
#include <algorithm>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lorvo/core/values.h"

namespace lorvo::stdlib {

inline constexpr std::uint64_t kMaxResultBytes = std::uint64_t{1} << 30;

std::uint64_t value_bytes(const core::Value& value);

// The size of a result being planned, added up before it is built. Once past the
// limit it stays there, so no sum of parts can wrap around to a small number.
class ResultSize {
 public:
  ResultSize& add(std::uint64_t bytes) {
    total_ = std::min(total_ + std::min(bytes, kPast), kPast);
    return *this;
  }
  // `count` parts of `bytes` each.
  ResultSize& add(std::uint64_t count, std::uint64_t bytes) {
    if (count != 0 && bytes > kPast / count) return add(kPast);
    return add(count * bytes);
  }
  // A copy of `element` in an array: its box and what it holds.
  ResultSize& add_element(const core::Value* element) {
    add(sizeof(core::ValuePtr));
    return element ? add(value_bytes(*element)) : *this;
  }
  // Copies of every one of `elements`; stops counting once past the limit.
  ResultSize& add_elements(const core::ValueList& elements) {
    for (const auto& element : elements) {
      if (!add_element(element.get()).fits()) break;
    }
    return *this;
  }
  bool fits() const { return total_ <= kMaxResultBytes; }
  std::uint64_t bytes() const { return total_; }

 private:
  static constexpr std::uint64_t kPast = kMaxResultBytes + 1;
  std::uint64_t total_ = 0;
};

// The bytes a copy of `value` holds: its texts, and for an array its elements. Other
// kinds take a small fixed size, counted with the box that holds them.
inline std::uint64_t value_bytes(const core::Value& value) {
  if (const auto* text = value.as_if<core::TextValue>()) return text->value.size();
  if (const auto* array = value.as_if<core::ArrayValue>()) return ResultSize().add_elements(array->values).bytes();
  return 0;
}

// The texts of values to be joined into one text: a text value is read in place, any
// other kind through its literal, so the result's size is known before it is built.
class TextParts {
 public:
  // A missing value is an empty part.
  void add(const core::Value* value) {
    if (!value) {
      parts_.emplace_back();
    } else if (const auto* text = value->as_if<core::TextValue>()) {
      parts_.push_back(text->value);
    } else {
      parts_.push_back(literals_.emplace_back(value->literal()));
    }
    size_.add(parts_.back().size());
  }
  // The parts with `separator` between each two, or nothing past the size limit.
  std::optional<std::string> join(std::string_view separator = {}) const {
    ResultSize size = size_;
    if (!parts_.empty()) size.add(parts_.size() - 1, separator.size());
    if (!size.fits()) return std::nullopt;
    std::string out;
    out.reserve(size.bytes());
    for (std::size_t i = 0; i < parts_.size(); ++i) {
      if (i > 0) out += separator;
      out += parts_[i];
    }
    return out;
  }
  // The joined text as a value: Null past the size limit.
  core::ValuePtr join_value(std::string_view separator = {}) const {
    auto text = join(separator);
    if (!text) return std::make_unique<core::NullValue>();
    return std::make_unique<core::TextValue>(std::move(*text));
  }

 private:
  std::vector<std::string_view> parts_;
  std::deque<std::string> literals_;  // a deque keeps the viewed texts in place
  ResultSize size_;
};

}  // namespace lorvo::stdlib
