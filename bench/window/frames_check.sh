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

repo=${1:?usage: frames_check.sh <repository> [lorvo-binary]}
lorvo=$(realpath "${2:-build/release/lorvo}")
command -v sqlite3 >/dev/null || { echo "sqlite3 is missing (apt-get install sqlite3)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME="$work" XDG_CONFIG_HOME="$work/.config" GIT_CONFIG_NOSYSTEM=1

# The CSV ends with an empty line, which sqlite3 would read as a row.
"$lorvo" -r "$repo" -o csv -q "SELECT commit_id, author_name, datetime, insertions FROM diffs" | grep -v '^$' \
  >"$work/rows.csv"
sqlite3 "$work/rows.db" <<SQL
CREATE TABLE diffs (commit_id TEXT, author_name TEXT, datetime TEXT, insertions INTEGER);
.import --csv --skip 1 $work/rows.csv diffs
SQL
echo "rows: $(sqlite3 "$work/rows.db" 'SELECT count(*) FROM diffs')"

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
