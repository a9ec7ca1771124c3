#!/usr/bin/env bash
# Times two builds of lorvo on the whole diff walk of one repository, runs of A
# and B taking turns so that a machine whose speed drifts moves both alike, and
# prints for each query the best wall-clock and CPU seconds of each and the
# ratios A / B. Output goes to /dev/null (CSV).
#
# usage: diff_walk_ab.sh <lorvo-A> <lorvo-B> <repository> [runs]
#   runs: turns of A then B (default 3); the best of each is kept.
#   CPUS=<list>: run both on those CPUs only (taskset -c), e.g. CPUS=0.
set -euo pipefail

a=${1:?usage: diff_walk_ab.sh <lorvo-A> <lorvo-B> <repository> [runs]}
b=${2:?usage: diff_walk_ab.sh <lorvo-A> <lorvo-B> <repository> [runs]}
repo=${3:?usage: diff_walk_ab.sh <lorvo-A> <lorvo-B> <repository> [runs]}
runs=${4:-3}
a=$(realpath "$a")
b=$(realpath "$b")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Never let the user's or the system's git configuration in.
export HOME="$work" XDG_CONFIG_HOME="$work/.config" GIT_CONFIG_NOSYSTEM=1
# Each run pays the diff walk, as the first question of a session does.
export LORVO_CACHE=off

pin=()
if [ -n "${CPUS:-}" ]; then pin=(taskset -c "$CPUS"); fi

queries=(
  "SELECT * FROM diffs"
  "SELECT * FROM diffs_changes"
  "SELECT commit_id, insertions, removals, files_changed FROM diffs"
)

# Prints "wall cpu" seconds of one run.
one_run() {
  local binary=$1 query=$2
  /usr/bin/time -f "%e %U %S" -o "$work/time" "${pin[@]}" "$binary" -r "$repo" -o csv -q "$query" > /dev/null
  awk '{ printf "%s %.2f\n", $1, $2 + $3 }' "$work/time"
}

best() { sort -n | head -1; }

printf '%-66s %8s %8s %7s %8s %8s %7s\n' query "A wall" "B wall" "A/B" "A cpu" "B cpu" "A/B"
for query in "${queries[@]}"; do
  : > "$work/a"
  : > "$work/b"
  for ((i = 0; i < runs; i++)); do
    one_run "$a" "$query" >> "$work/a"
    one_run "$b" "$query" >> "$work/b"
  done
  aw=$(cut -d' ' -f1 "$work/a" | best); bw=$(cut -d' ' -f1 "$work/b" | best)
  ac=$(cut -d' ' -f2 "$work/a" | best); bc=$(cut -d' ' -f2 "$work/b" | best)
  printf '%-66s %8s %8s %7.3f %8s %8s %7.3f\n' "$query" "$aw" "$bw" "$(echo "$aw / $bw" | bc -l)" \
    "$ac" "$bc" "$(echo "$ac / $bc" | bc -l)"
done
