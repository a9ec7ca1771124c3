#!/usr/bin/env bash
# Checks that the walk cache changes no output: runs outputs.sh three times per
# diff setting, with the cache off, into an empty cache (cold: the first query
# that walks fills it, the later ones read it) and again over the filled cache
# (warm), and compares the folders byte for byte. The settings are set on a
# clone that shares the repository's objects, so the repository is not touched.
#
# usage: cache_outputs.sh <lorvo-binary> <repository> [work-folder]
set -euo pipefail

lorvo=$(realpath "${1:?usage: cache_outputs.sh <lorvo-binary> <repository> [work-folder]}")
repo=$(realpath "${2:?usage: cache_outputs.sh <lorvo-binary> <repository> [work-folder]}")
here=$(cd "$(dirname "$0")" && pwd)
work=${3:-}
if [ -z "$work" ]; then
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
fi
mkdir -p "$work"
export GIT_CONFIG_NOSYSTEM=1
unset LORVO_CACHE LORVO_CACHE_DIR XDG_CACHE_HOME

git clone -q --bare --shared "$repo" "$work/repo"

settings=(
  "default|"
  "histogram|diff.algorithm=histogram"
  "patience, copies|diff.algorithm=patience diff.renames=copies"
  "minimal, no renames|diff.algorithm=minimal diff.renames=false"
  "rename limit 5|diff.renameLimit=5"
)
status=0
for entry in "${settings[@]}"; do
  label=${entry%%|*}
  for key in diff.algorithm diff.renames diff.renameLimit; do git -C "$work/repo" config --unset-all "$key" || true; done
  for pair in ${entry#*|}; do git -C "$work/repo" config "${pair%%=*}" "${pair#*=}"; done
  rm -rf "$work/cache" "$work/off" "$work/cold" "$work/warm"
  LORVO_CACHE=off bash "$here/outputs.sh" "$lorvo" "$work/repo" "$work/off"
  LORVO_CACHE_DIR="$work/cache" bash "$here/outputs.sh" "$lorvo" "$work/repo" "$work/cold"
  LORVO_CACHE_DIR="$work/cache" bash "$here/outputs.sh" "$lorvo" "$work/repo" "$work/warm"
  for run in cold warm; do
    if diff -r "$work/off" "$work/$run" >/dev/null; then
      echo "$label: $run same as off ($(ls "$work/off" | wc -l) files)"
    else
      echo "$label: $run DIFFERS from off"
      diff -r "$work/off" "$work/$run" | head -20
      status=1
    fi
  done
done
exit $status
