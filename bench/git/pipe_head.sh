#!/usr/bin/env bash
# How soon a reader of a pipe has the first rows, and how soon the run ends once that
# reader has had enough: each query is piped into `head`, and the wall time of the
# whole pipeline is printed with the program's exit status (0: it ended quietly) and
# whatever it wrote on standard error (nothing is expected).
#
#   pipe_head.sh build/release/lorvo /path/to/repo
#
# usage: pipe_head.sh <lorvo-binary> <repository> [lines]
set -euo pipefail

lorvo=${1:?usage: pipe_head.sh <lorvo-binary> <repository> [lines]}
repo=${2:?usage: pipe_head.sh <lorvo-binary> <repository> [lines]}
lines=${3:-5}
lorvo=$(realpath "$lorvo")

home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME="$home" XDG_CONFIG_HOME="$home/.config" GIT_CONFIG_NOSYSTEM=1
# Each run pays the diff walk, as the first question of a session does.
export LORVO_CACHE=off

# format, query
measure() {
  local format=$1 query=$2 start end status err
  err="$home/err"
  start=$(date +%s.%N)
  set +e
  (cd "$home" && "$lorvo" -r "$repo" -o "$format" -q "$query" 2> "$err") | head -n "$lines" > /dev/null
  status=${PIPESTATUS[0]}
  set -e
  end=$(date +%s.%N)
  printf '%-6s %6.3fs  exit %-3s %s  %s\n' "$format" "$(echo "$end - $start" | bc)" "$status" \
    "$(head -c 60 "$err" | tr '\n' ' ')" "$query"
}

# JSON is one line, and the rendered table is laid out from the whole result: `head`
# has its lines only at the end of those.
for format in csv yaml json render; do
  measure "$format" "SELECT commit_id, path, insertions FROM diffs_changes"
done
measure csv "SELECT * FROM diffs_changes"
measure csv "SELECT * FROM diffs"
measure csv "SELECT * FROM commits"
# Rows through a WHERE, and a computed selection.
measure csv "SELECT commit_id, path FROM diffs_changes WHERE insertions > 10"
measure csv "SELECT commit_id, insertions + removals AS changed FROM diffs_changes"
# Not in walk order: the whole result is made first, then cut short by the reader.
measure csv "SELECT commit_id, path FROM diffs_changes ORDER BY insertions"
