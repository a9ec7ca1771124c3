#!/usr/bin/env bash
# The commit walk's count against git's, on each repository given: the rows of
# `SELECT count() FROM commits` and of `SELECT count() FROM diffs` (the diff
# walk's own walk of the same history) against `git rev-list --count HEAD`, read
# from the objects and again through a commit-graph with Bloom filters. Each
# repository is copied first (a bare clone: the original is never touched) and
# the graph is written into the copy. Exits 1 when any count differs.
#
# usage: walk_counts.sh <lorvo-binary> <repository>...
set -euo pipefail

lorvo=$(realpath "${1:?usage: walk_counts.sh <lorvo-binary> <repository>...}")
shift
[ $# -gt 0 ] || { echo "usage: walk_counts.sh <lorvo-binary> <repository>..." >&2; exit 2; }
# Counted from the history, never from the cache of diffs.
export LORVO_CACHE=off

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME="$work" XDG_CONFIG_HOME="$work/.config" GIT_CONFIG_NOSYSTEM=1

status=0
# Prints one line per table and remembers a difference.
compare() {
  local label=$1 copy=$2 theirs ours table
  theirs=$(git -C "$copy" rev-list --count HEAD)
  for table in commits diffs; do
    ours=$("$lorvo" -r "$copy" -o csv -q "SELECT count() FROM $table" | sed -n 2p)
    if [ "$ours" = "$theirs" ]; then
      printf '%-40s %-8s %-12s %8s = git %s\n' "$label" "$table" "same" "$ours" "$theirs"
    else
      printf '%-40s %-8s %-12s %8s , git %s\n' "$label" "$table" "DIFFERS" "$ours" "$theirs"
      status=1
    fi
  done
}

n=0
for repo in "$@"; do
  n=$((n + 1))
  copy="$work/copy-$n.git"
  git clone -q --bare --no-local "$repo" "$copy"
  rm -f "$copy/objects/info/commit-graph"
  rm -rf "$copy/objects/info/commit-graphs"
  name=$(basename "$(dirname "$(realpath "$repo")")")/$(basename "$repo")
  compare "$name, no graph" "$copy"
  git -C "$copy" commit-graph write --reachable --changed-paths 2> /dev/null
  compare "$name, graph" "$copy"
  rm -rf "$copy"
done
exit $status
