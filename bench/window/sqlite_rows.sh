# Sourced by the window checks: what both do before they compare their windows with
# sqlite3's. `window_check_setup <name> "$@"` reads the repository and the binary from
# the arguments and makes the work folder; `load_rows <table> <columns with types>`
# exports those columns of the table with `-o csv` and loads them into an sqlite3 table
# of the same name in "$work/rows.db".

window_check_setup() {
  local name=$1
  shift
  repo=${1:?usage: $name <repository> [lorvo-binary]}
  lorvo=$(realpath "${2:-build/release/lorvo}")
  command -v sqlite3 >/dev/null || { echo "sqlite3 is missing (apt-get install sqlite3)" >&2; exit 1; }
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  export HOME="$work" XDG_CONFIG_HOME="$work/.config" GIT_CONFIG_NOSYSTEM=1
  # Each run pays the diff walk, as the first question of a session does.
  export LORVO_CACHE=off
}

load_rows() {
  local table=$1 schema=$2 columns
  columns=$(sed -E 's/ [A-Z]+(,|$)/\1/g' <<<"$schema")
  # The CSV ends with an empty line, which sqlite3 would read as a row.
  "$lorvo" -r "$repo" -o csv -q "SELECT $columns FROM $table" | grep -v '^$' >"$work/rows.csv"
  sqlite3 "$work/rows.db" <<SQL
CREATE TABLE $table ($schema);
.import --csv --skip 1 $work/rows.csv $table
SQL
  echo "rows: $(sqlite3 "$work/rows.db" "SELECT count(*) FROM $table")"
}
