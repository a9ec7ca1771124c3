#!/usr/bin/env bash
# Runs each query next to the git command that computes the same thing, in one
# run, and prints the best wall-clock time and the peak resident memory of both
# and the ratios lorvo / git. Output goes to /dev/null on both sides (lorvo
# prints CSV).
#
# usage: side_by_side.sh <lorvo-binary> <repository> [runs]
#   runs: how often each command runs (default 3); the best time and the
#         largest peak are kept.
#   CPUS=<n>: run both sides on the first n CPUs only (taskset), to see how the
#         times move with the cores a process may use.
#   ONLY=<regular expression>: run only the pairs whose label matches.
#   SHAPE=0: skip the summary of the repository (object count, pack size,
#         deepest delta chain), which reads the whole pack once.
set -euo pipefail

lorvo=${1:?usage: side_by_side.sh <lorvo-binary> <repository> [runs]}
repo=${2:?usage: side_by_side.sh <lorvo-binary> <repository> [runs]}
runs=${3:-3}
here=$(cd "$(dirname "$0")" && pwd)
lorvo=$(realpath "$lorvo")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Never let the user's or the system's git configuration in.
export HOME="$work" XDG_CONFIG_HOME="$work/.config" GIT_CONFIG_NOSYSTEM=1
# Each run pays the diff walk, as the first question of a session does.
export LORVO_CACHE=off

pin=()
if [ -n "${CPUS:-}" ]; then
  pin=(taskset -c "0-$((CPUS - 1))")
fi

# "wall rss" of one command: the best wall-clock seconds and the largest peak
# resident KiB over the runs.
measure() {
  local best="" peak=0 wall cpu rss anon bytes
  for ((i = 0; i < runs; i++)); do
    read -r wall cpu rss anon bytes < <(python3 "$here/measure.py" /dev/null "${pin[@]}" "$@")
    if [ -z "$best" ] || awk -v a="$wall" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$wall; fi
    if [ "$rss" -gt "$peak" ]; then peak=$rss; fi
  done
  echo "$best $peak"
}

want() { [ -z "${ONLY:-}" ] || [[ "$1" =~ $ONLY ]]; }

printf '%-62s %9s %9s %6s %10s %10s %6s\n' "query" "lorvo s" "git s" "ratio" "lorvo MiB" "git MiB" "ratio"
# label, lorvo query, then the git command (none: time only).
pair() {
  local label=$1 query=$2
  shift 2
  want "$label" || return 0
  local ow orss gw grss
  read -r ow orss < <(measure "$lorvo" -r "$repo" -o csv -q "$query")
  if [ $# -gt 0 ]; then
    read -r gw grss < <(measure "$@")
    awk -v l="$label" -v ow="$ow" -v orss="$orss" -v gw="$gw" -v grss="$grss" 'BEGIN {
      printf "%-62s %9.2f %9.2f %6.2f %10.1f %10.1f %6.2f\n", l, ow, gw, (gw > 0 ? ow / gw : 0),
             orss / 1024, grss / 1024, (grss > 0 ? orss / grss : 0) }'
  else
    awk -v l="$label" -v ow="$ow" -v orss="$orss" 'BEGIN {
      printf "%-62s %9.2f %9s %6s %10.1f %10s %6s\n", l, ow, "-", "-", orss / 1024, "-", "-" }'
  fi
}

numstat=(git -C "$repo" log -M --numstat --diff-merges=first-parent --format=%H)
pair "SELECT commit_id, insertions, removals, files_changed FROM diffs" \
     "SELECT commit_id, insertions, removals, files_changed FROM diffs" "${numstat[@]}"
pair "SELECT * FROM diffs_changes" "SELECT * FROM diffs_changes" "${numstat[@]}"
pair "SELECT * FROM diffs LIMIT 10" "SELECT * FROM diffs LIMIT 10"
# How soon the first rows come: a handful of commits, or a thousand and a few.
pair "SELECT path, insertions FROM diffs_changes LIMIT 10" "SELECT path, insertions FROM diffs_changes LIMIT 10"
pair "SELECT commit_id, insertions FROM diffs OFFSET 1000 LIMIT 10" \
     "SELECT commit_id, insertions FROM diffs OFFSET 1000 LIMIT 10"
# Every column of the commits table: id, title, message, author and committer
# names and e-mails, time, parents.
pair "SELECT * FROM commits" "SELECT * FROM commits" \
     git -C "$repo" log --format='%H,%s,%B,%an,%ae,%cn,%ce,%ct,%P'
pair "SELECT count(commit_id) FROM commits" "SELECT count(commit_id) FROM commits" \
     git -C "$repo" rev-list --count HEAD
# A year of history: the diff walk skips the commits outside it before diffing them.
pair "lines removed per author in 2023 (diffs)" \
     "SELECT author_name, sum(removals) FROM diffs WHERE datetime >= '2023-01-01 00:00:00' AND datetime < '2024-01-01 00:00:00' GROUP BY author_name" \
     git -C "$repo" log --since=2023-01-01 --until=2024-01-01 --numstat

echo
echo "repository: $repo; best of $runs runs${CPUS:+ on $CPUS CPUs}; $(nproc) CPUs available, load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "commits: $(git -C "$repo" rev-list --count HEAD) on HEAD, $(git -C "$repo" rev-list --count --all) in all;" \
     "files at HEAD: $(git -C "$repo" ls-files | wc -l)"
packs=("$repo"/.git/objects/pack/*.pack)
[ -e "${packs[0]}" ] || packs=("$repo"/objects/pack/*.pack)
if [ -e "${packs[0]}" ]; then
  echo "packs: ${#packs[@]}, $(du -cb "${packs[@]}" | tail -1 | awk '{ printf "%.1f MiB", $1 / 1048576 }')"
  if [ "${SHAPE:-1}" != 0 ]; then
    for pack in "${packs[@]}"; do
      git -C "$repo" verify-pack -s "${pack%.pack}.idx" |
        awk '/^non delta/ { whole += $3 } /^chain length/ { deepest = $4 + 0; deltas += $5 }
             END { printf "objects: %d whole, %d deltas; deepest delta chain %d\n", whole, deltas, deepest }'
    done
  fi
fi
