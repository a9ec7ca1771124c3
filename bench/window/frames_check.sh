#!/usr/bin/env bash
# Checks running and sliding window totals over a real history against sqlite3: the
# rows of `diffs` are exported once with `-o csv` and loaded into sqlite3, then each
# window is computed by both and the answers compared row by row (by commit id).
# ROWS frames order by datetime and commit id, so that rows of the same time come in
# one order in both; the default RANGE frame takes such rows as peers.
#
# usage: frames_check.sh <repository> [lorvo-binary]
#   lorvo-binary: default build/release/lorvo
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=sqlite_rows.sh
. "$here/sqlite_rows.sh"
window_check_setup frames_check.sh "$@"
load_rows diffs "commit_id TEXT, author_name TEXT, datetime TEXT, insertions INTEGER"

# name | window call as both write it (lorvo's count() is sqlite's count(*))
checks=(
  "running sum|sum(insertions) OVER (ORDER BY datetime)"
  "running sum per author|sum(insertions) OVER (PARTITION BY author_name ORDER BY datetime)"
  "sum of 2 preceding rows|sum(insertions) OVER (ORDER BY datetime, commit_id ROWS 2 PRECEDING)"
  "sum of 6 preceding rows|sum(insertions) OVER (ORDER BY datetime, commit_id ROWS BETWEEN 6 PRECEDING AND CURRENT ROW)"
  "running count|count() OVER (ORDER BY datetime, commit_id ROWS UNBOUNDED PRECEDING)"
)
failed=0
for check in "${checks[@]}"; do
  name=${check%%|*}
  call=${check#*|}
  "$lorvo" -r "$repo" -o csv -q "SELECT commit_id, $call AS w FROM diffs" | tail -n +2 | grep -v '^$' | sort >"$work/lorvo.txt"
  sqlite3 -csv "$work/rows.db" "SELECT commit_id, ${call//count()/count(*)} AS w FROM diffs" | sort >"$work/sqlite.txt"
  if cmp -s "$work/lorvo.txt" "$work/sqlite.txt"; then
    echo "same   $name ($(wc -l <"$work/lorvo.txt") rows)"
  else
    echo "DIFFER $name"
    diff "$work/lorvo.txt" "$work/sqlite.txt" | head -5 || true
    failed=1
  fi
done
exit $failed
