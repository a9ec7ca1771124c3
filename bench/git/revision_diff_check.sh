#!/usr/bin/env bash
# The changes between two releases: checks that lorvo's `revision_changes` lists
# what `git diff -M` lists for every pair of consecutive release tags, with the
# line counts of `git diff --numstat -M`, then times both side by side for each
# pair, best of `runs`, on one CPU and on all of them.
#
# usage: revision_diff_check.sh <lorvo-binary> <repository> [runs]
#   TAGS=<glob>: the release tags, in version order (default curl-8_*).
#   CHECK=0 / TIME=0: skip the check / the timings.
#
# The counts are compared as the tables document them: git's counts under
# --ignore-cr-at-eol, a binary file's "-" as 0 and 0, a file git leaves out of
# --numstat because every change it ignores (a new line end) as 0 and 0, and a
# submodule not at all (git counts its "Subproject commit" line, lorvo 0 and 0).
set -euo pipefail

lorvo=${1:?usage: revision_diff_check.sh <lorvo-binary> <repository> [runs]}
repo=${2:?usage: revision_diff_check.sh <lorvo-binary> <repository> [runs]}
runs=${3:-3}
here=$(cd "$(dirname "$0")" && pwd)
lorvo=$(realpath "$lorvo")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME="$work" XDG_CONFIG_HOME="$work/.config" GIT_CONFIG_NOSYSTEM=1
export LORVO_CACHE=off

mapfile -t tags < <(git -C "$repo" tag -l "${TAGS:-curl-8_*}" | sort -V)
if [ ${#tags[@]} -lt 2 ]; then
  echo "fewer than two tags match ${TAGS:-curl-8_*}" >&2
  exit 1
fi
for tag in "${tags[@]}"; do
  case $tag in *\'*) echo "cannot quote the tag $tag" >&2; exit 1 ;; esac
done
changes_query() {
  echo "SELECT status, old_path, path, insertions, removals, type FROM revision_changes" \
       "WHERE from_revision = '$1' AND to_revision = '$2'"
}

if [ "${CHECK:-1}" = 1 ]; then
  failed=0
  for ((i = 0; i + 1 < ${#tags[@]}; i++)); do
    old=${tags[i]} new=${tags[i + 1]}
    git -C "$repo" diff -M --raw -z "$old" "$new" > "$work/raw.out"
    git -C "$repo" diff -M --numstat -z --ignore-cr-at-eol "$old" "$new" > "$work/numstat.out"
    "$lorvo" -r "$repo" -o json -q "$(changes_query "$old" "$new")" > "$work/lorvo.json"
    if ! python3 - "$work/raw.out" "$work/numstat.out" "$work/lorvo.json" "$old..$new" <<'EOF'
import json, sys
def fields(path):
    return open(path, "rb").read().decode("utf-8", "replace").split("\0")
# --raw -z: ":modes ids STATUS\0path\0" (a rename or copy: "\0old\0new\0").
raw, listed = fields(sys.argv[1]), []
i = 0
while i < len(raw) - 1:
    status = raw[i].split(" ")[-1][0]
    if status in "RC":
        listed.append((status, raw[i + 1], raw[i + 2])); i += 3
    else:
        listed.append((status, None, raw[i + 1])); i += 2
# --numstat -z: "ins\trem\tpath\0" (a rename or copy: "ins\trem\t\0old\0new\0").
num, counts = fields(sys.argv[2]), {}
i = 0
while i < len(num) - 1:
    ins, rem, path = num[i].split("\t", 2)
    if path == "":
        path = num[i + 2]; i += 3
    else:
        i += 1
    counts[path] = (0, 0) if ins == "-" else (int(ins), int(rem))
rows = json.load(open(sys.argv[3]))
ours = [(r["status"], None if r["old_path"] == "Null" else r["old_path"], r["path"]) for r in rows]
problems = []
if ours != listed:
    problems.append(f"listed: lorvo {len(ours)} changes, git {len(listed)}; "
                    f"only lorvo {sorted(set(ours) - set(listed))[:5]}, only git {sorted(set(listed) - set(ours))[:5]}"
                    + ("" if sorted(ours, key=str) != sorted(listed, key=str) else " (the same, in another order)"))
for r in rows:
    if r["type"] == "submodule":
        continue
    got = (int(r["insertions"]), int(r["removals"]))
    want = counts.get(r["path"], (0, 0))
    if got != want:
        problems.append(f"{r['path']}: lorvo {got}, git {want}")
name = sys.argv[4]
if problems:
    print(f"MISMATCH {name}: " + "; ".join(problems[:10]))
    sys.exit(1)
print(f"{name}: {len(rows)} changes, all equal")
EOF
    then failed=1; fi
  done
  [ $failed = 0 ] || exit 1
fi

[ "${TIME:-1}" = 1 ] || exit 0
# Wall seconds and CPU seconds of the fastest run: on a busy machine the CPU time
# is the steadier of the two.
best() {
  read -r wall cpu _ < <(python3 "$here/measure.py" --runs "$runs" "$work/timed.out" "$@")
  echo "$wall $cpu"
}
row() {
  awk -v l="$1" -v o="$2" -v g="$3" 'BEGIN {
    split(o, a, " "); split(g, b, " ")
    printf "  %-32s %9.3f %9.3f %6.2f %9.3f %9.3f %6.2f\n", l, a[1], b[1], a[1] / b[1], a[2], b[2], a[2] / b[2] }'
}
for cpus in 1 all; do
  pin=()
  if [ "$cpus" = 1 ]; then pin=(taskset -c 0); fi
  echo "CPUs: $cpus"
  printf '  %-32s %9s %9s %6s %9s %9s %6s\n' "pair" "lorvo s" "git s" "ratio" "lorvo cpu" "git cpu" "ratio"
  total_lorvo="0 0" total_git="0 0"
  for ((i = 0; i + 1 < ${#tags[@]}; i++)); do
    old=${tags[i]} new=${tags[i + 1]}
    ow=$(best "${pin[@]}" "$lorvo" -r "$repo" -o csv -q "$(changes_query "$old" "$new")")
    gw=$(best "${pin[@]}" git -C "$repo" diff --numstat -M "$old" "$new")
    total_lorvo=$(awk -v a="$total_lorvo" -v b="$ow" 'BEGIN { split(a, x, " "); split(b, y, " "); print x[1] + y[1], x[2] + y[2] }')
    total_git=$(awk -v a="$total_git" -v b="$gw" 'BEGIN { split(a, x, " "); split(b, y, " "); print x[1] + y[1], x[2] + y[2] }')
    row "$old..$new" "$ow" "$gw"
  done
  row "sum of the pairs" "$total_lorvo" "$total_git"
done
