#!/usr/bin/env bash
# Runs the query corpus (bench/sql/corpus/*.sql) through lorvo and through PostgreSQL 15
# over the same rows, and reports every case whose answers differ.
#
# usage: differential.sh <lorvo-binary> <repository>
#   ONLY=<regular expression> runs only the cases whose "group/id" matches it.
#   JOBS=<n> runs n cases at a time (default 3).
#   KEEP=1 leaves the work folder (cluster, exported CSV files) in place.
#
# What it does:
#   1. starts a private PostgreSQL 15 cluster in a temporary folder (installing the
#      `postgresql` package with apt-get when it is missing and we are root; the
#      server runs as the `postgres` user when we are root), listening only on a
#      Unix socket in that folder, with the C collation (texts sort by their bytes,
#      as lorvo sorts them) and the UTC time zone;
#   2. exports the tables commits, tags, branches, refs, diffs and diffs_changes of
#      the repository with lorvo's own `-o csv` output (every column DESCRIBE lists,
#      except `diff_changes`, which has no PostgreSQL type) and loads them with COPY;
#      `DateTime` is made a PostgreSQL type name too (a domain over timestamp(3)), so a
#      cast `x::DateTime` reads alike in both;
#   3. runs every case of the corpus in both and compares the rows (see
#      differential.py for the case format).
#
# The answers are compared as CSV rows, titles left out (PostgreSQL titles computed
# columns differently). Only these formatting differences are evened out, on both
# sides alike:
#   * a timestamp `YYYY-MM-DD hh:mm:ss` followed by a fraction loses the fraction's
#     trailing zeros, and the point when nothing is left (lorvo prints `.000`,
#     PostgreSQL prints no fraction);
#   * a number written with a point or an exponent is read as a double and printed
#     with 12 significant digits, or, when it is a whole number, in positional form
#     with the shortest digits that read back as it (PostgreSQL's numeric prints
#     `2.0000000000000000`, its float8 `9.007199254740992e+15`, lorvo's Float `2` and
#     `9007199254740992`); numbers without point or exponent are compared as
#     written, so a large Int keeps every digit;
#     `inf`/`Infinity`, `-inf`/`-Infinity` and `nan`/`NaN` are one spelling each;
#   * PostgreSQL's Booleans `t` and `f` read as lorvo's `true` and `false` (so a
#     PostgreSQL text that is exactly `t` or `f` would read as a Boolean too);
#   * Null is `Null` on both sides (psql is told to print it so). lorvo prints a text
#     that is exactly `Null` the same way, so such a text exports as a Null.
# Rows are compared in order when the query has an ORDER BY outside parentheses, and
# as sorted lists otherwise. A case that both refuse counts as agreeing, with a NOTE
# line naming both messages.
#
# Exit status: 0 when every difference is documented, 1 when one is not, 2 when the
# reference could not be set up. Needs python3 and PostgreSQL 15; nothing else.
set -euo pipefail

lorvo=$(realpath "${1:?usage: differential.sh <lorvo-binary> <repository>}")
repo=$(realpath "${2:?usage: differential.sh <lorvo-binary> <repository>}")
here=$(cd "$(dirname "$0")" && pwd)

pg_bin=""
find_pg() {
  local d
  for d in /usr/lib/postgresql/15/bin "$(pg_config --bindir 2>/dev/null || true)"; do
    if [ -n "$d" ] && [ -x "$d/initdb" ] && [ -x "$d/pg_ctl" ] && [ -x "$d/psql" ] &&
       "$d/postgres" --version 2>/dev/null | grep -q ' 15\.'; then
      pg_bin=$d
      return 0
    fi
  done
  return 1
}
if ! find_pg; then
  if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
    echo "installing postgresql (the reference) with apt-get" >&2
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q postgresql-15 >&2 ||
      DEBIAN_FRONTEND=noninteractive apt-get install -y -q postgresql >&2
  fi
  find_pg || { echo "PostgreSQL 15 is missing (apt-get install postgresql-15)" >&2; exit 2; }
fi

work=$(mktemp -d /tmp/lorvo-differential.XXXXXX)
chmod 755 "$work"
# The server refuses to run as root: it runs as `postgres` then, and owns its folder.
as_server=()
if [ "$(id -u)" = 0 ]; then
  id postgres >/dev/null 2>&1 || { echo "no postgres user to run the server as" >&2; exit 2; }
  mkdir "$work/pg"
  chown postgres "$work/pg"
  as_server=(runuser -u postgres --)
else
  mkdir "$work/pg"
fi

stop_server() {
  if [ -f "$work/pg/data/postmaster.pid" ]; then
    "${as_server[@]}" "$pg_bin/pg_ctl" -D "$work/pg/data" -m immediate stop >/dev/null 2>&1 || true
  fi
  if [ -z "${KEEP:-}" ]; then rm -rf "$work"; else echo "work folder kept: $work" >&2; fi
}
trap stop_server EXIT

"${as_server[@]}" "$pg_bin/initdb" -D "$work/pg/data" -U lorvo -A trust -E UTF8 --locale=C >"$work/initdb.log" 2>&1 ||
  { cat "$work/initdb.log" >&2; exit 2; }
"${as_server[@]}" "$pg_bin/pg_ctl" -D "$work/pg/data" -l "$work/pg/server.log" -w \
  -o "-c listen_addresses='' -k $work/pg -p 5432 -c timezone=UTC -c fsync=off" start >/dev/null ||
  { cat "$work/pg/server.log" >&2; exit 2; }

# Never let the user's or the system's git configuration, or a kept cache, in.
export HOME="$work" XDG_CONFIG_HOME="$work/.config" GIT_CONFIG_NOSYSTEM=1 LORVO_CACHE=off
export PGHOST="$work/pg" PGPORT=5432 PGUSER=lorvo PGDATABASE=postgres PGTZ=UTC PSQLRC=/dev/null

set +e
python3 "$here/differential.py" "$lorvo" "$repo" "$pg_bin/psql" "$here/corpus" "$work"
status=$?
set -e
exit $status
