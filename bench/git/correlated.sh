#!/usr/bin/env bash
# Subqueries against the forms they stand for, side by side in one run, at one CPU and
# at all CPUs, best wall-clock time of N runs each:
#   - "the latest commit of each author" as a correlated scalar subquery, against the
#     same question asked with a window function; the ratio should stay at or under 2;
#   - an uncorrelated EXISTS, which stops at the first row it finds, against a plain
#     count plus the first such row read with LIMIT 1; the ratio should stay at or under 1.5;
#   - correlated subqueries that run once for each outer value, against the join that
#     asks the same question: ORDER BY with LIMIT inside, an inequality, a function of
#     the outer column, an OR of two keys, LIMIT 1 inside EXISTS, two levels where only
#     the nested subquery reads an outer value besides the key (keyed, or with an
#     inequality), and a keyed EXISTS beside a condition of the outer table. Each reads
#     its table once for all outer values; the ratio should stay at or under 1.5.
# It first checks that each correlated query prints the same rows as its other form.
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

# name, correlated form, join form: each pair answers the same rows under the same titles.
shapes=(
  "ORDER BY + LIMIT inside"
  "SELECT c.commit_id, (SELECT d.path FROM diffs_changes d WHERE d.commit_id = c.commit_id \
ORDER BY d.insertions DESC, d.path LIMIT 1) AS path FROM commits c"
  "WITH t AS (SELECT commit_id, path FROM diffs_changes \
QUALIFY row_number() OVER (PARTITION BY commit_id ORDER BY insertions DESC, path) = 1) \
SELECT c.commit_id, t.path FROM commits c LEFT JOIN t ON t.commit_id = c.commit_id"

  "inequality"
  "WITH o AS (SELECT commit_id, datetime FROM commits LIMIT 400) \
SELECT o.commit_id, (SELECT count() FROM commits d WHERE d.datetime < o.datetime) AS n FROM o"
  "WITH o AS (SELECT commit_id, datetime FROM commits LIMIT 400) \
SELECT o.commit_id, count(d.commit_id) AS n FROM o LEFT JOIN commits d ON d.datetime < o.datetime \
GROUP BY o.commit_id"

  "function of the outer column"
  "SELECT c.commit_id, (SELECT count() FROM commits d \
WHERE lower(d.author_email) = lower(c.committer_email)) AS n FROM commits c"
  "SELECT c.commit_id, count(d.commit_id) AS n FROM commits c \
LEFT JOIN commits d ON lower(d.author_email) = lower(c.committer_email) GROUP BY c.commit_id"

  "OR of two keys"
  "SELECT c.commit_id FROM commits c WHERE EXISTS (SELECT 1 FROM commits d \
WHERE d.first_parent = c.commit_id OR d.commit_id = c.first_parent)"
  "SELECT DISTINCT c.commit_id FROM commits c LEFT JOIN commits d1 ON d1.first_parent = c.commit_id \
LEFT JOIN commits d2 ON d2.commit_id = c.first_parent \
WHERE d1.commit_id IS NOT NULL OR d2.commit_id IS NOT NULL"

  "LIMIT 1 inside EXISTS"
  "SELECT c.commit_id FROM commits c WHERE EXISTS (SELECT 1 FROM diffs_changes d \
WHERE d.commit_id = c.commit_id AND d.insertions > 100 LIMIT 1)"
  "SELECT DISTINCT c.commit_id FROM commits c JOIN diffs_changes d ON d.commit_id = c.commit_id \
WHERE d.insertions > 100"

  "two levels, nested keyed"
  "SELECT c.commit_id FROM commits c WHERE EXISTS (SELECT 1 FROM diffs_changes d \
WHERE d.commit_id = c.commit_id AND EXISTS (SELECT 1 FROM commits e \
WHERE e.commit_id = c.first_parent AND e.author_name = c.author_name))"
  "SELECT DISTINCT c.commit_id FROM commits c JOIN diffs_changes d ON d.commit_id = c.commit_id \
JOIN commits e ON e.commit_id = c.first_parent AND e.author_name = c.author_name"

  "two levels, inequality nested"
  "SELECT c.commit_id FROM commits c WHERE EXISTS (SELECT 1 FROM diffs_changes d \
WHERE d.commit_id = c.commit_id AND EXISTS (SELECT 1 FROM commits e \
WHERE e.author_name = c.author_name AND e.commit_id <> c.commit_id))"
  "WITH a AS (SELECT author_name FROM commits GROUP BY author_name HAVING count(*) > 1) \
SELECT DISTINCT c.commit_id FROM commits c JOIN diffs_changes d ON d.commit_id = c.commit_id \
JOIN a ON a.author_name = c.author_name"

  "EXISTS beside an outer condition"
  "SELECT c.commit_id FROM commits c WHERE c.parents_count > 1 AND EXISTS (SELECT 1 FROM diffs_changes d \
WHERE d.commit_id = c.commit_id AND d.insertions > 500)"
  "SELECT DISTINCT c.commit_id FROM commits c JOIN diffs_changes d ON d.commit_id = c.commit_id \
WHERE c.parents_count > 1 AND d.insertions > 500"
)

status=0
# Prints whether the two queries answer the same rows, sorted; notes a difference.
same_rows() {
  "$lorvo" -r "$repo" -o csv -q "$2" | sort > "$work/first.csv"
  "$lorvo" -r "$repo" -o csv -q "$3" | sort > "$work/second.csv"
  if cmp -s "$work/first.csv" "$work/second.csv"; then
    echo "$1: same rows ($(($(wc -l < "$work/first.csv") - 2)) rows)"
  else
    echo "$1: ROWS DIFFER"
    status=1
  fi
}
same_rows "latest commit of each author" "$latest_correlated" "$latest_window"
for ((i = 0; i < ${#shapes[@]}; i += 3)); do
  same_rows "${shapes[i]}" "${shapes[i + 1]}" "${shapes[i + 2]}"
done
echo

# The best wall-clock seconds of `runs` runs of the query on the CPUs `pin` names.
best() {
  python3 "$here/measure.py" --runs "$runs" /dev/null taskset -c "$1" "$lorvo" -r "$repo" -o csv -q "$2" | cut -d' ' -f1
}

all=$(($(nproc) - 1))
printf '%-40s %5s %12s %12s %8s\n' "case" "CPUs" "subquery s" "other form s" "ratio"
for pin in 0 "0-$all"; do
  cpus=$([ "$pin" = 0 ] && echo 1 || echo $((all + 1)))
  correlated=$(best "$pin" "$latest_correlated")
  window=$(best "$pin" "$latest_window")
  awk -v p="$cpus" -v a="$correlated" -v b="$window" \
      'BEGIN { printf "%-40s %5s %12.2f %12.2f %8.2f\n", "latest commit: correlated/window", p, a, b, a / b }'
  exists=$(best "$pin" "$exists_query")
  count=$(best "$pin" "$count_query")
  first=$(best "$pin" "$first_query")
  awk -v p="$cpus" -v a="$exists" -v b="$count" -v c="$first" \
      'BEGIN { printf "%-40s %5s %12.2f %12.2f %8.2f\n", "EXISTS: stop/count+LIMIT 1", p, a, b + c, a / (b + c) }'
  for ((i = 0; i < ${#shapes[@]}; i += 3)); do
    correlated=$(best "$pin" "${shapes[i + 1]}")
    join=$(best "$pin" "${shapes[i + 2]}")
    awk -v p="$cpus" -v a="$correlated" -v b="$join" -v n="${shapes[i]}/join" \
        'BEGIN { printf "%-40s %5s %12.2f %12.2f %8.2f\n", n, p, a, b, a / b }'
  done
done
echo
echo "repository: $repo; best of $runs runs; $(nproc) CPUs, load $(cut -d' ' -f1-3 /proc/loadavg)"
exit "$status"
