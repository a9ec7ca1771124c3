#include "engine_group.h"

#include <new>
#include <optional>
#include <string_view>
#include <utility>

#include "lorvo/cancellation.h"
#include "lorvo/core/group.h"
#include "lorvo/core/value_key.h"
#include "lorvo/core/values/integer.h"
#include "lorvo/core/values/text.h"
#include "engine_evaluator.h"
#include "lorvo/format_message.h"

namespace lorvo::engine {

namespace {

// Where each GROUP BY value stands as a plain column of the table; nothing for a
// computed value.
std::vector<std::optional<std::size_t>> group_key_columns(const parser::GroupByStatement& statement,
                                                          const std::vector<std::string>& titles) {
  std::vector<std::optional<std::size_t>> columns(statement.values.size());
  for (std::size_t i = 0; i < statement.values.size(); ++i) {
    if (const auto* symbol = statement.values[i]->as_if<ast::SymbolExpr>()) columns[i] = find_title(titles, symbol->value);
  }
  return columns;
}

Result<void> append_key(core::Environment& env, const std::optional<std::size_t>& column, const BoundExpr& value,
                        const core::Row& row, std::string& key) {
  if (column && row.has(*column)) {
    core::append_cell_key(row, *column, key);
    return {};
  }
  auto computed = evaluate_bound(env, value, row);
  if (!computed) return make_error(std::move(computed.error()));
  core::append_value_key(**computed, key);
  return {};
}

}  // namespace

GroupKeys::GroupKeys(const core::Environment& env, const parser::GroupByStatement& statement,
                     const std::vector<std::string>& titles)
    : columns_(group_key_columns(statement, titles)),
      last_texts_(statement.values.size(), core::KeyIndex::kNone),
      last_others_(statement.values.size(), core::KeyIndex::kNone) {
  values_.reserve(statement.values.size());
  for (const auto& value : statement.values) values_.push_back(bind_expression(env, *value, titles));
}

Result<void> GroupKeys::append(core::Environment& env, std::size_t position, const core::Row& row,
                               std::string& key) const {
  return append_key(env, columns_[position], values_[position], row, key);
}

std::size_t GroupKeys::text_number(std::size_t position, std::string_view text, core::KeyIndex& texts) const {
  std::size_t& last = last_texts_[position];
  if (last >= texts.size() || texts.key(last) != text) last = texts.insert(text).first;
  return last;
}

Result<void> GroupKeys::append(core::Environment& env, std::size_t position, const core::Row& row, std::string& key,
                               core::KeyIndex& texts) const {
  const auto& column = columns_[position];
  const auto number_of = [&](std::string_view text) { return text_number(position, text, texts); };
  const auto append_value = [&](const core::Value& value) {
    if (const auto* text = value.as_if<core::TextValue>()) {
      core::append_text_number_key(number_of(text->value), key);
    } else {
      core::append_value_key(value, key);
    }
  };
  if (column && row.has(*column)) {
    if (const auto payload = row.payload(*column)) {
      if (payload->kind == core::ValueKind::Text) {
        core::append_text_number_key(number_of(payload->bytes), key);
      } else {
        core::append_payload_key(*payload, key);
      }
      return {};
    }
    append_value(*row.at(*column));
    return {};
  }
  auto computed = evaluate_bound(env, values_[position], row);
  if (!computed) return make_error(std::move(computed.error()));
  append_value(**computed);
  return {};
}

Result<std::uint32_t> GroupKeys::number(core::Environment& env, std::size_t position, const core::Row& row,
                                        core::KeyIndex& texts, core::KeyIndex& others, std::string& scratch) const {
  // Both kinds of number share 32 bits, one bit telling them apart: past 2^31 - 1 values
  // of one kind the grouping is out of room, as a KeyIndex is past 2^32 keys. No number
  // is all ones.
  constexpr std::size_t kLargest = (std::size_t{1} << 31) - 1;
  const auto of_text = [&](std::string_view text) -> std::uint32_t {
    const std::size_t number = text_number(position, text, texts);
    if (number >= kLargest) throw std::bad_alloc();
    return static_cast<std::uint32_t>(2 * number);
  };
  const auto of_key = [&]() -> std::uint32_t {
    std::size_t& last = last_others_[position];
    if (last >= others.size() || others.key(last) != scratch) last = others.insert(scratch).first;
    if (last >= kLargest) throw std::bad_alloc();
    return static_cast<std::uint32_t>(2 * last + 1);
  };
  const auto& column = columns_[position];
  scratch.clear();
  if (column && row.has(*column)) {
    if (const auto payload = row.payload(*column)) {
      if (payload->kind == core::ValueKind::Text) return of_text(payload->bytes);
      core::append_payload_key(*payload, scratch);
      return of_key();
    }
    const core::CellRef cell = row.at(*column);
    if (const auto* text = cell->as_if<core::TextValue>()) return of_text(text->value);
    core::append_value_key(*cell, scratch);
    return of_key();
  }
  auto computed = evaluate_bound(env, values_[position], row);
  if (!computed) return make_error(std::move(computed.error()));
  if (const auto* text = (*computed)->as_if<core::TextValue>()) return of_text(text->value);
  core::append_value_key(**computed, scratch);
  return of_key();
}

Result<void> execute_group_by(core::Environment& env, const parser::GroupByStatement& statement,
                              core::ResultTable& table) {
  if (table.groups.empty()) return {};
  core::Group source = std::move(table.groups.front());
  table.groups.clear();
  if (source.rows.empty()) return {};

  std::vector<std::vector<std::size_t>> sets;
  if (statement.has_with_rollup && statement.values.size() > kMaxRollupExpressions) {
    // Every non-empty subset is a grouping set: past this count their number alone
    // exhausts memory before the first row is grouped.
    return make_error(format_message("GROUP BY WITH ROLLUP takes at most {} expressions but got {}",
                                     kMaxRollupExpressions, statement.values.size()));
  }
  if (statement.has_with_rollup) {
    std::vector<std::size_t> current;
    core::collect_index_subsets(statement.values.size(), 0, current, sets);
  } else {
    std::vector<std::size_t> all(statement.values.size());
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
    sets.push_back(std::move(all));
  }
  if (sets.empty()) return {};
  // With ROLLUP over one expression the source group survives as the all-rows group,
  // so its rows are copied; otherwise the last grouping set may take the row itself.
  const bool keep_source = statement.has_with_rollup && statement.values.size() == 1;

  const GroupKeys keys(env, statement, table.titles);

  // Keys are numbered as groups are made, so a key's number is its group's place.
  core::KeyIndex groups_by_key;
  std::string key;
  for (auto& row : source.rows) {
    // Many rows, each with its keys computed in every grouping set, take long.
    if (cancel_requested()) return make_error(std::string(kQueryCancelled));
    for (std::size_t s = 0; s < sets.size(); ++s) {
      key.clear();
      // Each grouping set forms groups of its own: equal values met in two sets
      // (the same expression twice, or two expressions that print alike) are
      // two groups, not one group with the rows of both.
      if (sets.size() > 1) core::append_value_key(core::IntValue(static_cast<std::int64_t>(s)), key);
      for (std::size_t position : sets[s]) {
        if (auto status = keys.append(env, position, row, key); !status) return status;
      }
      const bool last_use = !keep_source && s + 1 == sets.size();
      core::Row member = last_use ? std::move(row) : row.clone();
      const auto [number, is_new] = groups_by_key.insert(key);
      if (is_new) table.groups.emplace_back();
      table.groups[number].rows.push_back(std::move(member));
    }
  }
  if (keep_source) table.groups.push_back(std::move(source));
  return {};
}

}  // namespace lorvo::engine
