#include "engine_join.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>

#include "lorvo/ast/walk.h"
#include "lorvo/cancellation.h"
#include "lorvo/core/value_key.h"
#include "lorvo/core/values.h"
#include "engine_evaluator.h"
#include "engine_filter.h"
#include "engine_full_join.h"
#include "lorvo/format_message.h"

namespace lorvo::engine {

namespace {

// The layout of every join result: left hidden, right hidden, left visible, right
// visible. `left_at(i)` and `right_at(i)` give each side's element at `i`.
template <typename T, typename LeftAt, typename RightAt>
std::vector<T> interleave_at(std::size_t left_size, std::size_t left_hidden, LeftAt left_at, std::size_t right_size,
                             std::size_t right_hidden, RightAt right_at) {
  std::vector<T> out;
  out.reserve(left_size + right_size);
  const std::size_t lh = std::min(left_hidden, left_size);
  const std::size_t rh = std::min(right_hidden, right_size);
  for (std::size_t i = 0; i < lh; ++i) out.push_back(left_at(i));
  for (std::size_t i = 0; i < rh; ++i) out.push_back(right_at(i));
  for (std::size_t i = lh; i < left_size; ++i) out.push_back(left_at(i));
  for (std::size_t i = rh; i < right_size; ++i) out.push_back(right_at(i));
  return out;
}

template <typename T, typename Left, typename Right, typename Copy>
std::vector<T> interleave(Left& left, std::size_t left_hidden, Right& right, std::size_t right_hidden, Copy copy) {
  return interleave_at<T>(
      left.size(), left_hidden, [&](std::size_t i) { return copy(left[i]); }, right.size(), right_hidden,
      [&](std::size_t i) { return copy(right[i]); });
}

// The values with every empty slot reading as Null.
core::ValueList filled(core::ValueList values) {
  for (auto& v : values) {
    if (!v) v = std::make_unique<core::NullValue>();
  }
  return values;
}

// A copy of the row's values, an empty slot reading as Null.
core::ValueList values_of(const core::Row& row) { return filled(row.clone_values()); }

core::ValueList nulls(std::size_t count) {
  core::ValueList out;
  out.reserve(count);
  for (std::size_t i = 0; i < count; ++i) out.push_back(std::make_unique<core::NullValue>());
  return out;
}

// The value at `i` of a row, an empty slot reading as Null.
core::ValuePtr cell_value(const core::Row& row, std::size_t i) {
  if (!row.has(i)) return std::make_unique<core::NullValue>();
  return row.at(i).take();
}

// A pair's row, the right row's values read where they are: the right table is not
// copied as a whole for its rows to be paired.
core::Row combine(const core::ValueList& left, std::size_t left_hidden, const core::Row& right,
                  std::size_t right_hidden) {
  return core::Row(interleave_at<core::ValuePtr>(
      left.size(), left_hidden, [&](std::size_t i) { return left[i]->clone_box(); }, right.size(), right_hidden,
      [&](std::size_t i) { return cell_value(right, i); }));
}

// A row without a partner beside the Nulls that stand for the other side's
// `other_count` columns; `left` says on which side the row stands. Its values are
// taken: it is made once.
core::Row padded(core::ValueList& values, std::size_t hidden, std::size_t other_count, std::size_t other_hidden,
                 bool left) {
  auto padding = nulls(other_count);
  const auto take = [](core::ValuePtr& v) { return std::move(v); };
  return core::Row(left ? interleave<core::ValuePtr>(values, hidden, padding, other_hidden, take)
                        : interleave<core::ValuePtr>(padding, other_hidden, values, hidden, take));
}

// Each expression bound for rows of `titles`, once, before those rows are read.
std::vector<BoundExpr> bind_all(const core::Environment& env, const std::vector<const ast::Expr*>& exprs,
                                const std::vector<std::string>& titles) {
  std::vector<BoundExpr> bound;
  bound.reserve(exprs.size());
  for (const ast::Expr* expr : exprs) bound.push_back(bind_expression(env, *expr, titles));
  return bound;
}

// Whether a pair of equal keys passes the rest of its ON, nothing when a check fails.
Result<bool> passes_all(core::Environment& env, const std::vector<BoundExpr>& conditions, const core::Row& row) {
  for (const BoundExpr& condition : conditions) {
    auto value = evaluate_bound(env, condition, row);
    if (!value) return make_error(std::move(value.error()));
    if (!condition_holds(**value)) return false;
  }
  return true;
}

}  // namespace

// ---- how a join finds its pairs ----
//
// An ON condition that is an equality between an expression over the left table and
// one over the right, alone or AND-ed with more such equalities and with conditions
// over one side only, is true for a pair exactly when both sides' keys are equal and
// both sides pass their own conditions. The nested loop evaluates every condition on
// every pair, so the hash may skip pairs only when none of those evaluations could
// fail: every key and condition is evaluated once per row beforehand, and any error,
// any condition that is not a truth value, and any key of a kind that `=` would
// refuse against the other side's keys (two kinds) leaves the join to the loop, which
// then reports what it meets first. A Null key makes `=` Null, never true: its row
// pairs with nothing. Conditions over both sides that never fail are checked on the
// pairs of equal keys.

namespace {

constexpr unsigned kLeftSide = static_cast<unsigned>(JoinSide::Left);
constexpr unsigned kRightSide = static_cast<unsigned>(JoinSide::Right);

struct Reads {
  unsigned sides = 0;
  // False when evaluating the expression once per row is not the same as once per
  // pair: a function that may answer differently on each call (random numbers, the
  // clock), an assignment changes a global, and an unknown name fails on every pair.
  bool per_row = true;
};

void collect_reads(const core::Environment& env, const ast::Expr& expr, const JoinSideOf& side_of, Reads& reads) {
  using ast::ExprKind;
  switch (expr.kind()) {
    case ExprKind::Symbol: {
      if (const auto side = side_of(expr.as<ast::SymbolExpr>().value)) {
        reads.sides |= static_cast<unsigned>(*side);
      } else {
        reads.per_row = false;
      }
      return;
    }
    case ExprKind::Call: {
      const auto* signature = env.find_std_signature(expr.as<ast::CallExpr>().function_name);
      if (!signature || !signature->deterministic) {
        reads.per_row = false;
        return;
      }
      break;
    }
    // An assignment changes a global, and a member access or a subquery is left to the
    // loop as well.
    case ExprKind::BenchmarkCall:
    case ExprKind::Assignment:
    case ExprKind::MemberAccess:
    case ExprKind::Subquery:
      reads.per_row = false;
      return;
    default:
      break;
  }
  ast::for_each_child(expr, [&](const ast::Expr& child) { collect_reads(env, child, side_of, reads); });
}

Reads reads_of(const core::Environment& env, const ast::Expr& expr, const JoinSideOf& side_of) {
  Reads reads;
  collect_reads(env, expr, side_of, reads);
  return reads;
}

}  // namespace

std::optional<JoinDecision> decide_join(const core::Environment& env, const ast::Expr& predicate,
                                        const JoinSideOf& side_of, const JoinConditionCheck* check) {
  std::vector<const ast::Expr*> conjuncts;
  ast::conjuncts_of(predicate, conjuncts);
  JoinDecision decision;
  for (const ast::Expr* conjunct : conjuncts) {
    if (const auto* equal = conjunct->as_if<ast::ComparisonExpr>();
        equal && equal->op == ast::ComparisonOperator::Equal) {
      const Reads left = reads_of(env, *equal->left, side_of);
      const Reads right = reads_of(env, *equal->right, side_of);
      if (!left.per_row || !right.per_row) return std::nullopt;
      // Either way round: for keys of one kind, `a = b` and `b = a` agree.
      if (left.sides == kLeftSide && right.sides == kRightSide) {
        decision.key_conjuncts.push_back(conjunct);
        decision.left_keys.push_back(equal->left.get());
        decision.right_keys.push_back(equal->right.get());
        continue;
      }
      if (left.sides == kRightSide && right.sides == kLeftSide) {
        decision.key_conjuncts.push_back(conjunct);
        decision.left_keys.push_back(equal->right.get());
        decision.right_keys.push_back(equal->left.get());
        continue;
      }
    }
    const Reads reads = reads_of(env, *conjunct, side_of);
    if (!reads.per_row) return std::nullopt;
    decision.checked.push_back(conjunct);
    if (reads.sides == (kLeftSide | kRightSide)) {
      // A pair the keys rule out is false whatever this answers, as long as it answers.
      if (check == nullptr || !check->never_fails(*conjunct)) return std::nullopt;
      decision.pair_conditions.push_back(conjunct);
      continue;
    }
    (reads.sides == kRightSide ? decision.right_conditions : decision.left_conditions).push_back(conjunct);
  }
  if (decision.key_conjuncts.empty()) return std::nullopt;
  return decision;
}

std::optional<JoinSide> JoinTitles::side_of(const std::string& name) const {
  const std::size_t lh = std::min(left_hidden, left.size());
  const std::size_t rh = std::min(right_hidden, right.size());
  const auto place = find_title(pair, name);
  if (!place) return std::nullopt;
  if (*place < lh) return JoinSide::Left;
  if (*place < lh + rh) return JoinSide::Right;
  return *place < rh + left.size() ? JoinSide::Left : JoinSide::Right;
}

std::optional<std::vector<JoinTitles>> join_titles(
    const std::vector<parser::Join>& joins, const std::function<const FetchedTable*(const std::string&)>& find_table) {
  std::vector<JoinTitles> out;
  std::vector<std::string> current;
  std::size_t current_hidden = 0;
  for (const parser::Join& join : joins) {
    JoinTitles sides;
    std::string right_name;
    if (const auto* first = join.operand.as_if<parser::OuterAndInnerJoinOperand>()) {
      const FetchedTable* left = find_table(first->left);
      if (left == nullptr) return std::nullopt;
      sides.left = left->titles;
      sides.left_hidden = left->hidden_count;
      right_name = first->right;
    } else {
      sides.left = std::move(current);
      sides.left_hidden = current_hidden;
      right_name = join.operand.as<parser::InnerJoinOperand>().table;
    }
    const FetchedTable* right = find_table(right_name);
    if (right == nullptr) return std::nullopt;
    sides.right = right->titles;
    sides.right_hidden = right->hidden_count;
    sides.pair = interleave<std::string>(sides.left, sides.left_hidden, sides.right, sides.right_hidden,
                                         [](const std::string& s) { return s; });
    current = sides.pair;
    current_hidden = std::min(sides.left_hidden, sides.left.size()) + std::min(sides.right_hidden, sides.right.size());
    out.push_back(std::move(sides));
  }
  return out;
}

JoinDecisions decide_joins(const core::Environment& env, const std::vector<parser::Join>& joins,
                           const std::vector<JoinTitles>& titles, const JoinConditionCheck* check) {
  JoinDecisions decisions;
  for (std::size_t j = 0; j < joins.size(); ++j) {
    if (!joins[j].predicate || j >= titles.size()) {
      decisions.emplace_back();
      continue;
    }
    const JoinTitles& sides = titles[j];
    decisions.push_back(decide_join(env, *joins[j].predicate,
                                    [&](const std::string& name) { return sides.side_of(name); }, check));
  }
  return decisions;
}

namespace {

// What a condition splits into: key parts (one expression per side, compared by
// `=`) and conditions over one side only (or none, which go with the left).
struct SidePlan {
  std::vector<const ast::Expr*> keys;
  std::vector<const ast::Expr*> conditions;
};

struct HashPlan {
  SidePlan left;
  SidePlan right;
  // Conditions over both sides that never fail, checked on each pair of equal keys.
  std::vector<const ast::Expr*> pair_conditions;
};

// The hash a join's decision asks for: the keys and conditions of each side, and
// those checked on each pair of equal keys.
HashPlan plan_hash(const JoinDecision& decision) {
  HashPlan plan;
  plan.left = SidePlan{decision.left_keys, decision.left_conditions};
  plan.right = SidePlan{decision.right_keys, decision.right_conditions};
  plan.pair_conditions = decision.pair_conditions;
  return plan;
}

// Whether `=` between two values of one kind is exact equality of a payload that
// value_key.h writes alike exactly when `=` holds (NaN aside, which pairs with
// nothing). Every kind with a payload but Null is.
bool hashable(const std::optional<core::ScalarPayload>& payload) {
  return payload && payload->kind != core::ValueKind::Null;
}

// One side's keys, each row's written as value_key.h writes its values, so that two
// keys are equal exactly when `=` answers true on every part (the parts being of one
// kind on both sides).
struct SideKeys {
  std::string bytes;
  std::vector<std::size_t> ends;
  std::vector<std::uint64_t> hashes;  // filled by `hash_keys`
  // Passes its side's conditions and has no NaN in its key, so it may pair.
  std::vector<char> live;

  std::string_view key(std::size_t row) const {
    const std::size_t begin = row == 0 ? 0 : ends[row - 1];
    return std::string_view(bytes).substr(begin, ends[row] - begin);
  }
};

// Lays the live rows of a side out bucket after bucket, each bucket in table order:
// bucket b of the hash table is `entries[starts[b]]` up to `entries[starts[b + 1]]`,
// each entry made from a row's hash and position by `make`.
template <class Entry, class Make>
void fill_buckets(const SideKeys& keys, std::size_t count, std::size_t& mask, std::vector<std::size_t>& starts,
                  std::vector<Entry>& entries, Make make) {
  mask = std::bit_ceil(std::max<std::size_t>(16, count)) - 1;
  // Counted, summed, then filled in row order.
  starts.assign(mask + 2, 0);
  for (std::size_t r = 0; r < count; ++r) {
    if (keys.live[r]) ++starts[(keys.hashes[r] & mask) + 1];
  }
  for (std::size_t b = 1; b < starts.size(); ++b) starts[b] += starts[b - 1];
  std::vector<std::size_t> filled(starts.begin(), starts.end() - 1);
  entries.resize(starts.back());
  for (std::size_t r = 0; r < count; ++r) {
    if (keys.live[r]) entries[filled[keys.hashes[r] & mask]++] = make(keys.hashes[r], r);
  }
}

// Appends a value's part of a key; false when it can equal nothing (NaN).
bool encode(const core::ScalarPayload& payload, std::string& bytes) {
  core::append_payload_key(payload, bytes);
  return !core::pairs_with_nothing(payload);
}

// Evaluates one side's keys and conditions on each of its rows, a plain column read
// in place. `kinds` holds each key part's kind, set by the first row met on either
// side. False when the loop must run instead: an evaluation failed, a condition gave
// no truth value, a key's kind has no encoding or differs from the other rows', or
// a row is not as wide as the titles (the joined row would then not line up with
// the joined titles, and the loop reads what it reads there).
// Plain columns among the keys, read in place.
std::vector<std::optional<std::size_t>> key_columns(const std::vector<std::string>& titles, const SidePlan& plan) {
  std::vector<std::optional<std::size_t>> columns;
  for (const ast::Expr* key : plan.keys) {
    const auto* symbol = key->as_if<ast::SymbolExpr>();
    columns.push_back(symbol ? find_title(titles, symbol->value) : std::nullopt);
  }
  return columns;
}

// A side's conditions and keys, bound for the rows of `titles`.
struct BoundSide {
  BoundSide(const core::Environment& env, const std::vector<std::string>& side_titles, const SidePlan& plan)
      : titles(&side_titles), conditions(bind_all(env, plan.conditions, side_titles)),
        keys(bind_all(env, plan.keys, side_titles)) {}
  const std::vector<std::string>* titles;
  std::vector<BoundExpr> conditions;
  std::vector<BoundExpr> keys;
};

// One row's part of `encode_side`: appends its key to `bytes` and answers whether the
// row may pair, or nothing when the loop must run instead.
std::optional<bool> encode_row(core::Environment& env, const BoundSide& side,
                               const std::vector<std::optional<std::size_t>>& columns, const core::Row& row,
                               std::vector<std::optional<core::ValueKind>>& kinds, std::string& bytes) {
  if (row.size() != side.titles->size()) return std::nullopt;
  bool live = true;
  for (const BoundExpr& condition : side.conditions) {
    auto value = evaluate_bound(env, condition, row);
    if (!value) return std::nullopt;
    // A Null condition is not true: the row pairs with nothing.
    if ((*value)->is(core::ValueKind::Null)) {
      live = false;
      continue;
    }
    const auto* flag = (*value)->as_if<core::BooleanValue>();
    if (!flag) return std::nullopt;
    live = live && flag->value;
  }
  for (std::size_t k = 0; k < side.keys.size(); ++k) {
    const bool in_row = columns[k] && row.has(*columns[k]);
    // A column's payload is read in place; a value built or computed is held here.
    std::optional<core::ScalarPayload> payload = in_row ? row.payload(*columns[k]) : std::nullopt;
    core::CellRef cell;
    if (!payload) {
      if (in_row) {
        cell = row.at(*columns[k]);
      } else {
        auto value = evaluate_bound(env, side.keys[k], row);
        if (!value) return std::nullopt;
        cell = core::CellRef(std::move(*value));
      }
      payload = core::scalar_payload(*cell);
    }
    if (payload && payload->kind == core::ValueKind::Null) {
      // `=` with a Null is never true: the row pairs with nothing.
      live = false;
      encode(*payload, bytes);
      continue;
    }
    if (!hashable(payload)) return std::nullopt;
    if (!kinds[k]) {
      kinds[k] = payload->kind;
    } else if (*kinds[k] != payload->kind) {
      return std::nullopt;
    }
    live = encode(*payload, bytes) && live;
  }
  return live;
}

bool encode_side(core::Environment& env, const std::vector<std::string>& titles, const std::vector<core::Row>& rows,
                 const SidePlan& plan, std::vector<std::optional<core::ValueKind>>& kinds, SideKeys& out) {
  const auto columns = key_columns(titles, plan);
  const BoundSide side(env, titles, plan);
  out.ends.reserve(rows.size());
  out.live.reserve(rows.size());
  for (const auto& row : rows) {
    const auto live = encode_row(env, side, columns, row, kinds, out.bytes);
    if (!live) return false;
    out.ends.push_back(out.bytes.size());
    out.live.push_back(*live ? 1 : 0);
  }
  return true;
}

void hash_keys(SideKeys& side) {
  side.hashes.resize(side.ends.size());
  for (std::size_t row = 0; row < side.ends.size(); ++row) side.hashes[row] = core::key_hash(side.key(row));
}

// The partners of every left row, found through a hash of one side's keys probed with
// the other side's rows. The hashed rows are laid out bucket after bucket, each bucket
// in its table's order, so a probe reads one short run of entries. The hash is built on
// the side with fewer rows that may pair: when that is the left, each right row is
// probed in order and the pairs are put back in left-major order, so the partners of a
// left row come out exactly as a hash of the right side gives them.
class HashedPairs {
 public:
  // Nothing when the condition does not split into keys and one-sided conditions
  // or the loop must run to answer exactly (see `encode_side`).
  static std::optional<HashedPairs> build(core::Environment& env, const JoinDecision& decision,
                                          const std::vector<std::string>& left_titles,
                                          const std::vector<core::Row>& left_rows,
                                          const std::vector<std::string>& right_titles,
                                          const std::vector<core::Row>& right_rows) {
    HashPlan plan = plan_hash(decision);
    HashedPairs pairs;
    pairs.pair_conditions_ = std::move(plan.pair_conditions);
    std::vector<std::optional<core::ValueKind>> kinds(plan.left.keys.size());
    if (!encode_side(env, right_titles, right_rows, plan.right, kinds, pairs.right_)) return std::nullopt;
    if (!encode_side(env, left_titles, left_rows, plan.left, kinds, pairs.left_)) return std::nullopt;
    hash_keys(pairs.right_);
    hash_keys(pairs.left_);

    const auto live_count = [](const SideKeys& side) {
      return static_cast<std::size_t>(std::count(side.live.begin(), side.live.end(), 1));
    };
    const std::size_t left_live = live_count(pairs.left_);
    if (left_live < live_count(pairs.right_)) {
      pairs.pair_left_side(left_rows.size(), left_live);
    } else {
      fill_buckets(pairs.right_, right_rows.size(), pairs.mask_, pairs.starts_, pairs.entries_,
                   [](std::uint64_t hash, std::size_t r) { return Entry{hash, r}; });
    }
    return pairs;
  }

  // Whether the hash was built on the left side's keys.
  bool hashed_left() const { return hashed_left_; }

  // The conditions a pair of equal keys must also pass.
  const std::vector<const ast::Expr*>& pair_conditions() const { return pair_conditions_; }

  // How many right rows pair with left row `left`, as `for_each_partner` would visit.
  std::size_t partner_count(std::size_t left) const {
    if (hashed_left_) return partner_starts_[left + 1] - partner_starts_[left];
    std::size_t count = 0;
    for_each_run(left, [&](const std::vector<std::size_t>& partners) { count = partners.size(); });
    return count;
  }

  // Calls `visit` with each right row that pairs with left row `left`, in order.
  template <typename Visit>
  void for_each_partner(std::size_t left, Visit visit) const {
    if (hashed_left_) {
      for (std::size_t p = partner_starts_[left]; p < partner_starts_[left + 1]; ++p) visit(partners_[p]);
      return;
    }
    for_each_run(left, [&](const std::vector<std::size_t>& partners) {
      for (const std::size_t r : partners) visit(r);
    });
  }

 private:
  struct Entry {
    std::uint64_t hash;
    std::size_t row;
  };

  // Hashes the left keys, probes with every right row in order and sorts the pairs by
  // their left row, counting: within one left row the right rows stay in order, since
  // they were met in order. The right rows probe twice, once to count each left row's
  // partners and once to place them, so that no more than one number per pair is held.
  // The hash of the left rows is dropped afterwards.
  void pair_left_side(std::size_t left_count, std::size_t left_live) {
    hashed_left_ = true;
    std::size_t mask = 0;
    std::vector<std::size_t> starts;
    std::vector<Entry> entries;
    entries.reserve(left_live);
    fill_buckets(left_, left_count, mask, starts, entries,
                 [](std::uint64_t hash, std::size_t l) { return Entry{hash, l}; });
    const auto probe = [&](auto visit) {
      for (std::size_t r = 0; r < right_.live.size(); ++r) {
        if (!right_.live[r]) continue;
        const std::uint64_t hash = right_.hashes[r];
        const std::size_t bucket = hash & mask;
        for (std::size_t e = starts[bucket]; e < starts[bucket + 1]; ++e) {
          const Entry& entry = entries[e];
          if (entry.hash == hash && left_.key(entry.row) == right_.key(r)) visit(entry.row, r);
        }
      }
    };
    partner_starts_.assign(left_count + 1, 0);
    probe([&](std::size_t l, std::size_t) { ++partner_starts_[l + 1]; });
    for (std::size_t l = 1; l <= left_count; ++l) partner_starts_[l] += partner_starts_[l - 1];
    std::vector<std::size_t> next(partner_starts_.begin(), partner_starts_.end() - 1);
    partners_.resize(partner_starts_.back());
    probe([&](std::size_t l, std::size_t r) { partners_[next[l]++] = r; });
  }

  // Calls `use` with the right rows, in order, that pair with left row `left` through
  // the hash of the right side's keys; not at all when the row may pair with nothing.
  template <typename Use>
  void for_each_run(std::size_t left, Use use) const {
    // Left rows are probed in order, so the buckets of the next ones are fetched into
    // the cache ahead: a large table's buckets are far apart in memory.
    constexpr std::size_t kAhead = 8;
    if (left + 2 * kAhead < left_.hashes.size()) {
      __builtin_prefetch(starts_.data() + (left_.hashes[left + 2 * kAhead] & mask_));
    }
    if (left + kAhead < left_.hashes.size()) {
      __builtin_prefetch(entries_.data() + starts_[left_.hashes[left + kAhead] & mask_]);
    }
    if (!left_.live[left]) return;
    const std::uint64_t hash = left_.hashes[left];
    // Rows of one key often come one after another (the changes of one commit): the
    // partners found for the row before are those of this one when the keys are equal.
    if (last_left_ != kNoRow && left_.hashes[last_left_] == hash && left_.key(last_left_) == left_.key(left)) {
      use(last_partners_);
      return;
    }
    last_left_ = left;
    last_partners_.clear();
    const std::size_t bucket = hash & mask_;
    for (std::size_t e = starts_[bucket]; e < starts_[bucket + 1]; ++e) {
      const Entry& entry = entries_[e];
      if (entry.hash == hash && right_.key(entry.row) == left_.key(left)) last_partners_.push_back(entry.row);
    }
    use(last_partners_);
  }

  static constexpr std::size_t kNoRow = static_cast<std::size_t>(-1);
  // The last left row whose partners were looked up in the hash, and those partners.
  mutable std::size_t last_left_ = kNoRow;
  mutable std::vector<std::size_t> last_partners_;
  std::vector<const ast::Expr*> pair_conditions_;
  SideKeys left_;
  SideKeys right_;
  // The hash of the right side's keys.
  std::size_t mask_ = 0;
  std::vector<std::size_t> starts_;
  std::vector<Entry> entries_;
  // With the hash on the left side: the right partners of left row l are
  // `partners_[partner_starts_[l]]` up to `partners_[partner_starts_[l + 1]]`.
  bool hashed_left_ = false;
  std::vector<std::size_t> partner_starts_;
  std::vector<std::size_t> partners_;
};

}  // namespace

Result<JoinedRows> execute_joins(core::Environment& env, const std::vector<parser::Join>& joins,
                                 const std::function<FetchedTable*(const std::string&)>& find_table,
                                 const JoinDecisions& decisions, JoinMethod method) {
  JoinedRows current;
  for (std::size_t j = 0; j < joins.size(); ++j) {
    const parser::Join& join = joins[j];
    const JoinDecision* decision = j < decisions.size() && decisions[j] ? &*decisions[j] : nullptr;
    std::vector<std::string> left_titles;
    std::size_t left_hidden = 0;
    const std::vector<core::Row>* left_rows = nullptr;
    std::string right_name;
    if (const auto* first = join.operand.as_if<parser::OuterAndInnerJoinOperand>()) {
      FetchedTable* left = find_table(first->left);
      if (!left) return make_error(format_message("Unknown table `{}`", first->left));
      left_titles = left->titles;
      left_hidden = left->hidden_count;
      left_rows = &left->rows;
      right_name = first->right;
    } else {
      left_titles = current.titles;
      left_hidden = current.hidden_count;
      left_rows = &current.rows;
      right_name = join.operand.as<parser::InnerJoinOperand>().table;
    }
    FetchedTable* right = find_table(right_name);
    if (!right) return make_error(format_message("Unknown table `{}`", right_name));
    const std::size_t right_hidden = right->hidden_count;

    JoinedRows next;
    next.titles = interleave<std::string>(left_titles, left_hidden, right->titles, right_hidden,
                             [](const std::string& s) { return s; });
    next.hidden_count = std::min(left_hidden, left_titles.size()) + std::min(right_hidden, right->titles.size());

    const bool keep_left = keeps_unmatched_left(join.kind);
    const bool keep_right = keeps_unmatched_right(join.kind);
    std::optional<HashedPairs> hashed;
    if (method == JoinMethod::HashWherePossible && decision != nullptr && !left_rows->empty() &&
        !right->rows.empty()) {
      hashed = HashedPairs::build(env, *decision, left_titles, *left_rows, right->titles, right->rows);
    }
    next.hashed_joins = current.hashed_joins + (hashed ? 1 : 0);
    next.left_hashed_joins = current.left_hashed_joins + (hashed && hashed->hashed_left() ? 1 : 0);

    const std::vector<BoundExpr> pair_checks =
        hashed ? bind_all(env, hashed->pair_conditions(), next.titles) : std::vector<BoundExpr>{};
    std::optional<BoundExpr> predicate;
    if (!hashed && join.predicate) predicate.emplace(bind_expression(env, *join.predicate, next.titles));
    std::vector<char> right_matched(right->rows.size(), 0);
    for (std::size_t l = 0; l < left_rows->size(); ++l) {
      // A join of two large tables takes long: a request to cancel is looked at on
      // every left row and every pair the nested loop tries.
      if (cancel_requested()) return make_error(std::string(kQueryCancelled));
      bool matched = false;
      core::ValueList left_values = values_of((*left_rows)[l]);
      auto pair = [&](std::size_t r, core::Row row) {
        matched = true;
        right_matched[r] = 1;
        next.rows.push_back(std::move(row));
      };
      if (hashed) {
        Result<void> failure;
        hashed->for_each_partner(l, [&](std::size_t r) {
          if (!failure) return;
          core::Row row = combine(left_values, left_hidden, right->rows[r], right_hidden);
          auto passes = passes_all(env, pair_checks, row);
          if (!passes) {
            failure = make_error(std::move(passes.error()));
            return;
          }
          if (*passes) pair(r, std::move(row));
        });
        if (!failure) return make_error(std::move(failure.error()));
      } else {
        for (std::size_t r = 0; r < right->rows.size(); ++r) {
          if (cancel_requested()) return make_error(std::string(kQueryCancelled));
          core::Row row = combine(left_values, left_hidden, right->rows[r], right_hidden);
          if (predicate) {
            auto value = evaluate_bound(env, *predicate, row);
            if (!value) return make_error(std::move(value.error()));
            if (!condition_holds(**value)) continue;
          }
          pair(r, std::move(row));
        }
      }
      if (keep_left && !matched) {
        next.rows.push_back(padded(left_values, left_hidden, right->titles.size(), right_hidden, true));
      }
    }
    if (keep_right) {
      for (std::size_t r = 0; r < right->rows.size(); ++r) {
        if (right_matched[r]) continue;
        if (cancel_requested()) return make_error(std::string(kQueryCancelled));
        core::ValueList right_values = values_of(right->rows[r]);
        next.rows.push_back(padded(right_values, right_hidden, left_titles.size(), left_hidden, false));
      }
    }
    if (const MergedColumns merged(join, next.titles); !merged.empty()) {
      for (core::Row& row : next.rows) merged.apply(row);
    }
    current = std::move(next);
  }
  return current;
}


// ---- pairs handed on as they are made ----
//
// A pair is never copied: each table of the stream has the values some step reads
// boxed once, and each join keeps a row of cells pointing at them (BorrowedCells). A
// left row reaching a join sets that join's left cells, each partner its right cells,
// and the row is read in place by the pair conditions, by the next join's keys, and at
// last by the sink.

namespace {

// Where a position of a join's rows comes from: a table of the stream (0 the first,
// k + 1 the right table of join k) and its column.
struct Origin {
  std::size_t table = 0;
  std::size_t column = 0;
};

// One join of a stream. The first join's pairs are those `execute_joins` finds, its
// hash on the smaller side; a later join hashes its right table's keys and probes them
// with each row that reaches it from the left.
struct StreamLevel {
  const FetchedTable* right = nullptr;
  parser::JoinKind kind = parser::JoinKind::Inner;
  std::vector<std::string> left_titles;
  std::size_t left_hidden = 0;   // as the join's operand gives them; `interleave` clamps
  std::size_t right_hidden = 0;
  std::vector<std::string> titles;
  std::size_t hidden_count = 0;
  std::optional<HashedPairs> first_pairs;  // the first join's only
  HashPlan plan;
  std::vector<std::optional<std::size_t>> left_columns;
  std::vector<std::optional<core::ValueKind>> kinds;
  SideKeys right_keys;
  std::size_t mask = 0;
  std::vector<std::size_t> starts;
  std::vector<std::size_t> entries;  // right rows, bucket after bucket, each in table order
  std::vector<char> right_matched;
  std::string key;  // the key of the left row being paired, one buffer per join
  // The last join's: the positions the sink reads, when not all.
  std::vector<char> read;
  // Where each position of the left rows and of the right table's rows stands in this
  // join's rows, and where each of those comes from.
  std::vector<std::size_t> left_to;
  std::vector<std::size_t> right_to;
  std::vector<Origin> origins;
  // The row being made.
  core::BorrowedCells cells;

  const std::vector<const ast::Expr*>& pair_conditions() const {
    return first_pairs ? first_pairs->pair_conditions() : plan.pair_conditions;
  }
};

// A table's values, boxed once for the whole stream: only the columns some step reads,
// the others left empty (reading as Null).
struct BoxedTable {
  std::size_t width = 0;
  std::vector<core::ValuePtr> cells;  // row after row

  const core::Value* at(std::size_t row, std::size_t column) const { return cells[row * width + column].get(); }
};

BoxedTable box(const FetchedTable& table, const std::vector<char>& columns) {
  BoxedTable boxed;
  boxed.width = table.titles.size();
  boxed.cells.resize(table.rows.size() * boxed.width);
  for (std::size_t r = 0; r < table.rows.size(); ++r) {
    const core::Row& row = table.rows[r];
    for (std::size_t c = 0; c < boxed.width; ++c) {
      if (columns[c] && row.has(c)) boxed.cells[r * boxed.width + c] = row.at(c).take();
    }
  }
  return boxed;
}

// The names an expression reads.
void names_in(const ast::Expr& expr, std::vector<std::string>& names) {
  ast::any_node(expr, [&](const ast::Expr& node) {
    if (const auto* symbol = node.as_if<ast::SymbolExpr>()) names.push_back(symbol->value);
    return false;
  });
}

// A condition checked on each pair of equal keys. A comparison of two columns is read
// from the pair's cells where both hold texts or both integers, answering as the
// operator answers them; anything else is evaluated.
struct PairCheck {
  BoundExpr bound;
  std::optional<std::size_t> left;
  std::optional<std::size_t> right;
  ast::ComparisonOperator op = ast::ComparisonOperator::Equal;
};

std::vector<PairCheck> bind_pair_checks(const core::Environment& env, const std::vector<const ast::Expr*>& exprs,
                                        const std::vector<std::string>& titles) {
  std::vector<PairCheck> checks;
  checks.reserve(exprs.size());
  for (const ast::Expr* expr : exprs) {
    PairCheck check{bind_expression(env, *expr, titles), std::nullopt, std::nullopt, ast::ComparisonOperator::Equal};
    const auto* comparison = expr->as_if<ast::ComparisonExpr>();
    // `<=>` answers a Null of its own; it is evaluated.
    if (comparison && comparison->op != ast::ComparisonOperator::NullSafeEqual) {
      const auto* left = comparison->left->as_if<ast::SymbolExpr>();
      const auto* right = comparison->right->as_if<ast::SymbolExpr>();
      if (left && right) {
        check.left = find_title(titles, left->value);
        check.right = find_title(titles, right->value);
        check.op = comparison->op;
        if (!check.left || !check.right) check.left = check.right = std::nullopt;
      }
    }
    checks.push_back(std::move(check));
  }
  return checks;
}

template <typename T>
bool relates(const T& a, const T& b, ast::ComparisonOperator op) {
  switch (op) {
    case ast::ComparisonOperator::Greater: return a > b;
    case ast::ComparisonOperator::GreaterEqual: return a >= b;
    case ast::ComparisonOperator::Less: return a < b;
    case ast::ComparisonOperator::LessEqual: return a <= b;
    case ast::ComparisonOperator::NotEqual: return a != b;
    default: return a == b;
  }
}

// The answer of a comparison of two columns read from the cells, or nothing when it
// is to be evaluated.
std::optional<bool> compare_cells(const PairCheck& check, const core::Row& row) {
  if (!row.has(*check.left) || !row.has(*check.right)) return std::nullopt;
  const auto left = row.payload(*check.left);
  const auto right = row.payload(*check.right);
  if (!left || !right) return std::nullopt;
  // A Null on either side makes the comparison Null, which is not true.
  if (left->kind == core::ValueKind::Null || right->kind == core::ValueKind::Null) return false;
  if (left->kind != right->kind) return std::nullopt;
  if (left->kind == core::ValueKind::Text) return relates(left->bytes, right->bytes, check.op);
  if (left->kind == core::ValueKind::Int) return relates(left->integer, right->integer, check.op);
  return std::nullopt;
}

Result<bool> passes_all(core::Environment& env, const std::vector<PairCheck>& checks, const core::Row& row) {
  for (const PairCheck& check : checks) {
    if (check.left) {
      if (const auto answer = compare_cells(check, row)) {
        if (!*answer) return false;
        continue;
      }
    }
    auto value = evaluate_bound(env, check.bound, row);
    if (!value) return make_error(std::move(value.error()));
    if (!condition_holds(**value)) return false;
  }
  return true;
}

}  // namespace

struct JoinStream::Levels {
  const FetchedTable* first = nullptr;
  std::vector<StreamLevel> levels;
  // Whether the sink only reads each row while it is handed over (see `read_only`).
  bool lend = false;
};

JoinStream::JoinStream() = default;
JoinStream::~JoinStream() = default;
JoinStream::JoinStream(JoinStream&&) noexcept = default;
JoinStream& JoinStream::operator=(JoinStream&&) noexcept = default;

std::optional<JoinStream> JoinStream::plan(core::Environment& env, const std::vector<parser::Join>& joins,
                                           const std::function<FetchedTable*(const std::string&)>& find_table,
                                           const JoinDecisions& decisions) {
  JoinStream stream;
  stream.levels_ = std::make_unique<Levels>();
  std::vector<std::string> current_titles;
  std::size_t current_hidden = 0;
  std::vector<Origin> current_origins;
  for (std::size_t j = 0; j < joins.size(); ++j) {
    const parser::Join& join = joins[j];
    StreamLevel level;
    std::string right_name;
    if (const auto* first = join.operand.as_if<parser::OuterAndInnerJoinOperand>()) {
      // A later join that starts from a table of its own drops the rows before it.
      if (j != 0) return std::nullopt;
      FetchedTable* left = find_table(first->left);
      if (!left) return std::nullopt;
      stream.levels_->first = left;
      level.left_titles = left->titles;
      level.left_hidden = left->hidden_count;
      right_name = first->right;
      for (std::size_t c = 0; c < left->titles.size(); ++c) current_origins.push_back(Origin{0, c});
    } else {
      if (j == 0) return std::nullopt;
      level.left_titles = current_titles;
      level.left_hidden = current_hidden;
      right_name = join.operand.as<parser::InnerJoinOperand>().table;
    }
    FetchedTable* right = find_table(right_name);
    // Unknown tables, joins without a condition to hash and joins that write merged
    // values into their rows are left to execute_joins.
    if (!right || !join.predicate || merges_right_values(join)) return std::nullopt;
    level.right = right;
    level.kind = join.kind;
    level.right_hidden = right->hidden_count;
    level.titles = interleave<std::string>(level.left_titles, level.left_hidden, right->titles, level.right_hidden,
                                           [](const std::string& s) { return s; });
    level.hidden_count = std::min(level.left_hidden, level.left_titles.size()) +
                         std::min(level.right_hidden, right->titles.size());
    if (j >= decisions.size() || !decisions[j]) return std::nullopt;
    const JoinDecision& decision = *decisions[j];
    if (j == 0) {
      // Both tables of the first join are at hand: its pairs are found before the
      // stream runs, as `execute_joins` finds them.
      level.first_pairs = HashedPairs::build(env, decision, level.left_titles, stream.levels_->first->rows,
                                             right->titles, right->rows);
      if (!level.first_pairs) return std::nullopt;
    } else {
      level.plan = plan_hash(decision);
      level.left_columns = key_columns(level.left_titles, level.plan.left);
      level.kinds.assign(level.plan.left.keys.size(), std::nullopt);
      if (!right->rows.empty()) {
        if (!encode_side(env, right->titles, right->rows, level.plan.right, level.kinds, level.right_keys)) {
          return std::nullopt;
        }
        hash_keys(level.right_keys);
        fill_buckets(level.right_keys, right->rows.size(), level.mask, level.starts, level.entries,
                     [](std::uint64_t, std::size_t r) { return r; });
      }
    }
    // Where each side's positions go, as `interleave` lays them out.
    const std::size_t left_size = level.left_titles.size();
    const std::size_t right_size = right->titles.size();
    const auto placed = interleave_at<std::size_t>(
        left_size, level.left_hidden, [](std::size_t i) { return i; }, right_size, level.right_hidden,
        [&](std::size_t i) { return left_size + i; });
    level.left_to.assign(left_size, 0);
    level.right_to.assign(right_size, 0);
    for (std::size_t p = 0; p < placed.size(); ++p) {
      if (placed[p] < left_size) {
        level.left_to[placed[p]] = p;
        level.origins.push_back(current_origins[placed[p]]);
      } else {
        level.right_to[placed[p] - left_size] = p;
        level.origins.push_back(Origin{j + 1, placed[p] - left_size});
      }
    }
    level.cells = core::BorrowedCells(level.titles.size());
    level.right_matched.assign(right->rows.size(), 0);
    current_titles = level.titles;
    current_hidden = level.hidden_count;
    current_origins = level.origins;
    stream.levels_->levels.push_back(std::move(level));
  }
  if (stream.levels_->levels.empty()) return std::nullopt;
  return stream;
}

const std::vector<std::string>& JoinStream::titles() const { return levels_->levels.back().titles; }

std::size_t JoinStream::hidden_count() const { return levels_->levels.back().hidden_count; }

void JoinStream::read_only(std::vector<char> positions) {
  StreamLevel& last = levels_->levels.back();
  if (positions.size() != last.titles.size()) return;
  last.read = std::move(positions);
  levels_->lend = true;
}

Result<std::optional<std::uint64_t>> JoinStream::pair_count() const {
  const auto& levels = levels_->levels;
  if (levels.size() != 1) return std::optional<std::uint64_t>();
  const StreamLevel& level = levels.front();
  const bool keep_left = keeps_unmatched_left(level.kind);
  if (!level.first_pairs || !level.first_pairs->pair_conditions().empty() || keeps_unmatched_right(level.kind)) {
    return std::optional<std::uint64_t>();
  }
  std::uint64_t count = 0;
  const std::size_t rows = levels_->first->rows.size();
  for (std::size_t l = 0; l < rows; ++l) {
    if (cancel_requested()) return make_error(std::string(kQueryCancelled));
    const std::size_t partners = level.first_pairs->partner_count(l);
    count += partners == 0 && keep_left ? 1 : partners;
  }
  return std::optional<std::uint64_t>(count);
}

Result<bool> JoinStream::run(core::Environment& env, const Sink& sink) {
  auto& levels = levels_->levels;
  const FetchedTable& first = *levels_->first;

  // The columns of each table that a step reads: the sink's, the pair conditions', and
  // the keys and conditions each later join evaluates on the rows reaching it. A name
  // that no title answers leaves every column read.
  std::vector<std::vector<char>> needed(levels.size() + 1);
  needed[0].assign(first.titles.size(), 0);
  for (std::size_t k = 0; k < levels.size(); ++k) needed[k + 1].assign(levels[k].right->titles.size(), 0);
  bool every_column = false;
  const auto need = [&](const std::vector<std::string>& titles, const std::vector<Origin>& origins,
                        const std::vector<const ast::Expr*>& exprs) {
    std::vector<std::string> names;
    for (const ast::Expr* expr : exprs) names_in(*expr, names);
    for (const std::string& name : names) {
      const auto position = find_title(titles, name);
      if (!position) {
        every_column = true;
        continue;
      }
      needed[origins[*position].table][origins[*position].column] = 1;
    }
  };
  const StreamLevel& last = levels.back();
  for (std::size_t p = 0; p < last.titles.size(); ++p) {
    if (last.read.empty() || last.read[p]) needed[last.origins[p].table][last.origins[p].column] = 1;
  }
  for (std::size_t k = 0; k < levels.size(); ++k) {
    need(levels[k].titles, levels[k].origins, levels[k].pair_conditions());
    if (k > 0) {
      need(levels[k].left_titles, levels[k - 1].origins, levels[k].plan.left.keys);
      need(levels[k].left_titles, levels[k - 1].origins, levels[k].plan.left.conditions);
    }
  }
  if (every_column) {
    for (auto& columns : needed) columns.assign(columns.size(), 1);
  }
  std::vector<BoxedTable> boxed;
  boxed.reserve(levels.size() + 1);
  boxed.push_back(box(first, needed[0]));
  for (std::size_t k = 0; k < levels.size(); ++k) boxed.push_back(box(*levels[k].right, needed[k + 1]));

  // Bound here, once the levels stand where they will stay: a bound expression keeps its
  // titles' place.
  std::vector<BoundSide> left_sides;
  std::vector<std::vector<PairCheck>> pair_checks;
  left_sides.reserve(levels.size());
  pair_checks.reserve(levels.size());
  for (const StreamLevel& level : levels) {
    left_sides.emplace_back(env, level.left_titles, level.plan.left);
    pair_checks.push_back(bind_pair_checks(env, level.pair_conditions(), level.titles));
  }

  // A later join whose keys and conditions read only tables before the one the join
  // ahead of it brings in has the same key for every partner the join ahead finds for
  // one row: it is worked out once per such row (`generation` counts the rows reaching
  // each join). Where the later join is inner, a row whose key meets nothing there
  // makes no pair through it, and its partners ahead are not looked for at all; unless
  // the join ahead is a right join, which must see them matched.
  std::vector<char> constant_key(levels.size(), 0);
  std::vector<char> look_ahead(levels.size(), 0);
  for (std::size_t k = 1; k < levels.size(); ++k) {
    std::vector<std::string> names;
    for (const ast::Expr* expr : levels[k].plan.left.keys) names_in(*expr, names);
    for (const ast::Expr* expr : levels[k].plan.left.conditions) names_in(*expr, names);
    bool constant = true;
    for (const std::string& name : names) {
      const auto position = find_title(levels[k].left_titles, name);
      constant = constant && position && levels[k - 1].origins[*position].table < k;
    }
    constant_key[k] = constant;
    look_ahead[k] = constant && levels[k].kind == parser::JoinKind::Inner &&
                    !keeps_unmatched_right(levels[k - 1].kind) && !levels[k].right->rows.empty();
  }
  std::vector<std::uint64_t> generation(levels.size(), 0);
  struct KnownKey {
    std::uint64_t generation = 0;
    bool live = false;
    std::uint64_t hash = 0;
  };
  std::vector<KnownKey> known(levels.size());
  // The key of the row reaching join `k` (> 0) into `level.key`, with whether it may pair
  // and its hash; nothing when the loop must answer instead.
  const auto key_of = [&](std::size_t k) -> std::optional<KnownKey> {
    StreamLevel& level = levels[k];
    KnownKey& cached = known[k];
    if (constant_key[k] && cached.generation == generation[k - 1]) return cached;
    level.key.clear();
    const auto encoded =
        encode_row(env, left_sides[k], level.left_columns, levels[k - 1].cells.row(), level.kinds, level.key);
    if (!encoded) return std::nullopt;
    KnownKey made{generation[k - 1], *encoded, core::key_hash(level.key)};
    if (constant_key[k]) cached = made;
    return made;
  };
  // Whether the key of the row reaching join `k` meets a right row with an equal key.
  const auto meets_any = [&](std::size_t k, const KnownKey& key) {
    const StreamLevel& level = levels[k];
    if (!key.live) return false;
    const std::size_t bucket = key.hash & level.mask;
    for (std::size_t e = level.starts[bucket]; e < level.starts[bucket + 1]; ++e) {
      const std::size_t r = level.entries[e];
      if (level.right_keys.hashes[r] == key.hash && level.right_keys.key(r) == level.key) return true;
    }
    return false;
  };

  enum class Step : std::uint8_t { Go, Decline, Cancel };
  const bool lend = levels_->lend;
  // The finished row to the sink: lent when the sink only reads it, otherwise a row
  // of its own.
  const auto hand_on = [&]() -> Step {
    const core::BorrowedCells& cells = levels.back().cells;
    if (lend) return sink(cells.lend()) ? Step::Go : Step::Decline;
    core::ValueList values;
    values.reserve(cells.size());
    for (std::size_t i = 0; i < cells.size(); ++i) {
      const core::Value* value = cells.get(i);
      values.push_back(value ? value->clone_box() : std::make_unique<core::NullValue>());
    }
    return sink(core::Row(std::move(values))) ? Step::Go : Step::Decline;
  };
  const auto set_right = [&](StreamLevel& level, std::size_t k, std::optional<std::size_t> r) {
    for (std::size_t c = 0; c < level.right_to.size(); ++c) {
      level.cells.set(level.right_to[c], r ? boxed[k + 1].at(*r, c) : nullptr);
    }
  };
  // Pairs the row that reaches join `k` (the first table's row `first_row` for the
  // first join, the cells of the join before for a later one) with its partners, each
  // pair going on to the next join at once.
  const auto feed = [&](auto& self, std::size_t k, std::size_t first_row) -> Step {
    if (cancel_requested()) return Step::Cancel;
    StreamLevel& level = levels[k];
    for (std::size_t c = 0; c < level.left_to.size(); ++c) {
      level.cells.set(level.left_to[c], k == 0 ? boxed[0].at(first_row, c) : levels[k - 1].cells.get(c));
    }
    ++generation[k];
    if (k + 1 < levels.size() && look_ahead[k + 1]) {
      // A key that fails is left to the pairs that reach the next join, as without this.
      if (const auto ahead = key_of(k + 1); ahead && !meets_any(k + 1, *ahead)) return Step::Go;
    }
    const auto emit = [&]() -> Step { return k + 1 == levels.size() ? hand_on() : self(self, k + 1, 0); };
    bool matched = false;
    bool live = false;
    std::uint64_t hash = 0;
    if (!level.first_pairs && !level.right->rows.empty()) {
      const auto key = key_of(k);
      if (!key) return Step::Decline;
      live = key->live;
      hash = key->hash;
    }
    const auto pair = [&](std::size_t r) -> Step {
      set_right(level, k, r);
      const auto passes = passes_all(env, pair_checks[k], level.cells.row());
      if (!passes) return Step::Decline;
      if (!*passes) return Step::Go;
      matched = true;
      level.right_matched[r] = 1;
      return emit();
    };
    if (level.first_pairs) {
      Step step = Step::Go;
      level.first_pairs->for_each_partner(first_row, [&](std::size_t r) {
        if (step == Step::Go) step = pair(r);
      });
      if (step != Step::Go) return step;
    } else if (live) {
      const std::size_t bucket = hash & level.mask;
      for (std::size_t e = level.starts[bucket]; e < level.starts[bucket + 1]; ++e) {
        const std::size_t r = level.entries[e];
        if (level.right_keys.hashes[r] != hash || level.right_keys.key(r) != level.key) continue;
        if (const Step step = pair(r); step != Step::Go) return step;
      }
    }
    if (keeps_unmatched_left(level.kind) && !matched) {
      set_right(level, k, std::nullopt);
      return emit();
    }
    return Step::Go;
  };
  auto answer = [](Step step) -> Result<bool> {
    if (step == Step::Cancel) return make_error(std::string(kQueryCancelled));
    return step == Step::Go;
  };
  for (std::size_t l = 0; l < first.rows.size(); ++l) {
    if (const Step step = feed(feed, 0, l); step != Step::Go) return answer(step);
  }
  // A right or full join's right rows without a partner come after every pair of that
  // join, and go through the joins after it.
  for (std::size_t k = 0; k < levels.size(); ++k) {
    StreamLevel& level = levels[k];
    if (!keeps_unmatched_right(level.kind)) continue;
    for (std::size_t r = 0; r < level.right_matched.size(); ++r) {
      if (level.right_matched[r]) continue;
      if (cancel_requested()) return make_error(std::string(kQueryCancelled));
      for (std::size_t c = 0; c < level.left_to.size(); ++c) level.cells.set(level.left_to[c], nullptr);
      ++generation[k];
      set_right(level, k, r);
      const Step step = k + 1 == levels.size() ? hand_on() : feed(feed, k + 1, 0);
      if (step != Step::Go) return answer(step);
    }
  }
  return true;
}

}  // namespace lorvo::engine
