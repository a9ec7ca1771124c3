#!/usr/bin/env bash
# Times lorvo against git on the benchmark repository, side by side, and prints
# each ratio (ours / git).
#
# usage: compare.sh <repository> [lorvo-binary] [walk_bench-binary]
#   Generate the repository first with generate_repo.sh. When the lorvo binary
#   cannot run queries yet, only the git layer is timed (walk_bench).
set -euo pipefail

repo=${1:?usage: compare.sh <repository> [lorvo-binary] [walk_bench-binary]}
here=$(cd "$(dirname "$0")" && pwd)
lorvo=${2:-$here/../../build/lorvo}
walk_bench=${3:-$here/../../build-bench/bench/walk_bench}

home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME="$home" XDG_CONFIG_HOME="$home/.config" GIT_CONFIG_NOSYSTEM=1

# Wall-clock seconds and peak memory (KiB) of one command, output discarded.
measure() {
  /usr/bin/time -f "%e %M" -o "$home/time" "$@" > "$home/out" 2>/dev/null || true
  read -r secs kib < "$home/time"
  out_bytes=$(stat -c %s "$home/out")
  echo "$secs $kib $out_bytes"
}

row() {  # label, ours (secs kib bytes), git (secs kib bytes)
  local label=$1
  read -r os ok ob <<< "$2"
  read -r gs gk gb <<< "$3"
  awk -v l="$label" -v os="$os" -v gs="$gs" -v ok="$ok" -v ob="$ob" 'BEGIN {
    printf "%-28s ours %7.2f s  git %7.2f s  ratio %5.2f  peak %6d MiB  result %6d MiB\n",
           l, os, gs, (gs > 0 ? os / gs : 0), ok / 1024, ob / 1048576 }'
}

if [ -x "$lorvo" ] && "$lorvo" -r "$repo" -q "SELECT COUNT(*) FROM commits" > /dev/null 2>&1; then
  q() { measure "$lorvo" -r "$repo" -o csv -q "$1"; }
  row "SELECT * FROM commits" "$(q 'SELECT * FROM commits')" \
      "$(measure git -C "$repo" log --format='%H%x00%s%x00%B%x00%an%x00%ae%x00%cn%x00%ce%x00%ct%x00%P')"
  row "SELECT COUNT(*) FROM commits" "$(q 'SELECT COUNT(*) FROM commits')" \
      "$(measure git -C "$repo" rev-list --count HEAD)"
  row "SELECT * FROM diffs" "$(q 'SELECT commit_id, author_name, author_email, insertions, removals, files_changed, datetime FROM diffs')" \
      "$(measure git -C "$repo" log --numstat -M --diff-merges=first-parent --format='%H%x00%an%x00%ae%x00%ct')"
  branches_git() {
    git -C "$repo" for-each-ref --format='%(refname)' refs/heads refs/remotes |
      while read -r ref; do git -C "$repo" rev-list --count "$ref"; done
  }
  export -f branches_git
  export repo
  row "SELECT * FROM branches" "$(q 'SELECT * FROM branches')" "$(measure bash -c branches_git)"
else
  echo "lorvo cannot run queries yet ($lorvo); timing the git layer only"
fi

if [ -x "$walk_bench" ]; then
  "$walk_bench" "$repo"
else
  echo "walk_bench not built: cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DLORVO_BENCHMARKS=ON && cmake --build build-bench --target walk_bench"
fi
