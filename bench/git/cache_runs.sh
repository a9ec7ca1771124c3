#!/usr/bin/env bash
# The walk cache's first and second runs of the line-count questions, beside a
# build without it and beside git: for each shape, the best of N runs of
#   before  the other build, every run into an empty cache (or without one, for
#           a build that has none): today's first run,
#   first   this build into an empty cache (a new one each run),
#   second  this build again over the cache the first run filled,
#   git     git log --numstat over the same history,
# in wall seconds and CPU seconds, and the ratios first/before and second/first.
# Runs at all CPUs and at one (taskset -c 0).
#
# usage: cache_runs.sh <repository> <lorvo-before> <lorvo-with-cache> [runs]
#   MODES="all 1": which of the two CPU settings to run (default both).
#   ONLY=<regular expression>: run only the shapes whose label matches.
set -euo pipefail

repo=${1:?usage: cache_runs.sh <repository> <lorvo-before> <lorvo-with-cache> [runs]}
before=$(realpath "${2:?usage: cache_runs.sh <repository> <lorvo-before> <lorvo-with-cache> [runs]}")
after=$(realpath "${3:?usage: cache_runs.sh <repository> <lorvo-before> <lorvo-with-cache> [runs]}")
runs=${4:-3}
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

for cpus in ${MODES:-all 1}; do
  pin=()
  [ "$cpus" = 1 ] && pin=(taskset -c 0)
  echo "== $cpus CPU(s), best of $runs, seconds (wall / CPU)"
  read -r git_wall git_cpu < <(prepare="" best "${pin[@]}" git -C "$repo" log --numstat --format=%H)
  printf '%-27s %15s %15s %15s %15s %8s %8s %9s %8s\n' shape before first second "git log" first/bef second/1st second/git "store MiB"
  for shape in "${shapes[@]}"; do
    label=${shape%%|*}
    query=${shape#*|}
    if [ -n "${ONLY:-}" ] && ! [[ "$label" =~ $ONLY ]]; then continue; fi
    read -r b_wall b_cpu < <(prepare='rm -rf "$work/.cache"' best "${pin[@]}" "$before" -r "$repo" -o csv -q "$query")
    read -r f_wall f_cpu < <(prepare='rm -rf "$work/.cache"' best "${pin[@]}" "$after" -r "$repo" -o csv -q "$query")
    # The cache of the last first run stays for the second runs.
    read -r s_wall s_cpu < <(prepare="" best "${pin[@]}" "$after" -r "$repo" -o csv -q "$query")
    store=$(du -sm "$work/.cache" | cut -f1)
    printf '%-27s %7s/%7s %7s/%7s %7s/%7s %7s/%7s %8s %8s %9s %8s\n' "$label" "$b_wall" "$b_cpu" "$f_wall" "$f_cpu" \
      "$s_wall" "$s_cpu" "$git_wall" "$git_cpu" "$(ratio "$f_wall" "$b_wall")" "$(ratio "$s_wall" "$f_wall")" \
      "$(ratio "$s_wall" "$git_wall")" "$store"
    rm -rf "$work/.cache"
  done
done
