#pragma once
// Rows, groups and the working/final table of one query.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "lorvo/core/value.h"
#include "lorvo/core/values/boolean.h"
#include "lorvo/core/values/datetime.h"
#include "lorvo/core/values/integer.h"
#include "lorvo/core/values/null.h"
#include "lorvo/core/values/text.h"

namespace lorvo::core {

// A value read from a row: borrowed when the row holds the value itself, kept
// here when it was built from the row's compact cells (the scalar kinds inline,
// so reading a number or a short text allocates nothing), or owned when the
// caller computed it. Moving a CellRef keeps it pointing at its own value.
class CellRef {
 public:
  CellRef() = default;
  explicit CellRef(const Value* borrowed) : value_(borrowed) {}
  explicit CellRef(ValuePtr owned) : owned_(std::move(owned)), value_(owned_.get()) {}
  CellRef(CellRef&& other) noexcept;
  CellRef& operator=(CellRef&& other) noexcept;

  explicit operator bool() const { return value_ != nullptr; }
  const Value* get() const { return value_; }
  const Value& operator*() const { return *value_; }
  const Value* operator->() const { return value_; }
  // The value to keep: the built one itself, or a copy of a borrowed one.
  ValuePtr take() &&;

 private:
  friend class Row;
  using Inline = std::variant<std::monostate, NullValue, IntValue, BooleanValue, DateTimeValue, TextValue>;
  template <typename T, typename... Args>
  void emplace(Args&&... args) {
    value_ = &inline_.emplace<T>(std::forward<Args>(args)...);
  }
  // Points `value_` at the inline value after `inline_` was moved in.
  void point_inline();

  Inline inline_;
  ValuePtr owned_;
  const Value* value_ = nullptr;
};

// What sorting and hashing compare of an ordered scalar, read without building a
// value: the kind, and the number or the bytes behind it. Bytes point into the value
// or row they were read from.
struct ScalarPayload {
  ValueKind kind = ValueKind::Null;
  std::int64_t integer = 0;  // Int, Boolean (0 or 1), Date, DateTime
  double real = 0;           // Float
  std::string_view bytes;    // Text, Time
};

// The payload of `value`: Null carries none; other kinds (intervals, arrays, ...)
// have no payload and answer nothing.
std::optional<ScalarPayload> scalar_payload(const Value& value);

// One row of values. A row built by the engine or handed over as a list holds a
// boxed value per cell (a slot may be empty); a row from a CompactRowBuilder keeps
// its texts, integers, booleans, times and Nulls packed in one buffer, which costs a
// fraction of a boxed value each, and only other kinds boxed. Both read the same.
class Row {
 public:
  Row() = default;
  explicit Row(ValueList values) : values_(std::move(values)) {}
  Row(Row&&) noexcept = default;
  Row& operator=(Row&&) noexcept = default;
  Row clone() const;

  std::size_t size() const;
  // Whether position `i` holds a value.
  bool has(std::size_t i) const;
  // The value at `i`; empty when `has(i)` is false.
  CellRef at(std::size_t i) const;
  // The value's text; empty when `has(i)` is false.
  std::string literal(std::size_t i) const;
  // The payload of the value at `i`, read in place: nothing when `has(i)` is false,
  // when its kind has none, or when it must be built first (a text kept as the 20
  // bytes of an object id); `at` serves those.
  std::optional<ScalarPayload> payload(std::size_t i) const;
  ValueList clone_values() const;
  // The values, moved out of a boxed row (a compact row builds them); the row is left
  // empty.
  ValueList take_values();

  void set(std::size_t i, ValuePtr value);
  void push_back(ValuePtr value);
  // Drops the first `count` positions.
  void erase_front(std::size_t count);

 private:
  friend class CompactRowBuilder;
  static constexpr std::size_t kNoCell = static_cast<std::size_t>(-1);
  // Packs cells [from, size()) again, with `replacement` in place of cell
  // `replace_at` and `appended` after the last; boxed values move along.
  void repack(std::size_t from, std::size_t replace_at, ValuePtr replacement, std::optional<ValuePtr> appended);

  // Every cell, or for a compact row the values its boxed cells point at.
  ValueList values_;
  // Null for a boxed row. Layout: the cell count, then each cell as a tag byte
  // and its payload; counts, lengths and numbers are variable-length integers.
  std::unique_ptr<unsigned char[]> compact_;
};

// A text kept for the rest of the process, which compact rows refer to instead of
// holding a copy each (a repository's path in every row of its tables).
class LastingText {
 public:
  // The one lasting copy of `text`, made on first use.
  static LastingText intern(std::string_view text);
  const std::string& text() const { return *text_; }

 private:
  explicit LastingText(const std::string* text) : text_(text) {}
  const std::string* text_;
};

// Packs cells into a compact Row. Reusable: `finish` leaves it empty with its
// buffer's capacity kept.
class CompactRowBuilder {
 public:
  CompactRowBuilder() = default;
  void add_null();
  void add_int(std::int64_t value);
  void add_boolean(bool value);
  void add_date_time(std::int64_t timestamp);
  void add_text(std::string_view text);
  void add_text(const LastingText& text);
  // A text of 40 lowercase hexadecimal digits, given as the 20 bytes they spell.
  void add_hex_text(const std::array<unsigned char, 20>& bytes);
  // Any value: packed when its kind has a compact form, otherwise kept boxed.
  void add_value(ValuePtr value);
  Row finish();

 private:
  friend class Row;
  void add_raw(const unsigned char* cell, std::size_t size);
  void add_boxed(ValuePtr value);
  std::vector<unsigned char> bytes_;
  ValueList boxed_;
  std::uint64_t count_ = 0;
};

struct Group {
  std::vector<Row> rows;
  bool is_empty() const { return rows.empty(); }
  std::size_t len() const { return rows.size(); }
};

struct ResultTable {
  std::vector<std::string> titles;
  std::vector<Group> groups;
  // Set when the rows were filtered, grouped and their aggregation calls computed as
  // they were read: each group holds its first row alone, with the calls' values in
  // place. The steps of the WHERE, the grouping and the calls then pass the table by;
  // the aggregation step clears it.
  bool aggregated_early = false;
  bool is_empty() const { return groups.empty(); }
};

}  // namespace lorvo::core
