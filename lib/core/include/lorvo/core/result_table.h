#pragma once
// Rows, groups and the working/final table of one query.
#include <array>
#include <cstdint>
#include <cstring>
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
  friend class BorrowedCells;
  static constexpr std::size_t kNoCell = static_cast<std::size_t>(-1);
  // Packs cells [from, size()) again, with `replacement` in place of cell
  // `replace_at` and `appended` after the last; boxed values move along, borrowed
  // ones are copied, so the row owns all it holds afterwards.
  void repack(std::size_t from, std::size_t replace_at, ValuePtr replacement, std::optional<ValuePtr> appended);

  // A compact buffer, owned, or lent by a BorrowedCells (then never freed here). One
  // word: the low bit of the address marks a lent buffer.
  class Buffer {
   public:
    Buffer() = default;
    static Buffer owned(std::size_t size);
    static Buffer lent(const unsigned char* bytes);
    Buffer(Buffer&& other) noexcept : bits_(other.bits_) { other.bits_ = 0; }
    Buffer& operator=(Buffer&& other) noexcept;
    ~Buffer() { reset(); }
    explicit operator bool() const { return bits_ != 0; }
    const unsigned char* get() const { return reinterpret_cast<const unsigned char*>(bits_ & ~std::uintptr_t{1}); }
    // The bytes of an owned buffer, to be written.
    unsigned char* data() { return reinterpret_cast<unsigned char*>(bits_); }
    bool is_lent() const { return (bits_ & 1) != 0; }
    void reset();

   private:
    std::uintptr_t bits_ = 0;
  };

  // Every cell, or for a compact row the values its boxed cells point at.
  ValueList values_;
  // Null for a boxed row. Layout: the cell count, then each cell as a tag byte
  // and its payload; counts, lengths and numbers are variable-length integers.
  Buffer compact_;
};

// A row whose cells are values held elsewhere, rewritten in place cell by cell: the
// pairs of a join are made by pointing at each side's values instead of copying them.
// `row()` and `lend()` read the cells as they are when read, so a row made from them
// is read while the cells and the values they point at stay; `Row::clone` makes one
// that owns copies.
class BorrowedCells {
 public:
  BorrowedCells() : BorrowedCells(0) {}
  explicit BorrowedCells(std::size_t width);
  BorrowedCells(BorrowedCells&&) noexcept = default;
  BorrowedCells& operator=(BorrowedCells&&) noexcept = default;

  std::size_t size() const { return width_; }
  // Points cell `i` at `value`; nullptr reads as Null.
  void set(std::size_t i, const Value* value) {
    std::memcpy(bytes_.get() + first_ + kCellSize * i + 1, &value, sizeof value);
  }
  const Value* get(std::size_t i) const {
    const Value* value = nullptr;
    std::memcpy(&value, bytes_.get() + first_ + kCellSize * i + 1, sizeof value);
    return value;
  }
  // A row reading these cells.
  const Row& row() const { return row_; }
  // Another such row, handed over by value.
  Row lend() const;

 private:
  static constexpr std::size_t kCellSize = 1 + sizeof(const Value*);
  std::size_t width_ = 0;
  std::size_t first_ = 0;  // where the first cell starts, after the count
  std::unique_ptr<unsigned char[]> bytes_;
  Row row_;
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
  // A copy of the cell at `i` of `row` (Null where it holds nothing), packed as that
  // row packs it or as its value packs; a borrowed value is copied.
  void add_cell(const Row& row, std::size_t i);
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
  bool is_empty() const { return groups.empty(); }
};

}  // namespace lorvo::core
