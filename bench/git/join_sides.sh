#!/usr/bin/env bash
# Joins where one side is much smaller than the other, and the co-change self-join
# that the streamed grouping takes pair by pair: each query run by two builds of lorvo
# (best of N runs each, through measure.py), with a check that both print the same
# bytes. Prints, per query and build: wall s, CPU s, peak resident KiB, peak
# anonymous KiB, output bytes.
#
# usage: join_sides.sh <old-lorvo> <new-lorvo> <curl-repository> <redis-repository> [runs]
set -euo pipefail
old=$(realpath "${1:?usage: join_sides.sh <old> <new> <curl-repo> <redis-repo> [runs]}")
new=$(realpath "${2:?usage: join_sides.sh <old> <new> <curl-repo> <redis-repo> [runs]}")
curl_repo=${3:?usage: join_sides.sh <old> <new> <curl-repo> <redis-repo> [runs]}
redis_repo=${4:?usage: join_sides.sh <old> <new> <curl-repo> <redis-repo> [runs]}
runs=${5:-3}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

queries=(
  # The author's commits hand their ids to diffs_changes: both sides end up small.
  "keyed_left|$curl_repo|SELECT count() FROM commits c JOIN diffs_changes d ON c.commit_id = d.commit_id WHERE c.author_name LIKE 'Daniel%'"
  "keyed_right|$curl_repo|SELECT count() FROM diffs_changes d JOIN commits c ON c.commit_id = d.commit_id WHERE c.author_name LIKE 'Daniel%'"
  # A computed key hands nothing on: all of diffs_changes meets the author's commits,
  # which the ON narrows on its own side.
  "computed_left|$curl_repo|SELECT c.title, d.path FROM commits c JOIN diffs_changes d ON c.commit_id = lower(d.commit_id) AND c.author_name LIKE 'Daniel%' ORDER BY d.path, c.title LIMIT 50"
  "computed_right|$curl_repo|SELECT c.title, d.path FROM diffs_changes d JOIN commits c ON c.commit_id = lower(d.commit_id) AND c.author_name LIKE 'Daniel%' ORDER BY d.path, c.title LIMIT 50"
  "computed_count|$curl_repo|SELECT count() FROM commits c JOIN diffs_changes d ON c.commit_id = lower(d.commit_id) AND c.author_name LIKE 'Daniel%'"
  "cochange|$redis_repo|SELECT a.path, b.path, count() AS n FROM diffs_changes a JOIN diffs_changes b ON a.commit_id = b.commit_id AND a.path < b.path GROUP BY a.path, b.path ORDER BY n DESC LIMIT 20"
)
for entry in "${queries[@]}"; do
  IFS='|' read -r name repo query <<<"$entry"
  for side in old new; do
    binary=$old
    [[ $side == new ]] && binary=$new
    printf '%-18s %-4s ' "$name" "$side"
    python3 "$here/measure.py" --runs "$runs" "$work/$name.$side" "$binary" -r "$repo" -o csv -q "$query"
  done
  if cmp -s "$work/$name.old" "$work/$name.new"; then echo "$name: same output"; else echo "$name: OUTPUTS DIFFER"; fi
done
