#include <cstdint>
#include <optional>
#include <vector>

#include "lorvo/ast/types.h"
#include "lorvo/core/values.h"
#include "lorvo/std/arguments.h"
#include "lorvo/std/meta_types.h"
#include "lorvo/std/registry.h"

namespace lorvo::stdlib {

using core::ValueList;
using core::ValuePtr;
using core::WindowPartition;

namespace {

ValuePtr copy_or_null(const core::Value* value) { return value ? value->clone_box() : make_null(); }

// The first argument of row `row`, counted from the partition's start; Null outside it.
ValuePtr value_at(const WindowPartition& partition, std::int64_t row) {
  if (row < 0 || static_cast<std::uint64_t>(row) >= partition.rows.size()) return make_null();
  return copy_or_null(argument(partition.rows[static_cast<std::size_t>(row)], 0));
}

ValueList fn_first_value(WindowPartition& partition) {
  ValueList out;
  out.reserve(partition.rows.size());
  for (const auto& frame : partition.frames) out.push_back(value_at(partition, static_cast<std::int64_t>(frame.begin)));
  return out;
}

ValueList fn_last_value(WindowPartition& partition) {
  ValueList out;
  out.reserve(partition.rows.size());
  for (const auto& frame : partition.frames) out.push_back(value_at(partition, static_cast<std::int64_t>(frame.end) - 1));
  return out;
}

// The position counts from 0 at the start of each row's frame and is read from the
// partition's first row; a position past the frame (or not an integer) gives Null.
ValueList fn_nth_value(WindowPartition& partition) {
  const std::optional<std::int64_t> n = partition.rows.empty() ? std::nullopt : int_arg(partition.rows.front(), 1);
  // -1 stands for no position: no frame holds it.
  const std::int64_t position = n && *n >= 0 ? *n : -1;
  ValueList out;
  out.reserve(partition.rows.size());
  for (const auto& frame : partition.frames) {
    const bool inside = position >= 0 && static_cast<std::uint64_t>(position) < frame.end - frame.begin;
    out.push_back(inside ? value_at(partition, static_cast<std::int64_t>(frame.begin) + position) : make_null());
  }
  return out;
}

ValueList fn_row_number(WindowPartition& partition) {
  ValueList out;
  out.reserve(partition.rows.size());
  for (std::size_t i = 0; i < partition.rows.size(); ++i) out.push_back(make_int(static_cast<std::int64_t>(i) + 1));
  return out;
}

// Ties share the rank of the first of them, and the next rank counts the rows before it.
ValueList fn_rank(WindowPartition& partition) {
  ValueList out;
  out.reserve(partition.peers.size());
  for (const auto& peers : partition.peers) out.push_back(make_int(static_cast<std::int64_t>(peers.begin) + 1));
  return out;
}

// Ties share a rank, and the next rank follows it without a gap.
ValueList fn_dense_rank(WindowPartition& partition) {
  ValueList out;
  out.reserve(partition.peers.size());
  std::int64_t rank = 0;
  for (std::size_t i = 0; i < partition.peers.size(); ++i) {
    if (partition.peers[i].begin == i) ++rank;
    out.push_back(make_int(rank));
  }
  return out;
}

// A share per row, from the row's ties and the partition's row count.
template <class Share>
ValueList shares(const WindowPartition& partition, Share share) {
  const std::size_t n = partition.peers.size();
  ValueList out;
  out.reserve(n);
  for (const auto& peers : partition.peers) out.push_back(make_float(share(peers, n)));
  return out;
}

// (rank - 1) / (rows - 1): the share of the other rows that come before the row's ties.
ValueList fn_percent_rank(WindowPartition& partition) {
  return shares(partition, [](const auto& peers, std::size_t n) {
    return n <= 1 ? 0.0 : static_cast<double>(peers.begin) / static_cast<double>(n - 1);
  });
}

// The share of the rows that come before the row or tie it.
ValueList fn_cume_dist(WindowPartition& partition) {
  return shares(partition, [](const auto& peers, std::size_t n) {
    return static_cast<double>(peers.end) / static_cast<double>(n);
  });
}

// Numbers the rows 1 to n in buckets as even as they can be, the larger buckets first;
// n is read from the partition's first row.
ValueList fn_ntile(WindowPartition& partition) {
  const std::size_t rows = partition.rows.size();
  const std::optional<std::int64_t> n = rows == 0 ? std::nullopt : int_arg(partition.rows.front(), 0);
  ValueList out;
  out.reserve(rows);
  if (!n || *n <= 0) {
    for (std::size_t i = 0; i < rows; ++i) out.push_back(make_null());
    return out;
  }
  const std::uint64_t buckets = static_cast<std::uint64_t>(*n);
  const std::uint64_t size = rows / buckets;       // rows in a smaller bucket (0 when n > rows)
  const std::uint64_t larger = rows % buckets;     // buckets with one row more
  const std::uint64_t in_larger = larger * (size + 1);
  for (std::uint64_t i = 0; i < rows; ++i) {
    const std::uint64_t bucket = i < in_larger ? i / (size + 1) : larger + (i - in_larger) / size;
    out.push_back(make_int(static_cast<std::int64_t>(bucket) + 1));
  }
  return out;
}

// The value `offset` rows before (Direction -1) or after (+1) each row, read per row
// with its own offset (1 when left out) and default (Null when left out). A negative
// offset looks the other way; a row outside the partition gives the default, and a Null
// offset gives Null.
template <int Direction>
ValueList shifted(WindowPartition& partition) {
  const std::size_t rows = partition.rows.size();
  ValueList out;
  out.reserve(rows);
  for (std::size_t i = 0; i < rows; ++i) {
    const ValueList& own = partition.rows[i];
    const core::Value* given = argument(own, 1);
    std::optional<std::int64_t> offset = given ? int_arg(own, 1) : std::optional<std::int64_t>(1);
    if (!offset) {
      out.push_back(make_null());
      continue;
    }
    const __int128 target = static_cast<__int128>(i) + static_cast<__int128>(Direction) * *offset;
    if (target >= 0 && target < static_cast<__int128>(rows)) {
      out.push_back(value_at(partition, static_cast<std::int64_t>(target)));
    } else {
      out.push_back(copy_or_null(argument(own, 2)));
    }
  }
  return out;
}

core::Signature sig(ast::TypeList parameters, ast::TypePtr return_type) {
  return core::Signature(std::move(parameters), std::move(return_type));
}

}  // namespace

void register_window_functions(WindowRegistrar& r) {
  using namespace ast;
  r.add("first_value", fn_first_value, sig(make_type_list(make_any_type()), make_dynamic_type(first_argument_type)),
        "The value in the first row of the row's frame: the partition's first row, in the window's order, unless "
        "a `ROWS` or `RANGE` frame starts later.");
  r.add("nth_value", fn_nth_value,
        sig(make_type_list(make_any_type(), make_int_type()), make_dynamic_type(first_argument_type)),
        "The value in row n of the row's frame, counted from 0 at the frame's start (so `nth_value(x, 1)` is the "
        "frame's second row); n is read from the partition's first row. Null for an n outside the frame or Null.");
  r.add("last_value", fn_last_value, sig(make_type_list(make_any_type()), make_dynamic_type(first_argument_type)),
        "The value in the last row of the row's frame. With an `ORDER BY` and no frame written, the frame ends at "
        "the row's last tie, so for the partition's last value write `ROWS BETWEEN UNBOUNDED PRECEDING AND "
        "UNBOUNDED FOLLOWING`.");
  r.add("row_number", fn_row_number, sig({}, make_int_type()),
        "The row's number within its partition, in the window's order, from 1, whatever the frame; rows that tie "
        "get different numbers.");
  r.add("rank", fn_rank, sig({}, make_int_type()),
        "The row's rank within its partition by the window's `ORDER BY`, from 1: rows that tie share the rank of "
        "the first of them, and the next rank leaves a gap (1, 1, 3). Every row is 1 without an `ORDER BY`.");
  r.add("dense_rank", fn_dense_rank, sig({}, make_int_type()),
        "The row's rank within its partition by the window's `ORDER BY`, from 1: rows that tie share a rank, and the "
        "next rank follows without a gap (1, 1, 2). Every row is 1 without an `ORDER BY`.");
  r.add("percent_rank", fn_percent_rank, sig({}, make_float_type()),
        "`(rank - 1) / (rows in the partition - 1)`, from 0 to 1; 0 for a partition of one row.");
  r.add("cume_dist", fn_cume_dist, sig({}, make_float_type()),
        "The share of the partition's rows that come before the row or tie it in the window's `ORDER BY`, above 0 "
        "and up to 1; 1 for every row without an `ORDER BY`.");
  r.add("ntile", fn_ntile, sig(make_type_list(make_int_type()), make_int_type()),
        "The number, from 1 to n, of the bucket the row falls in when the partition's rows, in the window's order, "
        "are dealt into n buckets as even as they can be, the larger ones first (10 rows into 4 buckets: 3, 3, 2, "
        "2). n is read from the partition's first row; Null for an n that is Null, 0 or negative.");
  r.add("lag", shifted<-1>,
        sig(make_type_list(make_any_type(), make_optional_type(make_int_type()), make_optional_type(make_any_type())),
            make_dynamic_type(first_argument_type)),
        "Of (x [, offset [, default]]): x in the row `offset` rows (1 when left out) before this one in the "
        "partition, whatever the frame; the default (Null when left out) where there is no such row. A negative "
        "offset looks forward, as `lead` does; a Null offset gives Null.");
  r.add("lead", shifted<1>,
        sig(make_type_list(make_any_type(), make_optional_type(make_int_type()), make_optional_type(make_any_type())),
            make_dynamic_type(first_argument_type)),
        "Of (x [, offset [, default]]): x in the row `offset` rows (1 when left out) after this one in the "
        "partition, whatever the frame; the default (Null when left out) where there is no such row. A negative "
        "offset looks back, as `lag` does; a Null offset gives Null.");
}

}  // namespace lorvo::stdlib
