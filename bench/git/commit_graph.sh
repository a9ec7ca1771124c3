#!/usr/bin/env bash
# The commit count with and without git's commit-graph file, next to git's own:
# `SELECT count() FROM commits` against `git rev-list --count HEAD`, and the
# commits' ids, parents and times against `git log --format='%H %P %ct'`. The
# repository is copied first (a bare clone, never touching the original) and the
# graph is written into the copy. Each command runs `runs` times and the best
# wall-clock and CPU (user + system) seconds are kept; both sides run at all CPUs
# and pinned to one (taskset -c 0), in the same run. The answers of both sides
# are compared before anything is timed.
#
# It also times one file's history: the commits that changed <path> (by default
# the file changed most often in the last 2000 commits), without line counts
# against `git log --format=%H -- <path>` and with them against the same with
# --numstat. Its rows (with their line counts) must be the same with the graph's
# Bloom filters as without them.
#
# usage: commit_graph.sh <repository> [lorvo-binary] [runs] [path]
#   lorvo-binary: default build/release/lorvo
#   runs: default 3
#   GRAPH_ONLY=1: time only the runs with the graph (the answers without it are
#   still compared)
set -euo pipefail

repo=${1:?usage: commit_graph.sh <repository> [lorvo-binary] [runs] [path]}
lorvo=$(realpath "${2:-build/release/lorvo}")
runs=${3:-3}
path=${4:-}
# Timings are of the history, not of the cache of diffs.
export LORVO_CACHE=off

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME="$work" XDG_CONFIG_HOME="$work/.config" GIT_CONFIG_NOSYSTEM=1

copy="$work/copy.git"
git clone -q --bare --no-local "$repo" "$copy"
rm -f "$copy/objects/info/commit-graph"
rm -rf "$copy/objects/info/commit-graphs"
if [ -z "$path" ]; then
  path=$(git -C "$copy" log -n 2000 --format= --name-only --no-renames | grep -v '^$' | sort | uniq -c | sort -rn |
    awk 'NR == 1 { print $2 }')
fi
quoted=${path//\'/\'\'}

# "wall cpu" best of `runs` for one command, output to /dev/null.
measure() {
  local best_wall="" best_cpu="" wall cpu
  for ((i = 0; i < runs; i++)); do
    /usr/bin/time -f '%e %U %S' -o "$work/time" "$@" > /dev/null 2>&1
    read -r wall cpu < <(awk '{ printf "%s %.2f\n", $1, $2 + $3 }' "$work/time")
    if [ -z "$best_wall" ] || awk -v a="$wall" -v b="$best_wall" 'BEGIN { exit !(a < b) }'; then best_wall=$wall; fi
    if [ -z "$best_cpu" ] || awk -v a="$cpu" -v b="$best_cpu" 'BEGIN { exit !(a < b) }'; then best_cpu=$cpu; fi
  done
  echo "$best_wall $best_cpu"
}

check() {
  local ours theirs
  ours=$("$lorvo" -r "$copy" -q 'SELECT count() FROM commits' -o csv | sed -n 2p)
  theirs=$(git -C "$copy" rev-list --count HEAD)
  if [ "$ours" != "$theirs" ]; then
    echo "count differs: lorvo $ours, git $theirs" >&2
    exit 1
  fi
  # Ids, parent counts and commit times (UTC, to the second) of every commit, in any order.
  TZ=UTC "$lorvo" -r "$copy" -q 'SELECT commit_id, parents_count, datetime FROM commits' -o csv | tail -n +2 |
    awk -F, 'NF { sub(/\.000$/, "", $3); print $1, $2, $3 }' | sort > "$work/ours"
  TZ=UTC git -C "$copy" log --date=format-local:'%Y-%m-%d %H:%M:%S' --format='%cd|%H %P' HEAD |
    awk -F'|' '{ n = split($2, w, " "); print w[1], n - 1, $1 }' | sort > "$work/theirs"
  if ! cmp -s "$work/ours" "$work/theirs"; then
    echo "ids, parent counts or times differ" >&2
    diff "$work/ours" "$work/theirs" | head -5 >&2
    exit 1
  fi
}

report() {
  local label=$1
  shift
  local pin=("$@")
  read -r ow oc < <(measure "${pin[@]}" "$lorvo" -r "$copy" -q 'SELECT count() FROM commits' -o csv)
  read -r gw gc < <(measure "${pin[@]}" git -C "$copy" rev-list --count HEAD)
  read -r lw lc < <(measure "${pin[@]}" "$lorvo" -r "$copy" -q 'SELECT commit_id, parents, datetime FROM commits' -o csv)
  read -r hw hc < <(measure "${pin[@]}" git -C "$copy" log --format='%H %P %ct' HEAD)
  printf '%-28s count: lorvo %6.2f s (cpu %6.2f)  git %6.2f s (cpu %6.2f)  wall ratio %5.2f\n' \
    "$label" "$ow" "$oc" "$gw" "$gc" "$(awk -v a="$ow" -v b="$gw" 'BEGIN { print (b > 0 ? a / b : 0) }')"
  printf '%-28s ids:   lorvo %6.2f s (cpu %6.2f)  git %6.2f s (cpu %6.2f)  wall ratio %5.2f\n' \
    "" "$lw" "$lc" "$hw" "$hc" "$(awk -v a="$lw" -v b="$hw" 'BEGIN { print (b > 0 ? a / b : 0) }')"
  read -r pw pc < <(measure "${pin[@]}" "$lorvo" -r "$copy" -o csv -q \
    "SELECT commit_id FROM diffs_changes WHERE path = '$quoted'")
  read -r qw qc < <(measure "${pin[@]}" git -C "$copy" log --format=%H -- "$path")
  read -r nw nc < <(measure "${pin[@]}" "$lorvo" -r "$copy" -o csv -q \
    "SELECT commit_id, insertions, removals FROM diffs_changes WHERE path = '$quoted'")
  read -r mw mc < <(measure "${pin[@]}" git -C "$copy" log --format=%H --numstat -- "$path")
  printf '%-28s file:  lorvo %6.2f s (cpu %6.2f)  git %6.2f s (cpu %6.2f)  wall ratio %5.2f\n' \
    "" "$pw" "$pc" "$qw" "$qc" "$(awk -v a="$pw" -v b="$qw" 'BEGIN { print (b > 0 ? a / b : 0) }')"
  printf '%-28s lines: lorvo %6.2f s (cpu %6.2f)  git %6.2f s (cpu %6.2f)  wall ratio %5.2f\n' \
    "" "$nw" "$nc" "$mw" "$mc" "$(awk -v a="$nw" -v b="$mw" 'BEGIN { print (b > 0 ? a / b : 0) }')"
}

# One file's history, with its line counts: the Bloom filters must change none of it.
file_rows() {
  "$lorvo" -r "$copy" -o csv -q "SELECT commit_id, mode, insertions, removals FROM diffs_changes WHERE path = '$quoted'"
}

echo "commits: $(git -C "$copy" rev-list --count HEAD), one file: $path, best of $runs"
check
file_rows > "$work/file-no-graph"
if [ -z "${GRAPH_ONLY:-}" ]; then
  report "no graph, all CPUs"
  report "no graph, 1 CPU" taskset -c 0
fi
git -C "$copy" commit-graph write --reachable --changed-paths 2> /dev/null
check
if ! file_rows | cmp -s - "$work/file-no-graph"; then
  echo "the file's history differs with the graph" >&2
  exit 1
fi
report "graph, all CPUs"
report "graph, 1 CPU" taskset -c 0
