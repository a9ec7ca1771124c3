#!/usr/bin/env bash
# Runs a fixed list of queries against a repository and writes what each one
# prints (standard output, then standard error and the exit status) to its own
# file in a folder, so that two builds can be compared byte for byte:
#
#   outputs.sh old/lorvo /tmp/repo /tmp/out-old
#   outputs.sh new/lorvo /tmp/repo /tmp/out-new
#   diff -r /tmp/out-old /tmp/out-new
#
# The queries cover every table, every output format, grouping, ordering, a
# window function, LIMIT and OFFSET, and the functions that read the contents of
# diffs.
#
# usage: outputs.sh <lorvo-binary> <repository> <output-folder>
set -euo pipefail

lorvo=${1:?usage: outputs.sh <lorvo-binary> <repository> <output-folder>}
repo=${2:?usage: outputs.sh <lorvo-binary> <repository> <output-folder>}
folder=${3:?usage: outputs.sh <lorvo-binary> <repository> <output-folder>}
lorvo=$(realpath "$lorvo")

mkdir -p "$folder"
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
# Never let the user's or the system's git configuration in; a fixed terminal
# width and no colours, so the output depends on the build alone.
export HOME="$home" XDG_CONFIG_HOME="$home/.config" GIT_CONFIG_NOSYSTEM=1 COLUMNS=120 NO_COLOR=1 TERM=dumb

# name, format, query
run() {
  local name=$1 format=$2 query=$3 status=0
  (cd "$home" && "$lorvo" -r "$repo" -o "$format" -q "$query") > "$folder/$name.$format" 2> "$folder/$name.$format.err" ||
    status=$?
  echo "$status" >> "$folder/$name.$format.err"
}

for table in refs commits branches diffs diffs_changes tags; do
  for format in render json csv yaml; do
    run "$table" "$format" "SELECT * FROM $table"
  done
done

run diffs-counts csv "SELECT commit_id, insertions, removals, files_changed FROM diffs"
run diffs-limit render "SELECT * FROM diffs LIMIT 10"
run diffs-offset csv "SELECT commit_id, insertions, removals FROM diffs LIMIT 7 OFFSET 25"
run diffs_changes-limit csv "SELECT * FROM diffs_changes LIMIT 40 OFFSET 3"
run commits-limit csv "SELECT commit_id, title FROM commits LIMIT 15 OFFSET 10"
run commits-count csv "SELECT count(commit_id) FROM commits"
run commits-where csv "SELECT commit_id, parents_count FROM commits WHERE parents_count > 1"

run group-authors csv "SELECT author_name, count(commit_id), sum(insertions), sum(removals) FROM diffs GROUP BY author_name"
run group-paths csv "SELECT path, count(commit_id), max(insertions) FROM diffs_changes GROUP BY path HAVING count(commit_id) > 1"
run group-modes csv "SELECT mode, count(path) FROM diffs_changes GROUP BY mode"
run order-insertions csv "SELECT commit_id, insertions, removals FROM diffs ORDER BY insertions DESC, commit_id LIMIT 50"
run order-paths csv "SELECT path, insertions FROM diffs_changes ORDER BY path, insertions DESC, commit_id"
run order-commits csv "SELECT title, datetime FROM commits ORDER BY datetime, commit_id"
run window-rank csv \
  "SELECT commit_id, author_name, row_number() OVER (PARTITION BY author_name ORDER BY datetime, commit_id) FROM commits"
run window-total csv "SELECT commit_id, sum(insertions) OVER (PARTITION BY author_name) FROM diffs"
run distinct-authors csv "SELECT DISTINCT author_email FROM commits"

# The functions that read diff contents: their sizes and searches over every
# commit, and whole contents for a few.
run content-sizes csv "SELECT commit_id, len(diff_content(diff_changes)), len(diff_added_content(diff_changes)),
  len(diff_deleted_content(diff_changes)), len(diff_modified_content(diff_changes)) FROM diffs"
run content-contains csv "SELECT commit_id, diff_content_contains(diff_changes, 'return'),
  diff_added_content_contains(diff_changes, 'cursor'), diff_deleted_content_contains(diff_changes, 'value'),
  diff_modified_content_contains(diff_changes, 'index') FROM diffs"
run content-files csv "SELECT commit_id, diff_changed_files(diff_changes), diff_files_count(diff_changes),
  is_diff_has_file(diff_changes, 'package-lock.json') FROM diffs"
run content-few csv "SELECT commit_id, diff_content(diff_changes), diff_modified_content(diff_changes) FROM diffs
  WHERE files_changed < 4 LIMIT 5"
run content-json json "SELECT commit_id, diff_added_content(diff_changes), diff_deleted_content(diff_changes) FROM diffs
  LIMIT 3 OFFSET 2"
run commit-functions csv "SELECT commit_id, commit_conventional(message) FROM commits"

# The everyday questions: filters the provider can use, and WHERE followed by LIMIT.
run filter-paths csv "SELECT commit_id, path, insertions, removals FROM diffs_changes
  WHERE path IN ('README.md', 'README', 'Makefile')"
run filter-prefix csv "SELECT commit_id, path, mode FROM diffs_changes WHERE path LIKE 'doc%' LIMIT 10"
run filter-prefix-all csv "SELECT commit_id, path, insertions FROM diffs_changes WHERE path LIKE 'src/%'"
run filter-commit csv "SELECT commit_id, path, mode, insertions, removals FROM diffs_changes WHERE commit_id LIKE 'ab%'"
run filter-diffs-commit csv "SELECT commit_id, insertions, removals, files_changed FROM diffs WHERE commit_id LIKE 'c%'"
run filter-commits csv "SELECT commit_id, title FROM commits WHERE commit_id LIKE 'e0%'"
run stream-merges csv "SELECT commit_id, title FROM commits WHERE parents_count > 1 LIMIT 5"
run stream-diffs csv "SELECT commit_id, insertions FROM diffs WHERE insertions > 100 LIMIT 5 OFFSET 2"
run stream-changes csv "SELECT commit_id, path FROM diffs_changes WHERE mode = 'R' LIMIT 7"

echo "wrote $(ls "$folder" | grep -vc '\.err$') outputs to $folder"
