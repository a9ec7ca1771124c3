#!/usr/bin/env bash
# Subqueries against the forms they stand for, side by side in one run, at one CPU and
# at all CPUs, best wall-clock time of N runs each:
#   - "the latest commit of each author" as a correlated scalar subquery, against the
#     same question asked with a window function; the ratio should stay at or under 2;
#   - an uncorrelated EXISTS, which stops at the first row it finds, against a plain
#     count plus the first such row read with LIMIT 1; the ratio should stay at or under 1.5.
# It first checks that each correlated query prints the same rows as its window form.
#
# usage: correlated.sh <repository> <lorvo-binary> [runs]
#   runs: how often each query runs (default 3); the best time is kept.
set -euo pipefail

repo=${1:?usage: correlated.sh <repository> <lorvo-binary> [runs]}
lorvo=$(realpath "${2:?usage: correlated.sh <repository> <lorvo-binary> [runs]}")
runs=${3:-3}
here=$(cd "$(dirname "$0")" && pwd)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME="$work" XDG_CONFIG_HOME="$work/.config" GIT_CONFIG_NOSYSTEM=1
# Each run pays the diff walk, as the first question of a session does.
export LORVO_CACHE=off

latest_correlated="SELECT author_name, commit_id, datetime FROM commits c WHERE datetime = \
(SELECT max(datetime) FROM commits c2 WHERE c2.author_name = c.author_name)"
latest_window="SELECT author_name, commit_id, datetime FROM commits \
QUALIFY datetime = max(datetime) OVER (PARTITION BY author_name)"
exists_query="SELECT count() FROM commits WHERE EXISTS (SELECT 1 FROM diffs WHERE insertions > 100)"
count_query="SELECT count() FROM commits"
first_query="SELECT * FROM diffs WHERE insertions > 100 LIMIT 1"

status=0
"$lorvo" -r "$repo" -o csv -q "$latest_correlated" | sort > "$work/correlated.csv"
"$lorvo" -r "$repo" -o csv -q "$latest_window" | sort > "$work/window.csv"
if cmp -s "$work/correlated.csv" "$work/window.csv"; then
  echo "latest commit of each author: same rows ($(($(wc -l < "$work/correlated.csv") - 2)) rows)"
else
  echo "latest commit of each author: ROWS DIFFER"
  status=1
fi
echo

# The best wall-clock seconds of `runs` runs of the query on the CPUs `pin` names.
best() {
  python3 "$here/measure.py" --runs "$runs" /dev/null taskset -c "$1" "$lorvo" -r "$repo" -o csv -q "$2" | cut -d' ' -f1
}

all=$(($(nproc) - 1))
printf '%-34s %5s %12s %12s %8s\n' "case" "CPUs" "subquery s" "other form s" "ratio"
for pin in 0 "0-$all"; do
  cpus=$([ "$pin" = 0 ] && echo 1 || echo $((all + 1)))
  correlated=$(best "$pin" "$latest_correlated")
  window=$(best "$pin" "$latest_window")
  awk -v p="$cpus" -v a="$correlated" -v b="$window" \
      'BEGIN { printf "%-34s %5s %12.2f %12.2f %8.2f\n", "latest commit: correlated/window", p, a, b, a / b }'
  exists=$(best "$pin" "$exists_query")
  count=$(best "$pin" "$count_query")
  first=$(best "$pin" "$first_query")
  awk -v p="$cpus" -v a="$exists" -v b="$count" -v c="$first" \
      'BEGIN { printf "%-34s %5s %12.2f %12.2f %8.2f\n", "EXISTS: stop/count+LIMIT 1", p, a, b + c, a / (b + c) }'
done
echo
echo "repository: $repo; best of $runs runs; $(nproc) CPUs, load $(cut -d' ' -f1-3 /proc/loadavg)"
exit "$status"
