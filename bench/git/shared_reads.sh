#!/usr/bin/env bash
# A query that reads a table twice (a scalar subquery over the table it reads) against
# the same query without the subquery, which reads it once. Prints, at all CPUs and at
# one CPU (taskset -c 0), the best wall time of each over N runs, taken in turns so that
# both see the same machine, and the ratio twice / once. With a second binary (say, one
# built before reads were shared) its times stand beside the first's, and the two must
# print the same answer.
#
# usage: shared_reads.sh <repository> <lorvo-binary> [other-binary] [runs]
#   CHANGES=1 shared_reads.sh ...   adds the same shape over diffs_changes
#   JOINS=1 shared_reads.sh ...     adds diffs_changes joined with itself on the commit,
#                                   against the query that reads its rows once
#   WARM=1 shared_reads.sh ...      keeps the cache on (a private one, warmed by a run
#                                   of each query before the timed ones)
set -euo pipefail

usage="usage: shared_reads.sh <repository> <lorvo-binary> [other-binary] [runs]"
repo=${1:?$usage}
binaries=("$(realpath "${2:?$usage}")")
[[ -n "${3:-}" ]] && binaries+=("$(realpath "$3")")
runs=${4:-3}
here=$(cd "$(dirname "$0")" && pwd)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME="$work" XDG_CONFIG_HOME="$work/.config" GIT_CONFIG_NOSYSTEM=1 NO_COLOR=1 TERM=dumb
# Each run pays the diff walk, as the first question of a session does; or, warm, each
# reads the changes the cache kept.
if [[ "${WARM:-}" == 1 ]]; then
  unset LORVO_CACHE
  export LORVO_CACHE_DIR="$work/cache"
else
  export LORVO_CACHE=off
fi

# label, the query reading the table twice, the query reading it once
cases=(
  "commits, newest"
  "SELECT commit_id, datetime FROM commits WHERE datetime = (SELECT max(datetime) FROM commits)"
  "SELECT commit_id, datetime FROM commits"
)
if [[ "${CHANGES:-}" == 1 ]]; then
  cases+=(
    "diffs_changes, most inserted"
    "SELECT commit_id, path FROM diffs_changes WHERE insertions = (SELECT max(insertions) FROM diffs_changes)"
    "SELECT commit_id, path, insertions FROM diffs_changes"
  )
fi

if [[ "${JOINS:-}" == 1 ]]; then
  cases+=(
    "self-join, pairs"
    "SELECT count() AS n FROM diffs_changes a JOIN diffs_changes b ON a.commit_id = b.commit_id"
    "SELECT count() AS n FROM diffs_changes"
    "self-join, ordered pairs"
    "SELECT count() AS n FROM diffs_changes a JOIN diffs_changes b ON a.commit_id = b.commit_id AND a.path < b.path"
    "SELECT count(path) AS n FROM diffs_changes"
    "self-join, aliases"
    "SELECT a.commit_id AS id, count() AS n FROM diffs_changes a JOIN diffs_changes b ON a.commit_id = b.commit_id AND a.path < b.path GROUP BY id ORDER BY n DESC, id LIMIT 10"
    "SELECT commit_id AS id, count(path) AS n FROM diffs_changes GROUP BY id ORDER BY n DESC, id LIMIT 10"
    "self-join, one side narrowed"
    "SELECT count() AS n FROM diffs_changes a JOIN diffs_changes b ON a.commit_id = b.commit_id WHERE a.path LIKE '%.h'"
    "SELECT count() AS n FROM diffs_changes WHERE path LIKE '%.h'"
  )
fi

# wall seconds of one run; the output goes to $4
wall() {
  local cpus=$1 lorvo=$2 query=$3 out=$4 pin=()
  [[ "$cpus" != all ]] && pin=(taskset -c "$cpus")
  python3 "$here/measure.py" "$out" "${pin[@]}" "$lorvo" -r "$repo" -o csv -q "$query" | awk '{print $1}'
}
smaller() { awk -v a="$1" -v b="$2" 'BEGIN { print (b == "" || a < b) ? a : b }'; }

status=0
echo "repository: $repo, best of $runs"
for ((c = 0; c < ${#cases[@]}; c += 3)); do
  label=${cases[c]} twice=${cases[c + 1]} once=${cases[c + 2]}
  if [[ "${WARM:-}" == 1 ]]; then
    for b in "${!binaries[@]}"; do
      wall all "${binaries[b]}" "$twice" /dev/null > /dev/null
      wall all "${binaries[b]}" "$once" /dev/null > /dev/null
    done
  fi
  for cpus in all 0; do
    declare -A best=()
    for ((r = 0; r < runs; r++)); do
      for b in "${!binaries[@]}"; do
        best[$b,twice]=$(smaller "$(wall "$cpus" "${binaries[b]}" "$twice" "$work/twice.$b.csv")" "${best[$b,twice]:-}")
        best[$b,once]=$(smaller "$(wall "$cpus" "${binaries[b]}" "$once" "$work/once.$b.csv")" "${best[$b,once]:-}")
      done
    done
    for b in "${!binaries[@]}"; do
      rows=$(($(wc -l < "$work/twice.$b.csv") - 1))
      printf '%-28s cpus %-3s %-24s twice %7.3f s  once %7.3f s  ratio %.2f  (%d rows)\n' "$label" "$cpus" \
        "$(basename "${binaries[b]}")" "${best[$b,twice]}" "${best[$b,once]}" \
        "$(awk -v a="${best[$b,twice]}" -v b="${best[$b,once]}" 'BEGIN { print a / b }')" "$rows"
    done
    if ((${#binaries[@]} == 2)) && ! cmp -s "$work/twice.0.csv" "$work/twice.1.csv"; then
      echo "  the two binaries answer differently" >&2
      status=1
    fi
    unset best
  done
done
exit $status
