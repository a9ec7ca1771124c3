#!/usr/bin/env bash
# "Which files change together with a file?" asked three ways over one repository:
# as two queries (the commits that touched the file, then the files of those commits
# with the ids pasted into `IN (...)`), as one query with an `IN (SELECT ...)`, and as a
# join of diffs_changes with itself. Checks that the three answers are the same and
# prints the best wall time of each over N runs, and the ratios to the two steps.
#
# usage: subquery_ab.sh <lorvo-binary> <repository> [file] [runs]
#   CPUS=0 subquery_ab.sh ...   pins every run to those processors (taskset)
set -euo pipefail

lorvo=$(realpath "${1:?usage: subquery_ab.sh <lorvo-binary> <repository> [file] [runs]}")
repo=${2:?usage: subquery_ab.sh <lorvo-binary> <repository> [file] [runs]}
file=${3:-lib/url.c}
runs=${4:-3}

home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME="$home" XDG_CONFIG_HOME="$home/.config" GIT_CONFIG_NOSYSTEM=1 NO_COLOR=1 TERM=dumb
# Each run pays the diff walk, as the first question of a session does.
export LORVO_CACHE=off
pin=()
[[ -n "${CPUS:-}" ]] && pin=(taskset -c "$CPUS")

lorvo_csv() { (cd "$home" && "${pin[@]}" "$lorvo" -r "$repo" -o csv -q "$1"); }

rest="AND path != '$file' GROUP BY path ORDER BY together DESC, path"
step_one="SELECT commit_id FROM diffs_changes WHERE path = '$file'"
subquery="SELECT path, count() AS together FROM diffs_changes WHERE commit_id IN ($step_one) $rest"
self_join="SELECT b.path, count() AS together FROM diffs_changes a JOIN diffs_changes b ON b.commit_id = a.commit_id WHERE a.path = '$file' AND b.path != '$file' GROUP BY b.path ORDER BY together DESC, b.path"

two_steps() {
  local ids
  ids=$(lorvo_csv "$step_one" | sed '1d;/^$/d' | sed "s/.*/'&'/" | paste -sd, -)
  lorvo_csv "SELECT path, count() AS together FROM diffs_changes WHERE commit_id IN ($ids) $rest"
}

now() { date +%s.%N; }
# best wall time of a shell function over the runs; its output goes to $2
best_of() {
  local fn=$1 out=$2 best="" start end took
  for ((i = 0; i < runs; i++)); do
    start=$(now)
    "$fn" > "$out"
    end=$(now)
    took=$(echo "$end - $start" | bc -l)
    if [[ -z "$best" ]] || (($(echo "$took < $best" | bc -l))); then best=$took; fi
  done
  echo "$best"
}

run_subquery() { lorvo_csv "$subquery"; }
run_self_join() { lorvo_csv "$self_join"; }

t_steps=$(best_of two_steps "$home/steps.csv")
t_sub=$(best_of run_subquery "$home/sub.csv")
t_join=$(best_of run_self_join "$home/join.csv")

same=yes
cmp -s "$home/steps.csv" "$home/sub.csv" || same=no
cmp -s "$home/steps.csv" "$home/join.csv" || same=no
echo "file: $file, rows: $(($(wc -l < "$home/steps.csv") - 2)), same answers: $same"
printf '%-10s %8.3f s\n' "two steps" "$t_steps" "subquery" "$t_sub" "self-join" "$t_join"
printf 'subquery / two steps: %.3f\nself-join / two steps: %.3f\n' "$(echo "$t_sub / $t_steps" | bc -l)" \
  "$(echo "$t_join / $t_steps" | bc -l)"
[[ $same == yes ]]
