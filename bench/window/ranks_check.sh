#!/usr/bin/env bash
# Checks the ranking, distribution and offset window functions over a real history
# against sqlite3: the rows of `commits` are exported once with `-o csv` and loaded into
# sqlite3, then each window is computed by both and the answers compared row by row (by
# commit id). Ties in `ORDER BY datetime` are what rank and dense_rank are about; the
# functions that number rows one by one (ntile, lag, lead) order by datetime and commit
# id, so that rows of the same time come in one order in both. Floats are compared to
# ten decimals, as the two print them with different numbers of digits. Last, the
# QUALIFY filter written with the call itself is compared with the one on its alias.
#
# usage: ranks_check.sh <repository> [lorvo-binary]
#   lorvo-binary: default build/release/lorvo
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=sqlite_rows.sh
. "$here/sqlite_rows.sh"
window_check_setup ranks_check.sh "$@"
load_rows commits "commit_id TEXT, author_name TEXT, datetime TEXT"

# Both print a row as "commit_id,value", quoting a value with a space or comma where
# sqlite3 quotes and lorvo does not; a Null value as nothing (sqlite3) or Null (lorvo).
normalise() {
  local kind=$1
  if [ "$kind" = float ]; then
    awk -F, '{ printf "%s,%.10f\n", $1, $2 }'
  else
    sed -E -e 's/,Null$/,/' -e 's/^([^,]*),"(.*)"$/\1,\2/' -e 's/""/"/g'
  fi
}

# name | kind (int, float or text) | window call as both write it
checks=(
  "rank by author and date|int|rank() OVER (PARTITION BY author_name ORDER BY datetime)"
  "dense_rank by author and date|int|dense_rank() OVER (PARTITION BY author_name ORDER BY datetime)"
  "rank by date, latest first|int|rank() OVER (ORDER BY datetime DESC)"
  "dense_rank by author|int|dense_rank() OVER (ORDER BY author_name)"
  "percent_rank by author and date|float|percent_rank() OVER (PARTITION BY author_name ORDER BY datetime)"
  "cume_dist by author and date|float|cume_dist() OVER (PARTITION BY author_name ORDER BY datetime)"
  "ntile(4) by author|int|ntile(4) OVER (PARTITION BY author_name ORDER BY datetime, commit_id)"
  "lag by date|text|lag(datetime) OVER (ORDER BY datetime, commit_id)"
  "lag by author and date|text|lag(commit_id) OVER (PARTITION BY author_name ORDER BY datetime, commit_id)"
  "lag 3 with default|text|lag(author_name, 3, 'none') OVER (ORDER BY datetime, commit_id)"
  "lead by author and date|text|lead(datetime) OVER (PARTITION BY author_name ORDER BY datetime, commit_id)"
  "lead 2 with default|text|lead(commit_id, 2, 'none') OVER (ORDER BY datetime, commit_id)"
)
failed=0
for check in "${checks[@]}"; do
  name=${check%%|*}
  rest=${check#*|}
  kind=${rest%%|*}
  call=${rest#*|}
  "$lorvo" -r "$repo" -o csv -q "SELECT commit_id, $call AS w FROM commits" | tail -n +2 | grep -v '^$' \
    | normalise "$kind" | sort >"$work/lorvo.txt"
  sqlite3 -csv "$work/rows.db" "SELECT commit_id, $call AS w FROM commits" | normalise "$kind" | sort \
    >"$work/sqlite.txt"
  if cmp -s "$work/lorvo.txt" "$work/sqlite.txt"; then
    echo "same   $name ($(wc -l <"$work/lorvo.txt") rows)"
  else
    echo "DIFFER $name"
    diff "$work/lorvo.txt" "$work/sqlite.txt" | head -5 || true
    failed=1
  fi
done

# Each author's latest commit: the call in QUALIFY, the alias in QUALIFY, and sqlite3's
# subquery. rank keeps every commit tied at the latest time; row_number one of them, so
# commit ids order the ties for sqlite3, and the lorvo forms are also compared without.
qualify_check() {
  local name=$1 call=$2 compare_sqlite=$3
  "$lorvo" -r "$repo" -o csv -q "SELECT commit_id FROM commits QUALIFY $call = 1" \
    | tail -n +2 | grep -v '^$' | sort >"$work/direct.txt"
  "$lorvo" -r "$repo" -o csv -q "SELECT commit_id, $call AS r FROM commits QUALIFY r = 1" \
    | tail -n +2 | grep -v '^$' | cut -d, -f1 | sort >"$work/alias.txt"
  if [ "$compare_sqlite" = yes ]; then
    sqlite3 -csv "$work/rows.db" "SELECT commit_id FROM (SELECT commit_id, $call AS r FROM commits) WHERE r = 1" \
      | sort >"$work/sqlite.txt"
  else
    cp "$work/alias.txt" "$work/sqlite.txt"
  fi
  if cmp -s "$work/direct.txt" "$work/alias.txt" && cmp -s "$work/direct.txt" "$work/sqlite.txt"; then
    echo "same   QUALIFY $name = 1 by call, by alias$([ "$compare_sqlite" = yes ] && echo " and in sqlite3") ($(wc -l <"$work/direct.txt") rows)"
  else
    echo "DIFFER QUALIFY $name = 1"
    failed=1
  fi
}
qualify_check "rank()" "rank() OVER (PARTITION BY author_name ORDER BY datetime DESC)" yes
qualify_check "row_number()" "row_number() OVER (PARTITION BY author_name ORDER BY datetime DESC, commit_id)" yes
qualify_check "row_number() (ties unordered)" "row_number() OVER (PARTITION BY author_name ORDER BY datetime DESC)" no
exit $failed
