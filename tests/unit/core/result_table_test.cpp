#include "lorvo/core/result_table.h"

#include <gtest/gtest.h>

#include <limits>

#include "lorvo/ast/types.h"
#include "lorvo/core/values.h"

namespace lorvo::core {
namespace {

// One value of every kind a compact row packs, at the edges of each encoding
// (numbers of one and ten bytes, texts whose length takes two bytes, a NUL byte,
// non-ASCII), and one kind it keeps boxed.
ValueList sample_values() {
  ValueList v;
  v.push_back(std::make_unique<NullValue>());
  v.push_back(std::make_unique<IntValue>(0));
  v.push_back(std::make_unique<IntValue>(-1));
  v.push_back(std::make_unique<IntValue>(63));
  v.push_back(std::make_unique<IntValue>(-64));
  v.push_back(std::make_unique<IntValue>(std::numeric_limits<std::int64_t>::min()));
  v.push_back(std::make_unique<IntValue>(std::numeric_limits<std::int64_t>::max()));
  v.push_back(std::make_unique<BooleanValue>(true));
  v.push_back(std::make_unique<BooleanValue>(false));
  v.push_back(std::make_unique<DateTimeValue>(-86401));
  v.push_back(std::make_unique<DateTimeValue>(1700000000));
  v.push_back(std::make_unique<TextValue>(""));
  v.push_back(std::make_unique<TextValue>(std::string(200, 'x')));
  v.push_back(std::make_unique<TextValue>(std::string("a\0b\xc3\xa9", 5)));
  ValueList elements;
  elements.push_back(std::make_unique<IntValue>(7));
  v.push_back(std::make_unique<ArrayValue>(std::move(elements), ast::make_int_type()));
  return v;
}

Row compact_row(const ValueList& values) {
  CompactRowBuilder builder;
  for (const auto& value : values) builder.add_value(value->clone_box());
  return builder.finish();
}

// Both forms of a row answer every read alike.
void expect_same_reads(const Row& actual, const Row& expected) {
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t i = 0; i <= expected.size(); ++i) {
    ASSERT_EQ(actual.has(i), expected.has(i)) << i;
    EXPECT_EQ(actual.literal(i), expected.literal(i)) << i;
    const auto payload = actual.payload(i), expected_payload = expected.payload(i);
    ASSERT_EQ(payload.has_value(), expected_payload.has_value()) << i;
    if (expected_payload) {
      EXPECT_EQ(payload->kind, expected_payload->kind) << i;
      EXPECT_EQ(payload->integer, expected_payload->integer) << i;
      EXPECT_EQ(payload->real, expected_payload->real) << i;
      EXPECT_EQ(payload->bytes, expected_payload->bytes) << i;
    }
    if (!expected.has(i)) {
      EXPECT_FALSE(actual.at(i)) << i;
      continue;
    }
    const CellRef a = actual.at(i), e = expected.at(i);
    EXPECT_EQ(a->kind(), e->kind()) << i;
    EXPECT_EQ(a->literal(), e->literal()) << i;
    if (!e->is(ValueKind::Null)) {
      EXPECT_TRUE(a->equals(*e)) << i;
    }
  }
}

TEST(CompactRow, ReadsLikeTheBoxedRowOfTheSameValues) {
  const ValueList values = sample_values();
  const Row boxed(clone_values(values));
  const Row compact = compact_row(values);
  expect_same_reads(compact, boxed);
  EXPECT_EQ(compact.literal(5), "-9223372036854775808");
  EXPECT_EQ(compact.literal(13), std::string("a\0b\xc3\xa9", 5));

  const ValueList copies = compact.clone_values();
  ASSERT_EQ(copies.size(), values.size());
  for (std::size_t i = 1; i < values.size(); ++i) EXPECT_TRUE(copies[i]->equals(*values[i])) << i;
}

TEST(CompactRow, BoxedCellsAreBorrowedAndOthersBuilt) {
  const Row compact = compact_row(sample_values());
  const std::size_t array = sample_values().size() - 1;
  EXPECT_EQ(compact.at(array).get(), compact.at(array).get());  // the row's own value
  EXPECT_NE(compact.at(1).get(), compact.at(1).get());          // a fresh value per read
  // A built value survives moves of its reference and can be kept.
  CellRef built = compact.at(12);
  std::vector<CellRef> moved;
  moved.push_back(std::move(built));
  moved.emplace_back(compact.at(2));
  moved.push_back(compact.at(array));
  EXPECT_FALSE(built);
  EXPECT_EQ(moved[0]->literal(), std::string(200, 'x'));
  EXPECT_EQ(moved[1]->literal(), "-1");
  EXPECT_EQ(moved[2].get(), compact.at(array).get());
  ValuePtr taken = std::move(moved[0]).take();
  EXPECT_EQ(taken->literal(), std::string(200, 'x'));
  EXPECT_EQ(std::move(moved[2]).take()->literal(), "[7]");
}

TEST(CompactRow, HexAndLastingTexts) {
  std::array<unsigned char, 20> id{};
  for (std::size_t i = 0; i < id.size(); ++i) id[i] = static_cast<unsigned char>(i * 17);
  const LastingText path = LastingText::intern("/repo/.git");
  EXPECT_EQ(&LastingText::intern(std::string("/repo/") + ".git").text(), &path.text());

  CompactRowBuilder builder;
  builder.add_hex_text(id);
  builder.add_text(path);
  const Row row = builder.finish();
  const std::string hex = "00112233445566778899aabbccddeeff10213243";
  EXPECT_EQ(row.literal(0), hex);
  EXPECT_EQ(row.at(0)->as<TextValue>().value, hex);
  EXPECT_EQ(row.literal(1), "/repo/.git");
  EXPECT_TRUE(row.at(1)->equals(TextValue("/repo/.git")));
  // An id's text is built by `at`; a lasting text is read where it lies.
  EXPECT_FALSE(row.payload(0));
  ASSERT_TRUE(row.payload(1));
  EXPECT_EQ(row.payload(1)->bytes.data(), path.text().data());
}

TEST(CompactRow, ChangesKeepTheRowCompactAndMatchTheBoxedRow) {
  const ValueList values = sample_values();
  Row boxed(clone_values(values));
  Row compact = compact_row(values);
  const std::size_t array = values.size() - 1;
  const Value* array_value = compact.at(array).get();

  boxed.set(0, std::make_unique<TextValue>("filled"));
  compact.set(0, std::make_unique<TextValue>("filled"));
  boxed.set(3, std::make_unique<ArrayValue>(ValueList(), ast::make_text_type()));
  compact.set(3, std::make_unique<ArrayValue>(ValueList(), ast::make_text_type()));
  boxed.push_back(std::make_unique<IntValue>(42));
  compact.push_back(std::make_unique<IntValue>(42));
  expect_same_reads(compact, boxed);
  EXPECT_EQ(compact.at(array).get(), array_value);  // boxed cells move with the row, never copied

  boxed.erase_front(2);
  compact.erase_front(2);
  expect_same_reads(compact, boxed);
  compact.erase_front(100);
  boxed.erase_front(100);
  expect_same_reads(compact, boxed);
  EXPECT_EQ(compact.size(), 0u);
}

TEST(CompactRow, ClonesAreIndependent) {
  Row original = compact_row(sample_values());
  const Row copy = original.clone();
  original.set(12, std::make_unique<TextValue>("changed"));
  EXPECT_EQ(copy.literal(12), std::string(200, 'x'));
  expect_same_reads(copy, compact_row(sample_values()));
}

TEST(CompactRow, EmptyRowsAndManyCells) {
  CompactRowBuilder builder;
  const Row empty = builder.finish();
  EXPECT_EQ(empty.size(), 0u);
  EXPECT_FALSE(empty.has(0));
  EXPECT_FALSE(empty.at(0));
  EXPECT_EQ(empty.literal(0), "");

  // More cells than one count byte holds; the builder is reused after finish.
  for (int i = 0; i < 300; ++i) builder.add_int(i * 1000);
  const Row many = builder.finish();
  ASSERT_EQ(many.size(), 300u);
  EXPECT_EQ(many.literal(299), "299000");
  EXPECT_FALSE(many.has(300));
}

TEST(BoxedRow, EmptySlotsReadAsMissing) {
  ValueList values;
  values.push_back(std::make_unique<IntValue>(1));
  values.push_back(nullptr);
  const Row row(std::move(values));
  EXPECT_TRUE(row.has(0));
  EXPECT_FALSE(row.has(1));
  EXPECT_FALSE(row.at(1));
  EXPECT_EQ(row.literal(1), "");
  const Row copy = row.clone();
  EXPECT_FALSE(copy.has(1));
  EXPECT_EQ(copy.literal(0), "1");
}

}  // namespace
}  // namespace lorvo::core

namespace lorvo::core {
namespace {

// A row of borrowed cells reads the values it points at, in place, and follows each
// cell as it is pointed elsewhere; whatever is kept of it (a clone, a changed copy, a
// packed cell) holds copies of its own.
TEST(BorrowedCells, ReadInPlaceAndKeptAsCopies) {
  const ValueList values = sample_values();
  BorrowedCells cells(values.size() + 1);
  for (std::size_t i = 0; i < values.size(); ++i) cells.set(i, values[i].get());
  // The last cell points at nothing and reads as Null.
  ValueList expected = clone_values(values);
  expected.push_back(std::make_unique<NullValue>());
  const Row boxed(std::move(expected));
  expect_same_reads(cells.row(), boxed);
  expect_same_reads(cells.lend(), boxed);
  for (std::size_t i = 0; i < values.size(); ++i) EXPECT_EQ(cells.row().at(i).get(), values[i].get()) << i;

  Row kept = cells.row().clone();
  Row changed = cells.lend();
  changed.set(0, std::make_unique<IntValue>(5));
  CompactRowBuilder builder;
  for (std::size_t i = 0; i < cells.size(); ++i) builder.add_cell(cells.row(), i);
  const Row packed = builder.finish();

  // Pointed elsewhere, the cells read the new values; what was kept does not move.
  const TextValue other("other");
  for (std::size_t i = 0; i < values.size(); ++i) cells.set(i, &other);
  EXPECT_EQ(cells.row().literal(3), "other");
  expect_same_reads(kept, boxed);
  expect_same_reads(packed, boxed);
  EXPECT_EQ(changed.literal(0), "5");
  for (std::size_t i = 1; i < values.size(); ++i) EXPECT_EQ(changed.literal(i), boxed.literal(i)) << i;
  EXPECT_NE(kept.at(12).get(), values[12].get());
  const ValueList taken = cells.lend().take_values();
  EXPECT_EQ(taken[3]->literal(), "other");
}

TEST(BorrowedCells, EmptyAndCopiedCellsOfOtherRows) {
  const BorrowedCells none;
  EXPECT_EQ(none.row().size(), 0u);
  EXPECT_FALSE(none.row().has(0));
  // Cells copied from boxed and compact rows alike, an empty slot as Null.
  ValueList slots;
  slots.push_back(std::make_unique<TextValue>("boxed"));
  slots.push_back(nullptr);
  const Row boxed(std::move(slots));
  const Row compact = compact_row(sample_values());
  CompactRowBuilder builder;
  builder.add_cell(boxed, 0);
  builder.add_cell(boxed, 1);
  for (std::size_t i = 0; i < compact.size(); ++i) builder.add_cell(compact, i);
  const Row copied = builder.finish();
  EXPECT_EQ(copied.literal(0), "boxed");
  EXPECT_TRUE(copied.at(1)->is(ValueKind::Null));
  for (std::size_t i = 0; i < compact.size(); ++i) EXPECT_EQ(copied.literal(i + 2), compact.literal(i)) << i;
}

}  // namespace
}  // namespace lorvo::core
