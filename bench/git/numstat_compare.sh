#!/usr/bin/env bash
# Compares the line counts lorvo gives every change of every commit with those
# of `git log --numstat`, and prints how many commits differ and which.
#
# usage: numstat_compare.sh <repository> [algorithm]
#   algorithm: diff.algorithm for both sides (myers, default, minimal,
#              patience, histogram); unset when not given.
#   LORVO=<binary>: the lorvo to run (default: build/release/lorvo of this tree).
#   SHOW=<n>: print the changes of the first n differing commits (default 20).
#
# Both sides run without a rename limit and ignore a carriage return before a
# line feed, as the diff tables do. Root commits are left out (the tables have
# no row for them), and so are changes counted 0/0 on a side: git prints binary
# files as "-" and mode changes as 0 0, where lorvo has 0/0 for both. What
# remains is compared as a multiset of (insertions, removals) per commit, so a
# rename shown differently on the two sides does not count as a difference.
set -euo pipefail

repo=${1:?usage: numstat_compare.sh <repository> [algorithm]}
algorithm=${2:-}
here=$(cd "$(dirname "$0")" && pwd)
lorvo=${LORVO:-$here/../../build/release/lorvo}
show=${SHOW:-20}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Only this configuration: never the user's, the system's or the repository's own
# settings for renames and the algorithm.
export HOME="$work" XDG_CONFIG_HOME="$work/.config" GIT_CONFIG_NOSYSTEM=1
# Each run pays the diff walk, as the first question of a session does.
export LORVO_CACHE=off
git config --global diff.renameLimit 0
if [ -n "$algorithm" ]; then git config --global diff.algorithm "$algorithm"; fi

# "commit insertions removals<TAB>path", one line per counted change.
git -C "$repo" log -M --numstat --diff-merges=first-parent --ignore-cr-at-eol --format='C %H %P' |
  awk -F'\t' '
    /^C / { split($0, f, " "); commit = f[2]; counted = (f[3] != ""); if (counted) print commit > "/dev/stderr"; next }
    NF >= 3 && counted && $1 != "-" && ($1 != 0 || $2 != 0) {
      path = $3; for (i = 4; i <= NF; i++) path = path "\t" $i
      print commit " " $1 " " $2 "\t" path
    }' > "$work/git.txt" 2> "$work/commits.txt"

"$lorvo" -r "$repo" -o csv -q "SELECT commit_id, insertions, removals, path FROM diffs_changes" |
  awk -F, '
    NR == 1 || NF < 4 { next }
    $2 != 0 || $3 != 0 {
      path = $4; for (i = 5; i <= NF; i++) path = path "," $i
      print $1 " " $2 " " $3 "\t" path
    }' > "$work/lorvo.txt"

cut -f1 "$work/git.txt" | LC_ALL=C sort > "$work/git.counts"
cut -f1 "$work/lorvo.txt" | LC_ALL=C sort > "$work/lorvo.counts"
LC_ALL=C comm -3 "$work/git.counts" "$work/lorvo.counts" | awk 'NF { print $1 }' | LC_ALL=C sort -u > "$work/differ.txt"

compared=$(wc -l < "$work/commits.txt")
differ=$(wc -l < "$work/differ.txt")
awk -v d="$differ" -v c="$compared" -v a="${algorithm:-unset}" -v r="$repo" 'BEGIN {
  printf "%s, diff.algorithm %s: %d of %d commits with a parent differ (%.3f%%)\n", r, a, d, c, (c ? 100 * d / c : 0) }'

# Differing commits in history order, with the changes on which the sides disagree.
awk 'NR == FNR { differ[$1] = 1; next } $1 in differ' "$work/differ.txt" "$work/commits.txt" > "$work/ordered.txt"
n=0
while read -r commit; do
  echo "$commit"
  if [ "$n" -lt "$show" ]; then
    grep "^$commit " "$work/git.txt" > "$work/one.git" || true
    grep "^$commit " "$work/lorvo.txt" > "$work/one.lorvo" || true
    LC_ALL=C comm -23 <(cut -f1 "$work/one.git" | LC_ALL=C sort) <(cut -f1 "$work/one.lorvo" | LC_ALL=C sort) |
      while read -r c i r; do grep -m1 "^$c $i $r	" "$work/one.git" | awk -F'\t' '{ split($1, f, " "); printf "  git   %6s %6s  %s\n", f[2], f[3], $2 }'; done
    LC_ALL=C comm -13 <(cut -f1 "$work/one.git" | LC_ALL=C sort) <(cut -f1 "$work/one.lorvo" | LC_ALL=C sort) |
      while read -r c i r; do grep -m1 "^$c $i $r	" "$work/one.lorvo" | awk -F'\t' '{ split($1, f, " "); printf "  lorvo %6s %6s  %s\n", f[2], f[3], $2 }'; done
  fi
  n=$((n + 1))
done < "$work/ordered.txt"
