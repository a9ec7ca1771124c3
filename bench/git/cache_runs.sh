#!/usr/bin/env bash
# The walk cache's first and second runs of the line-count questions, beside the
# same build without the cache and beside git, on each repository given: for
# each shape, the best of N runs of
#   off     LORVO_CACHE=off: no cache read or written,
#   first   into an empty cache (a new one each run),
#   second  again over the cache the last first run filled,
#   git     git log --numstat over the same history,
# in wall seconds and CPU seconds, and the ratios first/off, second/first and
# second/git. Runs at all CPUs and at one (taskset -c 0).
#
# usage: cache_runs.sh <lorvo-binary> <repository>...
#   RUNS=<n>: runs of each command, the best kept (default 3).
#   MODES="all 1": which of the two CPU settings to run (default both).
#   ONLY=<regular expression>: run only the shapes whose label matches.
set -euo pipefail

usage="usage: cache_runs.sh <lorvo-binary> <repository>..."
lorvo=$(realpath "${1:?$usage}")
shift
[ $# -gt 0 ] || { echo "$usage" >&2; exit 2; }
runs=${RUNS:-3}
here=$(cd "$(dirname "$0")" && pwd)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Never let the user's or the system's git configuration or cache in.
export HOME="$work" XDG_CONFIG_HOME="$work/.config" XDG_CACHE_HOME="$work/.cache" GIT_CONFIG_NOSYSTEM=1
unset LORVO_CACHE LORVO_CACHE_DIR

# "wall cpu": the best wall seconds of `runs` runs and that run's CPU seconds.
# `prepare`, when set, runs before each run (untimed).
best() {
  local best_wall="" best_cpu="" wall cpu rest
  for ((i = 0; i < runs; i++)); do
    if [ -n "${prepare:-}" ]; then eval "$prepare"; fi
    read -r wall cpu rest < <(python3 "$here/measure.py" "$work/out" "$@")
    if [ -z "$best_wall" ] || awk -v a="$wall" -v b="$best_wall" 'BEGIN { exit !(a < b) }'; then
      best_wall=$wall
      best_cpu=$cpu
    fi
  done
  echo "$best_wall $best_cpu"
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", (b > 0 ? a / b : 0) }'; }

shapes=(
  "sum of lines|SELECT sum(insertions), sum(removals) FROM diffs"
  "group by path|SELECT path, sum(insertions), sum(removals) FROM diffs_changes GROUP BY path"
  "top-10 files by churn|SELECT path, sum(insertions + removals) AS churn FROM diffs_changes GROUP BY path ORDER BY churn DESC LIMIT 10"
  "lines per author per year|SELECT author_name, year(datetime) AS y, sum(insertions), sum(removals) FROM diffs GROUP BY author_name, y"
)

for repo in "$@"; do
  echo "# $repo: $(git -C "$repo" rev-list --count HEAD) commits"
  for cpus in ${MODES:-all 1}; do
    pin=()
    [ "$cpus" = 1 ] && pin=(taskset -c 0)
    echo "== $cpus CPU(s), best of $runs, seconds (wall/CPU)"
    read -r git_wall git_cpu < <(prepare="" best "${pin[@]}" git -C "$repo" log --numstat --format=%H)
    printf '%-27s %15s %15s %15s %15s %9s %9s %9s %9s\n' shape off first second "git log" first/off second/1st \
      second/git "store MiB"
    for shape in "${shapes[@]}"; do
      label=${shape%%|*}
      query=${shape#*|}
      if [ -n "${ONLY:-}" ] && ! [[ "$label" =~ $ONLY ]]; then continue; fi
      read -r o_wall o_cpu < <(prepare="" best env LORVO_CACHE=off "${pin[@]}" "$lorvo" -r "$repo" -o csv -q "$query")
      read -r f_wall f_cpu < <(prepare='rm -rf "$work/.cache"' best "${pin[@]}" "$lorvo" -r "$repo" -o csv -q "$query")
      # The cache of the last first run stays for the second runs.
      read -r s_wall s_cpu < <(prepare="" best "${pin[@]}" "$lorvo" -r "$repo" -o csv -q "$query")
      store=$(du -sm "$work/.cache" | cut -f1)
      printf '%-27s %7s/%7s %7s/%7s %7s/%7s %7s/%7s %9s %9s %9s %9s\n' "$label" "$o_wall" "$o_cpu" "$f_wall" \
        "$f_cpu" "$s_wall" "$s_cpu" "$git_wall" "$git_cpu" "$(ratio "$f_wall" "$o_wall")" \
        "$(ratio "$s_wall" "$f_wall")" "$(ratio "$s_wall" "$git_wall")" "$store"
      rm -rf "$work/.cache"
    done
  done
done
