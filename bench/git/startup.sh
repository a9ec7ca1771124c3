#!/usr/bin/env bash
# What a run costs before and around the reading of a table, next to git: the
# program alone (--version, which opens no repository), a query that reads no
# table, the files of one revision against `git ls-tree -r -l HEAD`, and the
# commit count against `git rev-list --count HEAD` without and with git's
# commit-graph file. The repository is copied first (a bare clone, never
# touching the original) and the graph is written into the copy only for the
# last pair. Each command runs `runs` times; the best wall-clock and the best CPU
# seconds (user + system) are kept, pinned to one CPU (taskset -c 0) and at all
# of them. A second lorvo binary, when given, is timed beside the first.
#
# usage: startup.sh <lorvo-binary> <repository> [runs] [other-lorvo-binary]
#   runs: default 10 (the commands take tens of milliseconds)
set -euo pipefail

lorvo=${1:?usage: startup.sh <lorvo-binary> <repository> [runs] [other-lorvo-binary]}
repo=${2:?usage: startup.sh <lorvo-binary> <repository> [runs] [other-lorvo-binary]}
runs=${3:-10}
other=${4:-}
lorvo=$(realpath "$lorvo")
[ -z "$other" ] || other=$(realpath "$other")
export LORVO_CACHE=off

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME="$work" XDG_CONFIG_HOME="$work/.config" GIT_CONFIG_NOSYSTEM=1

copy="$work/copy.git"
git clone -q --bare --no-local "$repo" "$copy"
rm -f "$copy/objects/info/commit-graph"
rm -rf "$copy/objects/info/commit-graphs"

# "wall cpu" of the best of `runs`: the least wall time and the least CPU time,
# each over every run (on a busy machine the CPU time is the steadier). The
# command is started with posix_spawn, so that nothing of the timing process's
# own start (a fork's copied pages) is counted; output goes to a file.
best() {
  python3 - "$runs" "$work/out" "$@" <<'PY'
import os, sys, time
runs, out, command = int(sys.argv[1]), sys.argv[2], sys.argv[3:]
best_wall = best_cpu = None
for _ in range(runs):
    actions = [(os.POSIX_SPAWN_OPEN, 1, out, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644),
               (os.POSIX_SPAWN_OPEN, 2, os.devnull, os.O_WRONLY, 0)]
    start = time.monotonic()
    pid = os.posix_spawnp(command[0], command, os.environ, file_actions=actions)
    _, status, usage = os.wait4(pid, 0)
    wall = time.monotonic() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"failed: {' '.join(command)}")
    cpu = usage.ru_utime + usage.ru_stime
    best_wall = wall if best_wall is None else min(best_wall, wall)
    best_cpu = cpu if best_cpu is None else min(best_cpu, cpu)
print(f"{best_wall:.4f} {best_cpu:.4f}")
PY
}

# label, git's "wall cpu" (or "- -"), then one "wall cpu" per lorvo binary
row() {
  awk -v l="$1" -v g="$2" -v o="$3" -v p="${4:-}" 'BEGIN {
    split(g, b, " "); split(o, a, " ")
    line = sprintf("  %-18s", l)
    if (b[1] == "-") line = line sprintf(" %15s", "-")
    else line = line sprintf(" %7.3f %7.3f", b[1], b[2])
    line = line sprintf(" %7.3f %7.3f", a[1], a[2])
    if (b[1] != "-") line = line sprintf(" %5.2f %5.2f", a[1] / b[1], a[2] / b[2])
    else line = line sprintf(" %11s", "")
    if (p != "") {
      split(p, c, " ")
      line = line sprintf("  %7.3f %7.3f", c[1], c[2])
      if (b[1] != "-") line = line sprintf(" %5.2f %5.2f", c[1] / b[1], c[2] / b[2])
    }
    print line }'
}

# label, git command (or "-"), lorvo arguments...
pair() {
  local label=$1 git_command=$2
  shift 2
  local g="- -" o p=""
  if [ "$git_command" != "-" ]; then g=$(best "${pin[@]}" sh -c "$git_command"); fi
  o=$(best "${pin[@]}" "$lorvo" "$@")
  if [ -n "$other" ]; then p=$(best "${pin[@]}" "$other" "$@"); fi
  row "$label" "$g" "$o" "$p"
}

count_query='SELECT count() AS n FROM commits'
files_query="SELECT path, size FROM files WHERE revision = 'HEAD'"
echo "commits: $(git -C "$copy" rev-list --count HEAD), best of $runs; seconds: wall, CPU; ratios to git"
for cpus in 1 all; do
  pin=()
  if [ "$cpus" = 1 ]; then pin=(taskset -c 0); fi
  header="  %-18s %15s %15s %11s"
  args=(command "git wall cpu" "lorvo wall cpu" "ratios")
  if [ -n "$other" ]; then header="$header  %15s"; args+=("other wall cpu"); fi
  echo "CPUs: $cpus"
  # shellcheck disable=SC2059
  printf "$header\n" "${args[@]}"
  pair "--version" "-" --version
  pair "SELECT 1" "-" -r "$copy" -o csv -q 'SELECT 1'
  pair "files HEAD" "git -C '$copy' ls-tree -r -l HEAD" -r "$copy" -o csv -q "$files_query"
  pair "count" "git -C '$copy' rev-list --count HEAD" -r "$copy" -o csv -q "$count_query"
done
git -C "$copy" commit-graph write --reachable --changed-paths 2> /dev/null
for cpus in 1 all; do
  pin=()
  if [ "$cpus" = 1 ]; then pin=(taskset -c 0); fi
  echo "CPUs: $cpus, with a commit-graph"
  pair "count" "git -C '$copy' rev-list --count HEAD" -r "$copy" -o csv -q "$count_query"
done
