#!/usr/bin/env bash
# The commits of each release: checks that lorvo's count of a range equals
# `git rev-list --count A..B` for every pair of consecutive release tags
# (PAIRS=all: every pair A older than B), then times a few ranges side by side
# with git, best of `runs`.
#
# usage: release_ranges.sh <lorvo-binary> <repository> [runs]
#   TAGS=<glob>: the release tags (default v2.*.0, git's own releases).
#   GRAPH=1: run everything on a shared clone of the repository that has a
#            commit-graph file (the repository itself is left as it is).
#   CPUS=<n>: run both sides on the first n CPUs only (taskset).
#   CHECK=0 / TIME=0: skip the check / the timings.
set -euo pipefail

lorvo=${1:?usage: release_ranges.sh <lorvo-binary> <repository> [runs]}
repo=${2:?usage: release_ranges.sh <lorvo-binary> <repository> [runs]}
runs=${3:-3}
here=$(cd "$(dirname "$0")" && pwd)
lorvo=$(realpath "$lorvo")
tags_glob=${TAGS:-v2.*.0}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME="$work" XDG_CONFIG_HOME="$work/.config" GIT_CONFIG_NOSYSTEM=1
export LORVO_CACHE=off

if [ "${GRAPH:-0}" = 1 ]; then
  git clone -q --bare --shared "$repo" "$work/graph.git"
  git -C "$work/graph.git" commit-graph write --reachable
  repo="$work/graph.git"
fi

pin=()
if [ -n "${CPUS:-}" ]; then pin=(taskset -c "0-$((CPUS - 1))"); fi

mapfile -t tags < <(git -C "$repo" tag -l "$tags_glob" | sort -V)
range_query() {
  echo "SELECT count(*) FROM commits WHERE is_ancestor(commit_id, '$2') AND NOT is_ancestor(commit_id, '$1')"
}

if [ "${CHECK:-1}" = 1 ]; then
  pairs=()
  for ((i = 0; i + 1 < ${#tags[@]}; i++)); do
    if [ "${PAIRS:-}" = all ]; then
      for ((j = i + 1; j < ${#tags[@]}; j++)); do pairs+=("${tags[i]} ${tags[j]}"); done
    else
      pairs+=("${tags[i]} ${tags[i + 1]}")
    fi
  done
  failed=0
  for pair in "${pairs[@]}"; do
    read -r old new <<<"$pair"
    ours=$("$lorvo" -r "$repo" -o csv -q "$(range_query "$old" "$new")" | sed -n 2p)
    theirs=$(git -C "$repo" rev-list --count "$old..$new")
    if [ "$ours" != "$theirs" ]; then
      echo "MISMATCH $old..$new: lorvo $ours, git $theirs"
      failed=1
    fi
  done
  echo "checked ${#pairs[@]} ranges of ${#tags[@]} tags: $([ $failed = 0 ] && echo all equal || echo differences)"
  [ $failed = 0 ] || exit 1
fi

[ "${TIME:-1}" = 1 ] || exit 0
best() {
  local best=""
  for ((k = 0; k < runs; k++)); do
    read -r wall _ < <(python3 "$here/measure.py" /dev/null "${pin[@]}" "$@")
    if [ -z "$best" ] || awk -v a="$wall" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$wall; fi
  done
  echo "$best"
}
printf '%-28s %9s %9s %6s\n' "range" "lorvo s" "git s" "ratio"
n=${#tags[@]}
for pair in "${tags[n - 2]} ${tags[n - 1]}" "${tags[n / 2]} ${tags[n / 2 + 1]}" "${tags[0]} ${tags[1]}" \
            "${tags[0]} ${tags[n - 1]}"; do
  read -r old new <<<"$pair"
  ow=$(best "$lorvo" -r "$repo" -o csv -q "$(range_query "$old" "$new")")
  gw=$(best git -C "$repo" rev-list --count "$old..$new")
  awk -v l="$old..$new" -v o="$ow" -v g="$gw" 'BEGIN { printf "%-28s %9.3f %9.3f %6.2f\n", l, o, g, o / g }'
done
