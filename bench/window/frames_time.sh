#!/usr/bin/env bash
# The cost of a running total: the best wall-clock and CPU time of a query over a
# history with and without a window, and their ratio. The window sorts the rows by
# time and sums them once over; the read of the rows is the same in both.
#
# usage: frames_time.sh <repository> [lorvo-binary] [runs] [table]
#   runs: how often each query runs (default 3), the best time kept
#   table: diffs (default; the diff walk dominates) or commits (the window dominates)
set -euo pipefail

repo=${1:?usage: frames_time.sh <repository> [lorvo-binary] [runs] [table]}
lorvo=$(realpath "${2:-build/release/lorvo}")
runs=${3:-3}
table=${4:-diffs}
here=$(cd "$(dirname "$0")" && pwd)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME="$work" XDG_CONFIG_HOME="$work/.config" GIT_CONFIG_NOSYSTEM=1
# Each run pays the diff walk, as the first question of a session does.
export LORVO_CACHE=off

case $table in
  diffs) value=insertions ;;
  commits) value=parents_count ;;
  *) echo "table: diffs or commits" >&2; exit 1 ;;
esac
plain="SELECT commit_id, datetime, $value FROM $table"
window="SELECT commit_id, datetime, $value, sum($value) OVER (ORDER BY datetime) AS total FROM $table"

best() {
  local query=$1 best_wall="" best_cpu=""
  for ((i = 0; i < runs; i++)); do
    read -r wall cpu _ < <(python3 "$here/../git/measure.py" "$work/out.csv" "$lorvo" -r "$repo" -o csv -q "$query")
    if [[ -z $best_wall ]] || (( $(echo "$wall < $best_wall" | bc -l) )); then best_wall=$wall; fi
    if [[ -z $best_cpu ]] || (( $(echo "$cpu < $best_cpu" | bc -l) )); then best_cpu=$cpu; fi
  done
  echo "$best_wall $best_cpu"
}

read -r plain_wall plain_cpu < <(best "$plain")
read -r window_wall window_cpu < <(best "$window")
printf 'without window: wall %s s, cpu %s s\n' "$plain_wall" "$plain_cpu"
printf 'running total:  wall %s s, cpu %s s\n' "$window_wall" "$window_cpu"
printf 'ratio: wall %.2f, cpu %.2f\n' "$(echo "$window_wall / $plain_wall" | bc -l)" "$(echo "$window_cpu / $plain_cpu" | bc -l)"
