#!/usr/bin/env bash
# The files of a revision: checks that lorvo's `files` table lists what
# `git ls-tree -r -l` lists, line for line, at HEAD and at three tags (the
# newest, the middle and the oldest in version order), then times both side by
# side, best of `runs`, on one CPU and on all of them: each revision alone, and
# the four in one query against the four git commands one after another.
#
# usage: files_check.sh <lorvo-binary> <repository> [runs]
#   TAGS=<glob>: the tags to pick the three from (default: every tag).
#   CHECK=0 / TIME=0: skip the check / the timings.
set -euo pipefail

lorvo=${1:?usage: files_check.sh <lorvo-binary> <repository> [runs]}
repo=${2:?usage: files_check.sh <lorvo-binary> <repository> [runs]}
runs=${3:-3}
here=$(cd "$(dirname "$0")" && pwd)
lorvo=$(realpath "$lorvo")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME="$work" XDG_CONFIG_HOME="$work/.config" GIT_CONFIG_NOSYSTEM=1
export LORVO_CACHE=off

mapfile -t tags < <(git -C "$repo" tag -l "${TAGS:-*}" | sort -V)
if [ ${#tags[@]} -lt 3 ]; then
  echo "the repository has fewer than three tags${TAGS:+ matching $TAGS}" >&2
  exit 1
fi
n=${#tags[@]}
revisions=(HEAD "${tags[n - 1]}" "${tags[n / 2]}" "${tags[0]}")
# Revision names are handed to the query as text literals.
for revision in "${revisions[@]}"; do
  case $revision in *\'*) echo "cannot quote the revision $revision" >&2; exit 1 ;; esac
done
files_query() {
  local list="'$1'"
  shift
  for revision in "$@"; do list="$list, '$revision'"; done
  echo "SELECT mode, type, blob_id, size, path FROM files WHERE revision IN ($list)"
}

if [ "${CHECK:-1}" = 1 ]; then
  failed=0
  for revision in "${revisions[@]}"; do
    git -C "$repo" ls-tree -r -l -z "$revision" > "$work/git.out"
    "$lorvo" -r "$repo" -o json -q "$(files_query "$revision")" > "$work/lorvo.json"
    # lorvo's rows written as git writes its lines; paths that are not UTF-8 read
    # as U+FFFD on both sides.
    if ! python3 - "$work/git.out" "$work/lorvo.json" "$revision" <<'EOF'
import json, sys
git_lines = open(sys.argv[1], "rb").read().decode("utf-8", "replace").split("\0")[:-1]
ours = []
for row in json.load(open(sys.argv[2])):
    kind = "commit" if row["type"] == "submodule" else "blob"
    size = "-" if row["size"] == "Null" else row["size"]
    ours.append(f"{row['mode']} {kind} {row['blob_id']} {size:>7}\t{row['path']}")
if ours == git_lines:
    print(f"{sys.argv[3]}: {len(ours)} entries, all equal")
    sys.exit(0)
print(f"{sys.argv[3]}: MISMATCH, lorvo {len(ours)} entries, git {len(git_lines)}")
for i, (a, b) in enumerate(zip(ours, git_lines)):
    if a != b:
        print(f"  first difference at {i}:\n    lorvo {a!r}\n    git   {b!r}")
        break
sys.exit(1)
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
    printf "  %-28s %9.3f %9.3f %6.2f %9.3f %9.3f %6.2f\n", l, a[1], b[1], a[1] / b[1], a[2], b[2], a[2] / b[2] }'
}
git_all() {
  local command="" revision
  for revision in "${revisions[@]}"; do command="$command git -C '$repo' ls-tree -r -l '$revision';"; done
  echo "$command"
}
for cpus in 1 all; do
  pin=()
  if [ "$cpus" = 1 ]; then pin=(taskset -c 0); fi
  echo "CPUs: $cpus"
  printf '  %-28s %9s %9s %6s %9s %9s %6s\n' "revision" "lorvo s" "git s" "ratio" "lorvo cpu" "git cpu" "ratio"
  for revision in "${revisions[@]}" "all four"; do
    if [ "$revision" = "all four" ]; then
      ow=$(best "${pin[@]}" "$lorvo" -r "$repo" -o csv -q "$(files_query "${revisions[@]}")")
      gw=$(best "${pin[@]}" sh -c "$(git_all)")
    else
      ow=$(best "${pin[@]}" "$lorvo" -r "$repo" -o csv -q "$(files_query "$revision")")
      gw=$(best "${pin[@]}" git -C "$repo" ls-tree -r -l "$revision")
    fi
    row "$revision" "$ow" "$gw"
  done
done
