#include "engine_correlated_reads.h"

#include <algorithm>
#include <deque>
#include <iterator>
#include <new>
#include <utility>

#include "lorvo/memory_budget.h"
#include "engine_binder.h"
#include "engine_evaluator.h"
#include "engine_filter.h"
#include "engine_pushdown.h"

namespace lorvo::engine {

namespace {

constexpr std::size_t kRowsBetweenChecks = 64;

// The kinds whose comparisons with a value of the same kind never fail and order by
// one payload, as `compare` does.
bool ordered_kind(core::ValueKind kind) {
  switch (kind) {
    case core::ValueKind::Int:
    case core::ValueKind::Float:
    case core::ValueKind::Text:
    case core::ValueKind::Boolean:
    case core::ValueKind::Date:
    case core::ValueKind::Time:
    case core::ValueKind::DateTime:
      return true;
    default:
      return false;
  }
}

// Whether a comparison holds for the value at all: Null and NaN are equal to nothing
// and ordered against nothing.
bool comparable(const core::Value& value) { return value.compare(value) == core::Ordering::Equal; }

bool less(const core::Value& a, const core::Value& b) { return a.compare(b) == core::Ordering::Less; }

}  // namespace

struct CorrelatedReads::Kept {
  std::string table;
  std::vector<std::string> columns;
  std::vector<core::Row> rows;
  // Built at the first run that reads the subquery's own table; empty when the
  // conjuncts cannot be told on every row without failing.
  std::unique_ptr<Index> index;
  bool indexed = false;
};

// For each comparison of the WHERE with outer values, the places of the rows whose
// inner side the comparison can hold for, ordered by that side (rows of one value in
// the table's order); and which rows the rest of the WHERE keeps.
class CorrelatedReads::Index {
 public:
  struct Side {
    std::vector<core::ValuePtr> values;  // one per row
    std::vector<std::uint32_t> order;    // rows with a comparable value, by value
    std::vector<std::uint32_t> unknown;  // rows whose value compares as unknown (Null, NaN)
    std::optional<core::ValueKind> kind;
  };

  // Nothing when a conjunct failed on a row, or answered no truth value, or an inner
  // side holds values of two kinds: a run could then fail on a row it is not handed.
  static std::unique_ptr<Index> build(core::Environment& env, const ReadNarrowing& narrowing,
                                      const std::vector<std::string>& titles, const std::vector<core::Row>& rows) {
    auto index = std::make_unique<Index>();
    index->kept.assign(rows.size(), true);
    for (const ast::Expr* conjunct : narrowing.residual) {
      const BoundExpr bound = bind_expression(env, *conjunct, titles);
      for (std::size_t r = 0; r < rows.size(); ++r) {
        auto value = evaluate_bound(env, bound, rows[r]);
        if (!value) return nullptr;
        const core::Value& answer = **value;
        if (!answer.is(core::ValueKind::Boolean) && !answer.is(core::ValueKind::Null)) return nullptr;
        // Before later conjuncts, only false ends the row's WHERE.
        const bool ends = narrowing.later_conjuncts ? answer.is(core::ValueKind::Boolean) && !condition_holds(answer)
                                                    : !condition_holds(answer);
        if (ends) index->kept[r] = false;
      }
    }
    for (const auto& bound : narrowing.bounds) {
      auto& sides = index->sides.emplace_back();
      for (const OuterComparison& comparison : bound) {
        Side& side = sides.emplace_back();
        const BoundExpr inner = bind_expression(env, *comparison.inner, titles);
        side.values.reserve(rows.size());
        for (std::size_t r = 0; r < rows.size(); ++r) {
          auto value = evaluate_bound(env, inner, rows[r]);
          if (!value) return nullptr;
          const core::Value& v = **value;
          if (!v.is(core::ValueKind::Null)) {
            if (!ordered_kind(v.kind()) || (side.kind && *side.kind != v.kind())) return nullptr;
            side.kind = v.kind();
            if (comparable(v)) side.order.push_back(static_cast<std::uint32_t>(r));
          }
          if (!comparable(v)) side.unknown.push_back(static_cast<std::uint32_t>(r));
          side.values.push_back(std::move(*value));
        }
        std::stable_sort(side.order.begin(), side.order.end(), [&](std::uint32_t a, std::uint32_t b) {
          return less(*side.values[a], *side.values[b]);
        });
      }
    }
    return index;
  }

  // The rows to hand a run with the outer values bound now, in the table's order, or
  // nothing when every row must be handed: an outer side failed, or compares a kind
  // the inner side would fail on.
  std::optional<Handed> rows_for(core::Environment& env, const ReadNarrowing& narrowing) const {
    // Of the conjuncts, the one that admits the fewest rows: the others and the rest
    // of the WHERE are the run's to check.
    std::optional<std::vector<Range>> best;
    std::size_t best_size = 0;
    bool best_ordered = false;
    // With later conjuncts, a comparison that answers unknown lets the run go on to
    // them: its rows are handed too, and an unknown outer value admits every row.
    const bool unknown_admits = narrowing.later_conjuncts;
    for (std::size_t b = 0; b < narrowing.bounds.size(); ++b) {
      std::vector<Range> ranges;
      std::size_t size = 0;
      bool ordered = narrowing.bounds[b].size() == 1;
      bool admits_all = false;
      for (std::size_t a = 0; a < narrowing.bounds[b].size(); ++a) {
        const OuterComparison& comparison = narrowing.bounds[b][a];
        const Side& side = sides[b][a];
        auto outer = evaluate_expression(env, *comparison.outer, kNoTitles, kNoRow);
        if (!outer) return std::nullopt;
        const core::Value& value = **outer;
        if (!value.is(core::ValueKind::Null) && side.kind && value.kind() != *side.kind) return std::nullopt;
        if (unknown_admits && !comparable(value)) admits_all = true;
        // `<>` holds for nearly every row, and for NaN on either side: it narrows nothing.
        if (comparison.op == ast::ComparisonOperator::NotEqual) admits_all = true;
        if (value.is(core::ValueKind::Null) || !side.kind || !comparable(value)) continue;
        ordered = ordered && comparison.op == ast::ComparisonOperator::Equal;
        for (const Range& range : ranges_of(side, comparison.op, value)) {
          size += range.to - range.from;
          if (range.to > range.from) ranges.push_back(range);
        }
        if (unknown_admits && !side.unknown.empty()) {
          ranges.push_back(Range{&side, 0, side.unknown.size(), true});
          size += side.unknown.size();
          ordered = false;
        }
      }
      if (admits_all) continue;
      if (!best || size < best_size) {
        best = std::move(ranges);
        best_size = size;
        best_ordered = ordered;
      }
    }
    if (!best) return std::nullopt;
    Handed handed;
    // The rows of one value stand in the table's order already: they are handed as
    // they stand, and a run that stops early never walks the rest.
    if (best_ordered && best->size() <= 1) {
      handed.kept = &kept;
      if (!best->empty()) {
        handed.order = &best->front().side->order;
        handed.from = best->front().from;
        handed.to = best->front().to;
      }
      return handed;
    }
    std::vector<std::uint32_t>& rows = handed.rows;
    rows.reserve(best_size);
    for (const Range& range : *best) {
      const auto& places = range.unknown ? range.side->unknown : range.side->order;
      for (std::size_t i = range.from; i < range.to; ++i) {
        const std::uint32_t r = places[i];
        if (kept[r]) rows.push_back(r);
      }
    }
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return handed;
  }

  std::vector<bool> kept;
  // Per conjunct, per comparison.
  std::vector<std::vector<Side>> sides;

 private:
  // Places in the side's order, or with `unknown` in its unknown rows.
  struct Range {
    const Side* side;
    std::size_t from;
    std::size_t to;
    bool unknown = false;
  };

  inline static const std::vector<std::string> kNoTitles;
  inline static const core::Row kNoRow;

  // The places in `side.order` of the rows `inner op value` holds for.
  static std::vector<Range> ranges_of(const Side& side, ast::ComparisonOperator op, const core::Value& value) {
    const auto& order = side.order;
    const auto below = [&](std::uint32_t r, const core::Value& v) { return less(*side.values[r], v); };
    const auto above = [&](const core::Value& v, std::uint32_t r) { return less(v, *side.values[r]); };
    const auto lower =
        static_cast<std::size_t>(std::lower_bound(order.begin(), order.end(), value, below) - order.begin());
    const auto upper =
        static_cast<std::size_t>(std::upper_bound(order.begin(), order.end(), value, above) - order.begin());
    using Op = ast::ComparisonOperator;
    switch (op) {
      case Op::Less: return {Range{&side, 0, lower}};
      case Op::LessEqual: return {Range{&side, 0, upper}};
      case Op::Greater: return {Range{&side, upper, order.size()}};
      case Op::GreaterEqual: return {Range{&side, lower, order.size()}};
      default: return {Range{&side, lower, upper}};
    }
  }
};

CorrelatedReads::CorrelatedReads(core::Environment& env, DataProvider& base, const parser::SelectQuery& subquery,
                                 std::uint32_t depth)
    : env_(env),
      base_(base),
      subquery_(subquery),
      depth_(depth),
      narrowing_(plan_read_narrowing(env, subquery, depth)) {
  if (narrowing_.narrows) {
    FetchedColumns fetched = fetched_columns(subquery, subquery.select->table_selections.front());
    own_columns_ = std::move(fetched.columns);
    own_titles_ = std::move(fetched.titles);
  }
}

CorrelatedReads::~CorrelatedReads() = default;

CorrelatedReads::Kept* CorrelatedReads::find(const ScanRequest& request) {
  for (auto& kept : kept_) {
    if (kept->table == request.table && kept->columns == request.columns) return kept.get();
  }
  return nullptr;
}

bool CorrelatedReads::own_read(const ScanRequest& request) const {
  return narrowing_.narrows && env_.query_depth == depth_ + 1 &&
         request.table == subquery_.select->table_selections.front().table_name && request.columns == own_columns_;
}

Result<CorrelatedReads::Kept*> CorrelatedReads::keep(const ScanRequest& request) {
  ScanRequest whole;
  whole.table = request.table;
  whole.columns = request.columns;
  ScanOutcome outcome;
  // Kept in pieces: no list that doubles holds them twice while it grows.
  std::deque<core::Row> rows;
  const std::uint64_t limit = memory::limit();
  bool too_large = false;
  try {
    auto status = base_.scan(whole, outcome, [&](core::Row row) {
      rows.push_back(std::move(row));
      // Rows kept past half the budget would leave the runs less room than each has
      // when it reads the table itself.
      if (limit != memory::kNoLimit && rows.size() % kRowsBetweenChecks == 0 && memory::in_use() > limit / 2) {
        too_large = true;
        return false;
      }
      return true;
    });
    if (!status) return make_error(std::move(status.error()));
  } catch (const std::bad_alloc&) {
    too_large = true;
  }
  if (too_large) {
    refused_.push_back(request.table);
    return nullptr;
  }
  auto kept = std::make_unique<Kept>();
  kept->table = request.table;
  kept->columns = request.columns;
  kept->rows.assign(std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
  kept_.push_back(std::move(kept));
  return kept_.back().get();
}

std::optional<CorrelatedReads::Handed> CorrelatedReads::narrowed(Kept& kept) {
  if (!kept.indexed) {
    kept.indexed = true;
    kept.index = Index::build(env_, narrowing_, own_titles_, kept.rows);
  }
  if (!kept.index) return std::nullopt;
  return kept.index->rows_for(env_, narrowing_);
}

Result<void> CorrelatedReads::scan(const ScanRequest& request, ScanOutcome& outcome, const RowSink& sink) {
  // A read the provider may narrow by its own conditions is its to serve.
  if (!request.filter.empty()) return base_.scan(request, outcome, sink);
  Kept* kept = find(request);
  if (kept == nullptr) {
    // A read of the first rows only is not worth a read of them all.
    const bool refused = std::find(refused_.begin(), refused_.end(), request.table) != refused_.end();
    if (request.row_budget != kEveryRow || refused) return base_.scan(request, outcome, sink);
    auto added = keep(request);
    if (!added) return make_error(std::move(added.error()));
    if (*added == nullptr) return base_.scan(request, outcome, sink);
    kept = *added;
  }
  outcome = {};
  std::size_t handed = 0;
  const auto hand = [&](std::uint32_t r) {
    ++handed;
    return sink(kept->rows[r].clone());
  };
  std::optional<Handed> rows;
  if (own_read(request)) rows = narrowed(*kept);
  if (rows) {
    bool any = false;
    bool more = true;
    const auto offer = [&](std::uint32_t r) {
      any = true;
      more = handed != request.row_budget && hand(r);
    };
    if (rows->order != nullptr) {
      for (std::size_t i = rows->from; more && i < rows->to; ++i) {
        const std::uint32_t r = (*rows->order)[i];
        if ((*rows->kept)[r]) offer(r);
      }
    } else if (rows->kept == nullptr) {
      for (std::size_t i = 0; more && i < rows->rows.size(); ++i) offer(rows->rows[i]);
    }
    // A table with rows is handed one, which the WHERE removes, when no row can pass
    // it: a table the WHERE emptied is not a table without rows.
    if (!any && !kept->rows.empty()) offer(0);
  } else {
    for (std::size_t r = 0; r < kept->rows.size(); ++r) {
      if (handed == request.row_budget || !hand(static_cast<std::uint32_t>(r))) break;
    }
  }
  outcome.table_has_rows = handed > 0;
  return {};
}

}  // namespace lorvo::engine
