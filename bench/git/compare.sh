#!/usr/bin/env bash
# Times lorvo against git on the benchmark repository, side by side, and prints
# each ratio (ours / git) together with lorvo's peak memory against the size of
# the text it printed.
#
# usage: compare.sh <repository> [lorvo-binary] [runs] [walk_bench-binary]
#   Generate the repository first with generate_repo.sh. Each command runs
#   `runs` times (default 3); the best wall-clock time and the largest peak
#   memory are kept. Output goes to a file, so both sides pay for writing it.
#   When the lorvo binary cannot run queries, only the git layer is timed
#   (walk_bench). ONLY=<regular expression> runs only the matching pairs.
set -euo pipefail

repo=${1:?usage: compare.sh <repository> [lorvo-binary] [runs] [walk_bench-binary]}
here=$(cd "$(dirname "$0")" && pwd)
lorvo=${2:-$here/../../build-perf/lorvo}
runs=${3:-3}
walk_bench=${4:-$here/../../build-perf/bench/walk_bench}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Never let the user's or the system's git configuration in.
export HOME="$work" XDG_CONFIG_HOME="$work/.config" GIT_CONFIG_NOSYSTEM=1
# Each run pays the diff walk, as the first question of a session does.
export LORVO_CACHE=off

# "wall cpu rss anon bytes" of one command: best wall-clock and CPU seconds and
# largest peaks over the runs, and the size of what it printed (measure.py).
measure() {
  local best_wall="" best_cpu="" rss=0 anon=0 wall cpu r a bytes
  for ((i = 0; i < runs; i++)); do
    read -r wall cpu r a bytes < <(python3 "$here/measure.py" "$work/out" "$@")
    if [ -z "$best_wall" ] || awk -v a="$wall" -v b="$best_wall" 'BEGIN { exit !(a < b) }'; then best_wall=$wall; fi
    if [ -z "$best_cpu" ] || awk -v a="$cpu" -v b="$best_cpu" 'BEGIN { exit !(a < b) }'; then best_cpu=$cpu; fi
    if [ "$r" -gt "$rss" ]; then rss=$r; fi
    if [ "$a" -gt "$anon" ]; then anon=$a; fi
  done
  echo "$best_wall $best_cpu $rss $anon $bytes"
}

# label, ours and git (each "wall cpu rss anon bytes"). Prints the wall-clock
# and CPU ratios (ours / git; CPU time is steadier on a busy machine), both
# peaks in MiB, the result's size and ours peaks over the result's size.
row() {
  local label=$1
  awk -v l="$label" -v o="$2" -v g="$3" 'BEGIN {
    split(o, a, " "); split(g, b, " ")
    printf "%-40s ours %6.2f s (cpu %6.2f)  git %6.2f s (cpu %6.2f)  ratio %5.2f (cpu %5.2f)\n",
           l, a[1], a[2], b[1], b[2], (b[1] > 0 ? a[1] / b[1] : 0), (b[2] > 0 ? a[2] / b[2] : 0)
    printf "%-40s peak rss %6.1f MiB (git %6.1f), anon %6.1f MiB (git %6.1f); result %6.1f MiB; rss/result %6.2f, anon/result %6.2f\n",
           "", a[3] / 1024, b[3] / 1024, a[4] / 1024, b[4] / 1024, a[5] / 1048576,
           (a[5] > 0 ? a[3] * 1024 / a[5] : 0), (a[5] > 0 ? a[4] * 1024 / a[5] : 0) }'
}

q() { measure "$lorvo" -r "$repo" -o csv -q "$1"; }
# ONLY=<regular expression> keeps the pairs whose label matches.
want() { [ -z "${ONLY:-}" ] || [[ "$1" =~ $ONLY ]]; }

if [ -x "$lorvo" ] && "$lorvo" -r "$repo" -q "SELECT COUNT(commit_id) FROM commits" > /dev/null 2>&1; then
  echo "repository: $repo ($(git -C "$repo" rev-list --count HEAD) commits," \
       "$(git -C "$repo" ls-files | wc -l) files, $(git -C "$repo" for-each-ref | wc -l) refs); best of $runs runs"

  # Every column of the commits table: id, title, message, author and committer
  # names and e-mails, time, parents.
  want "SELECT * FROM commits" && row "SELECT * FROM commits" "$(q 'SELECT * FROM commits')" \
      "$(measure git -C "$repo" log --format='%H,%s,%B,%an,%ae,%cn,%ce,%ct,%P')"

  want "SELECT COUNT(commit_id) FROM commits" && row "SELECT COUNT(commit_id) FROM commits" "$(q 'SELECT COUNT(commit_id) FROM commits')" \
      "$(measure git -C "$repo" rev-list --count HEAD)"

  # Per commit: id, author, time and the changes against the first parent with
  # rename detection and line counts. SELECT * also keeps every change's
  # contents for the diff_changes column.
  git_numstat=(git -C "$repo" log --numstat -M --diff-merges=first-parent --format='%H,%an,%ae,%ct')
  want "SELECT * FROM diffs" && row "SELECT * FROM diffs" "$(q 'SELECT * FROM diffs')" "$(measure "${git_numstat[@]}")"
  want "SELECT <all but diff_changes> FROM diffs" && row "SELECT <all but diff_changes> FROM diffs" \
      "$(q 'SELECT commit_id, author_name, author_email, insertions, removals, files_changed, datetime, repo FROM diffs')" \
      "$(measure "${git_numstat[@]}")"
  want "SELECT * FROM diffs_changes" && row "SELECT * FROM diffs_changes" "$(q 'SELECT * FROM diffs_changes')" "$(measure "${git_numstat[@]}")"

  # Every branch with its commit count: one rev-list per branch on git's side.
  branches_git() {
    git -C "$repo" for-each-ref --format='%(refname:short),%(committerdate:unix)' refs/heads refs/remotes
    git -C "$repo" for-each-ref --format='%(refname)' refs/heads refs/remotes |
      while read -r ref; do git -C "$repo" rev-list --count "$ref"; done
  }
  export -f branches_git
  export repo
  want "SELECT * FROM branches" && row "SELECT * FROM branches" "$(q 'SELECT * FROM branches')" "$(measure bash -c branches_git)"
else
  echo "lorvo cannot run queries ($lorvo); timing the git layer only"
fi

if [ -x "$walk_bench" ]; then
  "$walk_bench" "$repo"
else
  echo "walk_bench not built: cmake -S . -B build-perf -G Ninja -DCMAKE_BUILD_TYPE=Release -DLORVO_BENCHMARKS=ON" \
       "&& cmake --build build-perf --target lorvo walk_bench"
fi
