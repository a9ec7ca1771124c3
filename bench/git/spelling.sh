#!/usr/bin/env bash
# Pairs of queries that ask the same question spelled two ways: with and without
# aliases on the selected columns, a condition in ON against the same in WHERE on an
# inner join, the two tables of an inner join in either order. The spelling must not
# change the plan: for each pair this prints how each side's tables are read (what is
# served, which keys are passed, how the join finds its pairs, EXPLAIN's lines with the
# names as written), checks both sides answer the same rows, and times them, best of
# `runs`, with the ratio.
#
# usage: spelling.sh <lorvo-binary> <repository> [runs]
set -euo pipefail

usage="usage: spelling.sh <lorvo-binary> <repository> [runs]"
lorvo=$(realpath "${1:?$usage}")
repo=${2:?$usage}
runs=${3:-3}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME="$work" XDG_CONFIG_HOME="$work/.config" GIT_CONFIG_NOSYSTEM=1
# Each run pays the diff walk, as the first question of a session does.
export LORVO_CACHE=off

# The file changed most often: the one-file questions ask about it.
top_path=$(git -C "$repo" log --format= --name-only --no-merges | grep -v '^$' | sort | uniq -c | sort -rn |
           awk 'NR == 1 { print $2 }')
author=$(git -C "$repo" log --format=%an | sort | uniq -c | sort -rn | awk 'NR == 2 { $1 = ""; sub(/^ /, ""); print }')
author=${author//\'/\'\'}

# name, first spelling, second spelling
cases=(
  one-table-alias
  "SELECT commit_id, path, insertions FROM diffs_changes WHERE path = '$top_path'"
  "SELECT commit_id, path AS file, insertions FROM diffs_changes WHERE path = '$top_path'"
  selfjoin-where-alias
  "SELECT b.path, count() AS n FROM diffs_changes a JOIN diffs_changes b ON a.commit_id = b.commit_id WHERE a.path = '$top_path' GROUP BY b.path ORDER BY n DESC, b.path LIMIT 20"
  "SELECT b.path AS p, count() AS n FROM diffs_changes a JOIN diffs_changes b ON a.commit_id = b.commit_id WHERE a.path = '$top_path' GROUP BY p ORDER BY n DESC, p LIMIT 20"
  selfjoin-on-where
  "SELECT b.path, count() AS n FROM diffs_changes a JOIN diffs_changes b ON a.commit_id = b.commit_id WHERE a.path = '$top_path' GROUP BY b.path ORDER BY n DESC, b.path LIMIT 20"
  "SELECT b.path AS p, count() AS n FROM diffs_changes a JOIN diffs_changes b ON a.commit_id = b.commit_id AND a.path = '$top_path' GROUP BY p ORDER BY n DESC, p LIMIT 20"
  commits-diffs-order
  "SELECT c.commit_id, d.path, d.insertions FROM commits c JOIN diffs_changes d ON c.commit_id = d.commit_id WHERE c.author_name = '$author' ORDER BY c.commit_id, d.path"
  "SELECT c.commit_id AS id, d.path AS file, d.insertions FROM diffs_changes d JOIN commits c ON d.commit_id = c.commit_id WHERE c.author_name = '$author' ORDER BY id, file"
  pairs-on-alias
  "SELECT a.path, b.path, count() AS n FROM diffs_changes a JOIN diffs_changes b ON a.commit_id = b.commit_id AND a.path < b.path WHERE a.path LIKE 'lib/%' AND b.path LIKE 'lib/%' GROUP BY a.path, b.path ORDER BY n DESC, a.path, b.path LIMIT 20"
  "SELECT a.path AS x, b.path AS y, count() AS n FROM diffs_changes a JOIN diffs_changes b ON a.commit_id = b.commit_id WHERE a.path < b.path AND a.path LIKE 'lib/%' AND b.path LIKE 'lib/%' GROUP BY x, y ORDER BY n DESC, x, y LIMIT 20"
)

best() {
  local query=$1 out=$2 best_time=""
  for _ in $(seq "$runs"); do
    local start end
    start=$(date +%s.%N)
    "$lorvo" -r "$repo" -o csv -q "$query" > "$out"
    end=$(date +%s.%N)
    best_time=$(echo "$start $end ${best_time:-1e9}" | awk '{ t = $2 - $1; print (t < $3 ? t : $3) }')
  done
  echo "$best_time"
}

# How a plan reads its tables: what each table serves, the keys passed from one to
# another, and how each join finds its pairs (by a hash of which keys, each key's two
# sides in one order, or by trying every pair). The order the tables are listed in, and
# conditions checked once more after they were served, are not part of it.
plan_lines() {
  "$lorvo" -r "$repo" -o csv -q "EXPLAIN $1" | tail -n +2 | sed 's/^"//; s/"$//; s/^ *//' |
    awk '
      /^(served|keys)/ { print; next }
      /every pair/ { print "join: every pair"; next }
      /pairs by a hash of/ {
        line = $0
        sub(/.*pairs by a hash of /, "", line)
        sub(/, then .*/, "", line)
        n = split(line, keys, / AND /)
        for (k = 1; k <= n; k++) {
          split(keys[k], sides, / = /)
          keys[k] = (sides[1] < sides[2]) ? sides[1] " = " sides[2] : sides[2] " = " sides[1]
        }
        out = "join: hash of"
        for (k = 1; k <= n; k++) out = out " [" keys[k] "]"
        print out
      }' | sort
}

status=0
printf '%-22s %10s %10s %7s  %s\n' shape first second ratio plans
for ((i = 0; i < ${#cases[@]}; i += 3)); do
  name=${cases[i]} first=${cases[i + 1]} second=${cases[i + 2]}
  plan_lines "$first" > "$work/plan1"
  plan_lines "$second" > "$work/plan2"
  t1=$(best "$first" "$work/out1")
  t2=$(best "$second" "$work/out2")
  # The rows, without the title line (the aliases rename it).
  if ! cmp -s <(tail -n +2 "$work/out1") <(tail -n +2 "$work/out2"); then
    echo "$name: the two spellings answer different rows" >&2
    status=1
  fi
  same=same
  cmp -s "$work/plan1" "$work/plan2" || same=differ
  printf '%-22s %10.3f %10.3f %7.2f  %s\n' "$name" "$t1" "$t2" "$(echo "$t2 $t1" | awk '{ print $1 / $2 }')" "$same"
  if [ "$same" = differ ]; then
    diff "$work/plan1" "$work/plan2" | sed 's/^/    /' || true
  fi
done
exit $status
