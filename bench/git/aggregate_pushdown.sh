#!/usr/bin/env bash
# Grouped and aggregated queries whose WHERE names commits: the conditions on
# commit_id go down to the diff walk with GROUP BY as without it. For each case it
# prints, at one CPU and at all CPUs, the best wall-clock time of
#   - the grouped query as written (conditions handed down),
#   - the same WHERE without GROUP BY (the rows the grouping reads),
#   - the grouped query with commit_id wrapped in a call, which nothing hands down,
# and the ratios grouped / ungrouped and handed down / not. It first checks that
# the grouped query prints byte for byte what its unpushed form prints.
#
# usage: aggregate_pushdown.sh <lorvo-binary> <repository> [runs]
#   runs: how often each query runs (default 3); the best time is kept.
set -euo pipefail

lorvo=${1:?usage: aggregate_pushdown.sh <lorvo-binary> <repository> [runs]}
repo=${2:?usage: aggregate_pushdown.sh <lorvo-binary> <repository> [runs]}
runs=${3:-3}
here=$(cd "$(dirname "$0")" && pwd)
lorvo=$(realpath "$lorvo")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME="$work" XDG_CONFIG_HOME="$work/.config" GIT_CONFIG_NOSYSTEM=1
# Each run pays the diff walk, as the first question of a session does.
export LORVO_CACHE=off

# One commit with a parent from the middle of the history, and 300 commits spread
# over all of it, so that the walk must reach its end either way.
total=$(git -C "$repo" rev-list --count --first-parent HEAD)
one=$(git -C "$repo" rev-list --first-parent --no-merges --skip=$((total / 2)) -n 1 HEAD)
step=$((total / 300 > 0 ? total / 300 : 1))
ids=$(git -C "$repo" rev-list --first-parent --no-merges HEAD | awk -v s="$step" 'NR % s == 1' | head -300 |
      sed "s/.*/'&'/" | paste -sd, -)

# label, grouped query, the same WHERE without the grouping; {id} marks the column
# the WHERE reads, plain in the query as written and wrapped in the unpushed form.
cases=(
  "one commit by author"
  "SELECT author_name, sum(insertions) AS s, count() AS n FROM diffs WHERE {id} = '$one' GROUP BY author_name"
  "SELECT author_name, insertions FROM diffs WHERE {id} = '$one'"
  "300 commits by mode"
  "SELECT mode, count() AS n FROM diffs_changes WHERE ({id} IN ($ids)) GROUP BY mode"
  "SELECT mode FROM diffs_changes WHERE ({id} IN ($ids))"
)

plain() { printf '%s' "${1//\{id\}/commit_id}"; }
wrapped() { printf '%s' "${1//\{id\}/concat(commit_id, \'\')}"; }

# The best wall-clock seconds of `runs` runs of the query on the CPUs `pin` names.
best() {
  python3 "$here/measure.py" --runs "$runs" /dev/null taskset -c "$1" "$lorvo" -r "$repo" -o csv -q "$2" | cut -d' ' -f1
}

status=0
for ((c = 0; c < ${#cases[@]}; c += 3)); do
  "$lorvo" -r "$repo" -o csv -q "$(plain "${cases[c + 1]}")" > "$work/pushed.csv"
  "$lorvo" -r "$repo" -o csv -q "$(wrapped "${cases[c + 1]}")" > "$work/unpushed.csv"
  if cmp -s "$work/pushed.csv" "$work/unpushed.csv"; then
    echo "${cases[c]}: outputs identical ($(wc -l < "$work/pushed.csv") lines)"
  else
    echo "${cases[c]}: OUTPUTS DIFFER"
    status=1
  fi
done
echo

all=$(($(nproc) - 1))
printf '%-22s %5s %10s %10s %8s %10s %8s\n' "case" "CPUs" "grouped s" "rows s" "ratio" "unpushed s" "ratio"
for ((c = 0; c < ${#cases[@]}; c += 3)); do
  for pin in 0 "0-$all"; do
    grouped=$(best "$pin" "$(plain "${cases[c + 1]}")")
    rows=$(best "$pin" "$(plain "${cases[c + 2]}")")
    unpushed=$(best "$pin" "$(wrapped "${cases[c + 1]}")")
    awk -v l="${cases[c]}" -v p="$( [ "$pin" = 0 ] && echo 1 || echo $((all + 1)) )" -v g="$grouped" -v r="$rows" \
        -v u="$unpushed" 'BEGIN { printf "%-22s %5s %10.2f %10.2f %8.2f %10.2f %8.2f\n", l, p, g, r, g / r, u, g / u }'
  done
done
echo
echo "repository: $repo; best of $runs runs; $(nproc) CPUs, load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "ratio: grouped / the same rows without GROUP BY, then grouped / grouped with nothing handed down"
exit "$status"
