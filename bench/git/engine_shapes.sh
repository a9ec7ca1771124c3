#!/usr/bin/env bash
# Three query shapes whose cost should follow the rows they read, each timed beside
# the same rows read the cheap way:
#   - a WHERE of 2,056 commit ids beside a computed condition, against the computed
#     condition alone (the ids go down to the diff walk beside it);
#   - `lower(path) IN (<2,000 paths>)`, against `lower(path) = '<one path>'` (the
#     list is one hash lookup a row);
#   - a join on a computed key, against the join on a plain name (both hashed);
#   - "files changed with the most changed file" as a self-join, against IN (SELECT ...);
#   - same-commit pairs of files with `a.path < b.path` in ON, against it in WHERE;
#   - commits joined with diffs_changes under a condition on commits, against IN (SELECT ...);
#   - the self-join with its conditions in ON, against one scan of diffs_changes.
# With a second binary it first checks that both print every query byte for byte
# alike.
#
# usage: engine_shapes.sh <lorvo-binary> <repository> [reference-binary] [runs]
#   runs: how often each query runs (default 3); the best wall-clock time is kept.
#   ONLY=ids|paths|join|selfjoin|onpairs|joincond|onself runs one shape.
set -euo pipefail

usage="usage: engine_shapes.sh <lorvo-binary> <repository> [reference-binary] [runs]"
lorvo=$(realpath "${1:?$usage}")
repo=${2:?$usage}
reference=${3:-}
runs=${4:-3}
[ -n "$reference" ] && reference=$(realpath "$reference")
here=$(cd "$(dirname "$0")" && pwd)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME="$work" XDG_CONFIG_HOME="$work/.config" GIT_CONFIG_NOSYSTEM=1
# Each run pays the diff walk, as the first question of a session does.
export LORVO_CACHE=off

# 2,056 commit ids spread over the history, and 2,000 paths of HEAD in lower case.
total=$(git -C "$repo" rev-list --count --no-merges HEAD)
step=$((total / 2056 > 0 ? total / 2056 : 1))
# awk rather than head reads to the end, so that no writer is cut off by a closed pipe.
ids=$(git -C "$repo" rev-list --no-merges HEAD | awk -v s="$step" 'NR % s == 1 && ++n <= 2056' |
      sed "s/.*/'&'/" | paste -sd, -)
git -C "$repo" ls-tree -r --name-only HEAD | tr 'A-Z' 'a-z' | awk "!/'/ && ++n <= 2000" > "$work/paths"
paths=$(sed "s/.*/'&'/" "$work/paths" | paste -sd, -)
one_path=$(sed -n '1000p' "$work/paths")
[ -n "$one_path" ] || one_path=$(head -1 "$work/paths")

# The file changed most often, and the author with the second most commits.
top_path=$(git -C "$repo" log --format= --name-only --no-merges | grep -v '^$' | sort | uniq -c | sort -rn |
           awk 'NR == 1 { print $2 }')
second_author=$(git -C "$repo" log --format=%an | sort | uniq -c | sort -rn | awk 'NR == 2 { $1 = ""; sub(/^ /, ""); print }')

# name, limit on the ratio, query, reference query
cases=(
  ids 1.5
  "SELECT path, count() AS n FROM diffs_changes WHERE commit_id IN ($ids) AND insertions + removals > 0 GROUP BY path"
  "SELECT path, count() AS n FROM diffs_changes WHERE insertions + removals > 0 GROUP BY path"
  paths 1.5
  "SELECT commit_id, path FROM diffs_changes WHERE lower(path) IN ($paths)"
  "SELECT commit_id, path FROM diffs_changes WHERE lower(path) = '$one_path'"
  join 2
  "SELECT name, commit_id FROM tags JOIN commits ON title = concat('Git ', substring(name, 2, 4))"
  "SELECT name, commit_id FROM tags JOIN commits ON name = title"
  selfjoin 1.5
  "SELECT b.path, count() AS together FROM diffs_changes a JOIN diffs_changes b ON b.commit_id = a.commit_id WHERE a.path = '$top_path' AND b.path != '$top_path' GROUP BY b.path ORDER BY together DESC, b.path"
  "SELECT path, count() AS together FROM diffs_changes WHERE commit_id IN (SELECT commit_id FROM diffs_changes WHERE path = '$top_path') AND path != '$top_path' GROUP BY path ORDER BY together DESC, path"
  onpairs 1.2
  "SELECT count() AS pairs FROM diffs_changes a JOIN diffs_changes b ON a.commit_id = b.commit_id AND a.path < b.path"
  "SELECT count() AS pairs FROM diffs_changes a JOIN diffs_changes b ON a.commit_id = b.commit_id WHERE a.path < b.path"
  joincond 1.5
  "SELECT d.commit_id, d.path, d.insertions FROM commits c JOIN diffs_changes d ON d.commit_id = c.commit_id WHERE c.author_name = '$second_author'"
  "SELECT commit_id, path, insertions FROM diffs_changes WHERE commit_id IN (SELECT commit_id FROM commits WHERE author_name = '$second_author')"
  onself 1.5
  "SELECT b.path, count() AS together FROM diffs_changes a JOIN diffs_changes b ON b.commit_id = a.commit_id AND a.path = '$top_path' AND b.path != '$top_path' GROUP BY b.path ORDER BY together DESC, b.path"
  "SELECT count() AS n FROM diffs_changes"
)

# The best wall-clock seconds of `runs` runs of the query.
best() {
  python3 "$here/measure.py" --runs "$runs" /dev/null "$lorvo" -r "$repo" -o csv -q "$1" | cut -d' ' -f1
}

status=0
if [ -n "$reference" ]; then
  for ((c = 0; c < ${#cases[@]}; c += 4)); do
    [ -n "${ONLY:-}" ] && [ "$ONLY" != "${cases[c]}" ] && continue
    for query in "${cases[c + 2]}" "${cases[c + 3]}"; do
      "$lorvo" -r "$repo" -o csv -q "$query" > "$work/new.csv" 2>&1 || true
      "$reference" -r "$repo" -o csv -q "$query" > "$work/old.csv" 2>&1 || true
      if cmp -s "$work/new.csv" "$work/old.csv"; then
        echo "${cases[c]}: identical output ($(wc -l < "$work/new.csv") lines): ${query:0:70}..."
      else
        echo "${cases[c]}: OUTPUTS DIFFER: ${query:0:70}..."
        status=1
      fi
    done
  done
  echo
fi

printf '%-6s %10s %12s %8s %6s\n' "shape" "query s" "reference s" "ratio" "limit"
for ((c = 0; c < ${#cases[@]}; c += 4)); do
  [ -n "${ONLY:-}" ] && [ "$ONLY" != "${cases[c]}" ] && continue
  query=$(best "${cases[c + 2]}")
  base=$(best "${cases[c + 3]}")
  awk -v n="${cases[c]}" -v q="$query" -v b="$base" -v l="${cases[c + 1]}" \
      'BEGIN { r = q / b; printf "%-6s %10.2f %12.2f %8.2f %6s%s\n", n, q, b, r, l, (r > l ? "  OVER" : "") }'
done
echo
echo "repository: $repo; best of $runs runs; $(nproc) CPUs, load $(cut -d' ' -f1-3 /proc/loadavg)"
exit "$status"
