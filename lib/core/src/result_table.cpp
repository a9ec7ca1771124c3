/*
 * Holds result rows in one of two forms: a list of owned values, or a compact byte buffer that
 * starts with a varint cell count followed by tagged cells. Ints, booleans, date-times, texts and
 * 20-byte hex ids are packed inline. Other values are boxed into the row's value list and referred
 * to by index. Borrowed and lasting-text cells carry raw pointers to values and strings held
 * elsewhere. CompactRowBuilder appends cells and `finish` writes the count in front of them.
 * Readers walk the cells from the start, edits rebuild the row through a builder, and
 * BorrowedCells keeps a single buffer that rows borrow without owning it.
 */
#include "lorvo/core/result_table.h"

#include <cstring>
#include <limits>
#include <mutex>
#include <set>
#include <type_traits>

#include "lorvo/core/values/date.h"
#include "lorvo/core/values/float.h"
#include "lorvo/core/values/time.h"


namespace lorvo::core {

namespace {

// A Borrowed cell points at a value held elsewhere (see BorrowedCells).
enum class CellTag : unsigned char { Null, Int, False, True, DateTime, Text, LastingText, HexText, Boxed, Borrowed };

// A hex cell stores this many raw bytes, which hex_text renders as 40 lowercase digits.
constexpr std::size_t kHexBytes = 20;

// Unsigned LEB128: the cell count, text lengths, boxed indexes and (zigzagged)
// numbers, so small values take a byte or two.
std::size_t read_varint(const unsigned char* p, std::uint64_t& value) {
  value = 0;
  std::size_t n = 0;
  // Each byte adds its low 7 bits, lowest group first, until a byte without the high bit ends the
  // number; the return is the count of bytes read. Example: 0xAC 0x02 gives 0x2C | (2 << 7) = 300
  // and returns 2.
  for (unsigned shift = 0;; shift += 7) {
    const unsigned char byte = p[n++];
    value |= static_cast<std::uint64_t>(byte & 0x7f) << shift;
    if ((byte & 0x80) == 0) return n;
  }
}

// A 64-bit value in 7-bit groups needs at most ceil(64 / 7) = 10 bytes.
constexpr std::size_t kMaxVarintBytes = 10;

// Writes the low 7 bits with the high bit set while more remain. Example: 300 becomes 0xAC, 0x02,
// and the function returns 2.
std::size_t encode_varint(unsigned char* out, std::uint64_t value) {
  std::size_t n = 0;
  while (value >= 0x80) {
    out[n++] = static_cast<unsigned char>(value | 0x80);
    value >>= 7;
  }
  out[n++] = static_cast<unsigned char>(value);
  return n;
}

// Encodes into a stack buffer, then appends only the bytes actually used.
void write_varint(std::vector<unsigned char>& out, std::uint64_t value) {
  unsigned char bytes[kMaxVarintBytes];
  out.insert(out.end(), bytes, bytes + encode_varint(bytes, value));
}

// Maps signed values to unsigned so that small magnitudes stay small: 0→0, -1→1, 1→2, -2→3. `value
// >> 63` is all ones for a negative value, so -1 gives 0x…FE ^ 0x…FF = 1.
std::uint64_t zigzag(std::int64_t value) {
  return (static_cast<std::uint64_t>(value) << 1) ^ static_cast<std::uint64_t>(value >> 63);
}

// `~(value & 1) + 1` is zero for an even input and all ones for an odd one, so odd inputs flip
// back to negative. Example: 3 gives (3 >> 1) ^ ~0 = 1 ^ ~0 = -2.
std::int64_t unzigzag(std::uint64_t value) {
  return static_cast<std::int64_t>((value >> 1) ^ (~(value & 1) + 1));
}

// One cell of a compact buffer.
struct Cell {
  CellTag tag = CellTag::Null;
  std::int64_t number = 0;            // Int, DateTime
  std::string_view text;              // Text, LastingText
  const unsigned char* hex = nullptr;  // HexText
  std::uint64_t index = 0;            // Boxed
  const Value* borrowed = nullptr;    // Borrowed; nullptr reads as Null
  std::size_t size = 0;               // bytes of the whole cell
};

// The tag byte decides the layout that follows it. Int and DateTime are a tag plus a zigzag
// varint, Text is a tag plus a varint length plus the bytes, and LastingText and Borrowed are a
// tag plus raw pointer bytes. HexText is a tag plus 20 bytes, and Null, False and True are the tag
// alone. A Text cell's view points into the buffer, so it is valid only while the buffer lives.
Cell decode(const unsigned char* p) {
  Cell cell;
  cell.tag = static_cast<CellTag>(p[0]);
  switch (cell.tag) {
    case CellTag::Int:
    case CellTag::DateTime: {
      std::uint64_t raw = 0;
      cell.size = 1 + read_varint(p + 1, raw);
      cell.number = unzigzag(raw);
      break;
    }
    case CellTag::Text: {
      std::uint64_t length = 0;
      const std::size_t n = read_varint(p + 1, length);
      cell.text = std::string_view(reinterpret_cast<const char*>(p + 1 + n), length);
      cell.size = 1 + n + length;
      break;
    }
    case CellTag::LastingText: {
      const std::string* text = nullptr;
      // The pointer bytes sit at an arbitrary offset in the buffer, so they are copied out rather
      // than read in place.
      std::memcpy(&text, p + 1, sizeof text);
      cell.text = *text;
      cell.size = 1 + sizeof text;
      break;
    }
    case CellTag::HexText:
      cell.hex = p + 1;
      cell.size = 1 + kHexBytes;
      break;
    case CellTag::Boxed:
      cell.size = 1 + read_varint(p + 1, cell.index);
      break;
    case CellTag::Borrowed:
      std::memcpy(&cell.borrowed, p + 1, sizeof cell.borrowed);
      cell.size = 1 + sizeof cell.borrowed;
      break;
    default:
      cell.size = 1;
      break;
  }
  return cell;
}

// The count comes before the cells; the return points just past it.
const unsigned char* first_cell(const unsigned char* buffer, std::uint64_t& count) {
  return buffer + read_varint(buffer, count);
}

std::uint64_t cell_count(const unsigned char* buffer) {
  std::uint64_t count = 0;
  first_cell(buffer, count);
  return count;
}

// The cell at position `i` (< count): cells are found by walking from the first,
// which for the handful of columns a table has costs less than an offset table.
const unsigned char* cell_at(const unsigned char* buffer, std::size_t i) {
  std::uint64_t count = 0;
  const unsigned char* p = first_cell(buffer, count);
  for (; i > 0; --i) p += decode(p).size;
  return p;
}

// Walks every cell to find the buffer's total length, since the buffer does not store it.
std::size_t buffer_size(const unsigned char* buffer) {
  std::uint64_t count = 0;
  const unsigned char* p = first_cell(buffer, count);
  for (; count > 0; --count) p += decode(p).size;
  return static_cast<std::size_t>(p - buffer);
}

// Writes the high nibble first, so byte 0xAB becomes "ab".
std::string hex_text(const unsigned char* bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text(2 * kHexBytes, '0');
  for (std::size_t i = 0; i < kHexBytes; ++i) {
    text[2 * i] = kDigits[bytes[i] >> 4];
    text[2 * i + 1] = kDigits[bytes[i] & 0xf];
  }
  return text;
}



}  // namespace

// After the move, `value_` may still point at `other`'s inline value, so point_inline re-aims it
// at this object's copy. A pointer to an external value or to the moved heap value stays as it is.
// `other` is left empty.
CellRef::CellRef(CellRef&& other) noexcept
    : inline_(std::move(other.inline_)), owned_(std::move(other.owned_)), value_(other.value_) {
  point_inline();
  other.inline_ = std::monostate();
  other.value_ = nullptr;
}

CellRef& CellRef::operator=(CellRef&& other) noexcept {
  if (this == &other) return *this;
  inline_ = std::move(other.inline_);
  owned_ = std::move(other.owned_);
  value_ = other.value_;
  point_inline();
  other.inline_ = std::monostate();
  other.value_ = nullptr;
  return *this;
}

// Leaves `value_` as it is when nothing is held inline.
void CellRef::point_inline() {
  std::visit(
      [this](auto& held) {
        if constexpr (!std::is_same_v<std::decay_t<decltype(held)>, std::monostate>) value_ = &held;
      },
      inline_);
}

// Prefers the owned value, then moves an inline value onto the heap, and otherwise clones the
// value pointed at. An empty ref yields nullptr.
ValuePtr CellRef::take() && {
  if (owned_) return std::move(owned_);
  if (inline_.index() != 0) {
    return std::visit(
        [](auto& held) -> ValuePtr {
          using T = std::decay_t<decltype(held)>;
          if constexpr (std::is_same_v<T, std::monostate>) {
            return nullptr;
          } else {
            return std::make_unique<T>(std::move(held));
          }
        },
        inline_);
  }
  return value_ ? value_->clone_box() : nullptr;
}

// Memory from `new[]` is aligned, so its low bit is clear, which marks the buffer as owned.
Row::Buffer Row::Buffer::owned(std::size_t size) {
  Buffer buffer;
  buffer.bits_ = reinterpret_cast<std::uintptr_t>(new unsigned char[size]);
  return buffer;
}

// Setting the low bit marks bytes the row does not own, which `reset` never deletes. This requires
// the address to be even.
Row::Buffer Row::Buffer::lent(const unsigned char* bytes) {
  Buffer buffer;
  buffer.bits_ = reinterpret_cast<std::uintptr_t>(bytes) | 1;
  return buffer;
}

// Releases this buffer's own bytes first, then zeroes `other` so the same bytes are not deleted
// twice.
Row::Buffer& Row::Buffer::operator=(Buffer&& other) noexcept {
  if (this != &other) {
    reset();
    bits_ = other.bits_;
    other.bits_ = 0;
  }
  return *this;
}

void Row::Buffer::reset() {
  if (bits_ != 0 && !is_lent()) delete[] reinterpret_cast<unsigned char*>(bits_);
  bits_ = 0;
}

namespace {

bool any_borrowed(const unsigned char* buffer) {
  std::uint64_t count = 0;
  const unsigned char* p = first_cell(buffer, count);
  for (; count > 0; --count) {
    const Cell cell = decode(p);
    if (cell.tag == CellTag::Borrowed) return true;
    p += cell.size;
  }
  return false;
}

}  // namespace

// A lent buffer, or one with borrowed cells, is rebuilt cell by cell so that the copy owns
// everything it refers to. Otherwise the bytes are copied as they are. Boxed indexes stay valid in
// that case because the values are cloned in the same order.
Row Row::clone() const {
  if (compact_ && (compact_.is_lent() || any_borrowed(compact_.get()))) {
    CompactRowBuilder builder;
    const std::size_t count = size();
    for (std::size_t i = 0; i < count; ++i) builder.add_cell(*this, i);
    return builder.finish();
  }
  Row copy(core::clone_values(values_));
  if (compact_) {
    const std::size_t length = buffer_size(compact_.get());
    copy.compact_ = Buffer::owned(length);
    std::memcpy(copy.compact_.data(), compact_.get(), length);
  }
  return copy;
}

std::size_t Row::size() const { return compact_ ? static_cast<std::size_t>(cell_count(compact_.get())) : values_.size(); }

// In a compact row every cell counts as present, null cells included. In a list row a null pointer
// counts as absent.
bool Row::has(std::size_t i) const {
  if (compact_) return i < cell_count(compact_.get());
  return i < values_.size() && values_[i] != nullptr;
}

// A boxed or borrowed cell comes back as a pointer to the existing value. Every other tag builds a
// fresh value inside the ref, and an empty borrowed slot reads as Null.
CellRef Row::at(std::size_t i) const {
  if (!has(i)) return CellRef();
  if (!compact_) return CellRef(values_[i].get());
  const Cell cell = decode(cell_at(compact_.get(), i));
  CellRef ref;
  switch (cell.tag) {
    case CellTag::Boxed: return CellRef(values_[cell.index].get());
    case CellTag::Borrowed:
      if (cell.borrowed != nullptr) return CellRef(cell.borrowed);
      ref.emplace<NullValue>();
      break;
    case CellTag::Int: ref.emplace<IntValue>(cell.number); break;
    case CellTag::False: ref.emplace<BooleanValue>(false); break;
    case CellTag::True: ref.emplace<BooleanValue>(true); break;
    case CellTag::DateTime: ref.emplace<DateTimeValue>(cell.number); break;
    case CellTag::Text:
    case CellTag::LastingText: ref.emplace<TextValue>(std::string(cell.text)); break;
    case CellTag::HexText: ref.emplace<TextValue>(hex_text(cell.hex)); break;
    default: ref.emplace<NullValue>(); break;
  }
  return ref;
}

// Only kinds with a plain scalar form give a payload; any other kind gives nothing, and callers
// then fall back to the whole value.
std::optional<ScalarPayload> scalar_payload(const Value& value) {
  ScalarPayload payload;
  payload.kind = value.kind();
  switch (payload.kind) {
    case ValueKind::Null: break;
    case ValueKind::Int: payload.integer = value.as<IntValue>().value; break;
    case ValueKind::Boolean: payload.integer = value.as<BooleanValue>().value ? 1 : 0; break;
    case ValueKind::Date: payload.integer = value.as<DateValue>().timestamp; break;
    case ValueKind::DateTime: payload.integer = value.as<DateTimeValue>().timestamp; break;
    case ValueKind::Float: payload.real = value.as<FloatValue>().value; break;
    case ValueKind::Text: payload.bytes = value.as<TextValue>().value; break;
    case ValueKind::Time: payload.bytes = value.as<TimeValue>().value; break;
    default: return std::nullopt;
  }
  return payload;
}

// Reads the scalar straight from the cell without building a value. Hex cells give nothing,
// because there are no text bytes in the buffer to point at.
std::optional<ScalarPayload> Row::payload(std::size_t i) const {
  if (!has(i)) return std::nullopt;
  if (!compact_) return scalar_payload(*values_[i]);
  const Cell cell = decode(cell_at(compact_.get(), i));
  ScalarPayload payload;
  switch (cell.tag) {
    case CellTag::Null: break;
    case CellTag::Int:
      payload.kind = ValueKind::Int;
      payload.integer = cell.number;
      break;
    case CellTag::False:
    case CellTag::True:
      payload.kind = ValueKind::Boolean;
      payload.integer = cell.tag == CellTag::True ? 1 : 0;
      break;
    case CellTag::DateTime:
      payload.kind = ValueKind::DateTime;
      payload.integer = cell.number;
      break;
    case CellTag::Text:
    case CellTag::LastingText:
      payload.kind = ValueKind::Text;
      payload.bytes = cell.text;
      break;
    case CellTag::Boxed: return scalar_payload(*values_[cell.index]);
    case CellTag::Borrowed:
      if (cell.borrowed != nullptr) return scalar_payload(*cell.borrowed);
      break;
    default: return std::nullopt;  // a hex text is built by `at`
  }
  return payload;
}

std::string Row::literal(std::size_t i) const {
  if (!has(i)) return std::string();
  if (!compact_) return values_[i]->literal();
  const Cell cell = decode(cell_at(compact_.get(), i));
  switch (cell.tag) {
    case CellTag::Text:
    case CellTag::LastingText: return std::string(cell.text);
    case CellTag::HexText: return hex_text(cell.hex);
    case CellTag::Int: return IntValue(cell.number).literal();
    case CellTag::DateTime: return DateTimeValue(cell.number).literal();
    case CellTag::Boxed: return values_[cell.index]->literal();
    case CellTag::Borrowed: return cell.borrowed != nullptr ? cell.borrowed->literal() : at(i)->literal();
    default: return at(i)->literal();
  }
}

// A compact row has no values to copy, so each cell is turned into a value through `at` and
// `take`.
ValueList Row::clone_values() const {
  if (!compact_) return core::clone_values(values_);
  ValueList values;
  const std::size_t count = size();
  values.reserve(count);
  for (std::size_t i = 0; i < count; ++i) values.push_back(at(i).take());
  return values;
}

// Compact cells cannot be moved out, so they are cloned. Both forms are then cleared, leaving an
// empty list row.
ValueList Row::take_values() {
  ValueList values = compact_ ? clone_values() : std::move(values_);
  values_.clear();
  compact_.reset();
  return values;
}

void Row::set(std::size_t i, ValuePtr value) {
  if (!compact_) {
    values_.at(i) = std::move(value);
    return;
  }
  // Repacked with the new cell in place, so a row stays compact while the
  // selection fills computed columns.
  repack(0, i, std::move(value), std::nullopt);
}

void Row::push_back(ValuePtr value) {
  if (!compact_) {
    values_.push_back(std::move(value));
    return;
  }
  repack(0, kNoCell, nullptr, std::move(value));
}

// A list row clamps `count` to its size. A compact row drops its first `count` cells through
// repack, and all of them when `count` exceeds the total.
void Row::erase_front(std::size_t count) {
  if (count == 0) return;
  if (!compact_) {
    const auto cut = static_cast<std::ptrdiff_t>(std::min(count, values_.size()));
    values_.erase(values_.begin(), values_.begin() + cut);
    return;
  }
  repack(count, kNoCell, nullptr, std::nullopt);
}

// Copies the cells into a new row. Boxed values are moved out of `values_` and given new indexes,
// borrowed cells are re-added through add_cell, and all other cells are copied byte for byte.
// `replace_at` is checked before `from`. Example: erase_front(2) on a row of five cells gives
// three cells whose boxed indexes start again at 0. The final assignment replaces both the buffer
// and the value list.
void Row::repack(std::size_t from, std::size_t replace_at, ValuePtr replacement, std::optional<ValuePtr> appended) {
  CompactRowBuilder builder;
  std::uint64_t count = 0;
  const unsigned char* p = first_cell(compact_.get(), count);
  for (std::size_t k = 0; k < count; ++k) {
    const Cell cell = decode(p);
    if (k == replace_at) {
      builder.add_value(std::move(replacement));
    } else if (k < from) {
      // dropped
    } else if (cell.tag == CellTag::Boxed) {
      builder.add_boxed(std::move(values_[cell.index]));
    } else if (cell.tag == CellTag::Borrowed) {
      builder.add_cell(*this, k);
    } else {
      builder.add_raw(p, cell.size);
    }
    p += cell.size;
  }
  if (appended) builder.add_value(std::move(*appended));
  *this = builder.finish();
}

// Nodes of a std::set never move, so the returned pointer stays valid while the set lives. The
// transparent comparator lets a hit skip building a string.
LastingText LastingText::intern(std::string_view text) {
  // Never shrinks: a handful of texts (one path per repository), whose nodes stay put.
  static std::mutex mutex;
  static std::set<std::string, std::less<>> texts;
  std::lock_guard lock(mutex);
  auto found = texts.find(text);
  if (found == texts.end()) found = texts.emplace(text).first;
  return LastingText(&*found);
}

// Each adder appends one cell and bumps `count_`, which `finish` writes as the prefix.
void CompactRowBuilder::add_null() {
  bytes_.push_back(static_cast<unsigned char>(CellTag::Null));
  ++count_;
}

void CompactRowBuilder::add_int(std::int64_t value) {
  bytes_.push_back(static_cast<unsigned char>(CellTag::Int));
  write_varint(bytes_, zigzag(value));
  ++count_;
}

void CompactRowBuilder::add_boolean(bool value) {
  bytes_.push_back(static_cast<unsigned char>(value ? CellTag::True : CellTag::False));
  ++count_;
}

void CompactRowBuilder::add_date_time(std::int64_t timestamp) {
  bytes_.push_back(static_cast<unsigned char>(CellTag::DateTime));
  write_varint(bytes_, zigzag(timestamp));
  ++count_;
}

void CompactRowBuilder::add_text(std::string_view text) {
  bytes_.push_back(static_cast<unsigned char>(CellTag::Text));
  write_varint(bytes_, text.size());
  bytes_.insert(bytes_.end(), text.begin(), text.end());
  ++count_;
}

// Stores the address of the interned string; decode copies the pointer back out with memcpy.
void CompactRowBuilder::add_text(const LastingText& text) {
  bytes_.push_back(static_cast<unsigned char>(CellTag::LastingText));
  const std::string* pointer = &text.text();
  const auto* raw = reinterpret_cast<const unsigned char*>(&pointer);
  bytes_.insert(bytes_.end(), raw, raw + sizeof pointer);
  ++count_;
}

void CompactRowBuilder::add_hex_text(const std::array<unsigned char, 20>& bytes) {
  bytes_.push_back(static_cast<unsigned char>(CellTag::HexText));
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  ++count_;
}

// A null pointer becomes a Null cell. Kinds that are not packed inline, such as Date, Float and
// Time, are boxed.
void CompactRowBuilder::add_value(ValuePtr value) {
  if (!value) {
    add_null();
    return;
  }
  switch (value->kind()) {
    case ValueKind::Null: add_null(); return;
    case ValueKind::Int: add_int(value->as<IntValue>().value); return;
    case ValueKind::Boolean: add_boolean(value->as<BooleanValue>().value); return;
    case ValueKind::DateTime: add_date_time(value->as<DateTimeValue>().timestamp); return;
    case ValueKind::Text: add_text(value->as<TextValue>().value); return;
    default: add_boxed(std::move(value)); return;
  }
}

// Boxed cells are cloned, because their index refers to the source row's value list. Borrowed
// scalars are packed from their payload. Other compact cells are copied as raw bytes, and cells
// from a list row are cloned.
void CompactRowBuilder::add_cell(const Row& row, std::size_t i) {
  if (!row.has(i)) {
    add_null();
    return;
  }
  if (!row.compact_) {
    add_value(row.values_[i]->clone_box());
    return;
  }
  const unsigned char* p = cell_at(row.compact_.get(), i);
  const Cell cell = decode(p);
  switch (cell.tag) {
    case CellTag::Boxed: add_boxed(row.values_[cell.index]->clone_box()); return;
    case CellTag::Borrowed: {
      if (cell.borrowed == nullptr) {
        add_null();
        return;
      }
      // A scalar is packed straight from its payload, without a copy of the value.
      const auto payload = scalar_payload(*cell.borrowed);
      if (!payload) {
        add_value(cell.borrowed->clone_box());
        return;
      }
      switch (payload->kind) {
        case ValueKind::Null: add_null(); return;
        case ValueKind::Int: add_int(payload->integer); return;
        case ValueKind::Boolean: add_boolean(payload->integer != 0); return;
        case ValueKind::DateTime: add_date_time(payload->integer); return;
        case ValueKind::Text: add_text(payload->bytes); return;
        default: add_value(cell.borrowed->clone_box()); return;
      }
    }
    default: add_raw(p, cell.size); return;
  }
}

// The index is the value's position in `boxed_`, which becomes the row's value list in `finish`.
void CompactRowBuilder::add_boxed(ValuePtr value) {
  bytes_.push_back(static_cast<unsigned char>(CellTag::Boxed));
  write_varint(bytes_, boxed_.size());
  boxed_.push_back(std::move(value));
  ++count_;
}

void CompactRowBuilder::add_raw(const unsigned char* cell, std::size_t size) {
  bytes_.insert(bytes_.end(), cell, cell + size);
  ++count_;
}

// The cell count can only be encoded once all cells are known, so it is prepended here. The
// builder is then reset and can be reused.
Row CompactRowBuilder::finish() {
  unsigned char count[kMaxVarintBytes];
  const std::size_t count_size = encode_varint(count, count_);
  Row row(std::move(boxed_));
  row.compact_ = Row::Buffer::owned(count_size + bytes_.size());
  std::memcpy(row.compact_.data(), count, count_size);
  if (!bytes_.empty()) std::memcpy(row.compact_.data() + count_size, bytes_.data(), bytes_.size());
  bytes_.clear();
  boxed_ = ValueList();
  count_ = 0;
  return row;
}

// `make_unique` for an array value-initializes it, so every pointer slot starts at zero and reads
// as Null until it is filled. Only the tag bytes need to be written here.
BorrowedCells::BorrowedCells(std::size_t width) : width_(width) {
  unsigned char count[kMaxVarintBytes];
  first_ = encode_varint(count, width);
  bytes_ = std::make_unique<unsigned char[]>(first_ + kCellSize * width);
  std::memcpy(bytes_.get(), count, first_);
  for (std::size_t i = 0; i < width; ++i) {
    bytes_[first_ + kCellSize * i] = static_cast<unsigned char>(CellTag::Borrowed);
  }
  row_.compact_ = Row::Buffer::lent(bytes_.get());
}

// Every lent row shares these same bytes and does not own them.
Row BorrowedCells::lend() const {
  Row row;
  row.compact_ = Row::Buffer::lent(bytes_.get());
  return row;
}

}  // namespace lorvo::core
