#!/usr/bin/env bash
# The 20 pairs of files most often changed together by one commit (merges and root
# commits left out), asked of lorvo as a self-join of diffs_changes grouped by the
# pair, and computed from `git log --raw` by a short script. Checks that both give
# the same pairs and counts, then prints the best wall-clock time and the largest
# peak resident memory of each side, on every CPU and on one, for the query written
# with the columns' names and with the selection's aliases.
#
# usage: cochange.sh <repository> <lorvo-binary> [runs]
#   runs: how often each side runs per CPU setting (default 3).
set -euo pipefail

repo=${1:?usage: cochange.sh <repository> <lorvo-binary> [runs]}
lorvo=$(realpath "${2:?usage: cochange.sh <repository> <lorvo-binary> [runs]}")
runs=${3:-3}
here=$(cd "$(dirname "$0")" && pwd)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Only the defaults on both sides: no user's or system's settings for renames.
export HOME="$work" XDG_CONFIG_HOME="$work/.config" GIT_CONFIG_NOSYSTEM=1
# Each run pays the diff walk, as the first question of a session does.
export LORVO_CACHE=off

query="SELECT a.path, b.path, count() AS n FROM diffs_changes a
  JOIN diffs_changes b ON a.commit_id = b.commit_id AND a.path < b.path
  JOIN commits c ON c.commit_id = a.commit_id
  WHERE c.parents_count = 1 AND a.type = 'file' AND b.type = 'file'
  GROUP BY a.path, b.path ORDER BY n DESC, a.path, b.path LIMIT 20"
# The same question grouped and sorted by the selection's aliases.
query_aliases="SELECT a.path AS x, b.path AS y, count(*) AS n FROM diffs_changes a
  JOIN diffs_changes b ON a.commit_id = b.commit_id AND a.path < b.path
  JOIN commits c ON c.commit_id = a.commit_id
  WHERE c.parents_count = 1 AND a.type = 'file' AND b.type = 'file'
  GROUP BY x, y ORDER BY n DESC, x, y LIMIT 20"

# The same question of git: each commit with one parent, the regular files its diff
# touches (renames paired as `-M` pairs them; a deleted file by what it held), every
# pair of them counted once per commit.
cat > "$work/cochange.py" <<'EOF'
import collections
import csv
import itertools
import sys

tokens = sys.stdin.buffer.read().split(b"\0")
counts = collections.Counter()
paths, counted = set(), False


def flush():
    if counted:
        for pair in itertools.combinations(sorted(paths), 2):
            counts[pair] += 1


i = 0
while i < len(tokens):
    token = tokens[i].lstrip(b"\n")
    i += 1
    if token.startswith(b"C "):
        flush()
        fields = token.split(b" ")
        paths, counted = set(), len(fields) == 3 and fields[2] != b""
    elif token.startswith(b":"):
        old_mode, new_mode, _, _, status = token[1:].split(b" ")
        mode = old_mode if status == b"D" else new_mode
        path = tokens[i + 1] if status[:1] in (b"R", b"C") else tokens[i]
        i += 2 if status[:1] in (b"R", b"C") else 1
        if mode in (b"100644", b"100755"):
            paths.add(path.decode("utf-8", "surrogateescape"))
flush()
top = sorted(counts.items(), key=lambda item: (-item[1], item[0][0].encode(), item[0][1].encode()))[:20]
out = csv.writer(sys.stdout, lineterminator="\n")
for (a, b), n in top:
    out.writerow([a, b, n])
EOF
cat > "$work/git_side.sh" <<EOF
git -C "$repo" log --no-merges -M --raw -z --format='C %H %P' | python3 "$work/cochange.py"
EOF

bash "$work/git_side.sh" > "$work/git.csv"
# lorvo's CSV without its title line, read and written back by the same module.
for spelling in query query_aliases; do
  "$lorvo" -r "$repo" -o csv -q "${!spelling}" |
    python3 -c 'import csv, sys; rows = [r for r in csv.reader(sys.stdin) if r]; csv.writer(sys.stdout, lineterminator="\n").writerows(rows[1:])' \
    > "$work/lorvo.csv"
  if ! cmp -s "$work/lorvo.csv" "$work/git.csv"; then
    echo "cochange: the answers differ ($spelling of lorvo, then git):" >&2
    diff "$work/lorvo.csv" "$work/git.csv" >&2 || true
    exit 1
  fi
done
echo "cochange: the 20 pairs agree, both spellings; top pair: $(head -n 1 "$work/git.csv")"

# One run: "wall-seconds cpu-seconds peak-rss-kib".
once() {
  local wall cpu rss anon bytes
  read -r wall cpu rss anon bytes < <(python3 "$here/measure.py" /dev/null "$@")
  echo "$wall $cpu $rss"
}

# The best wall time (and the CPU time of that run) and the largest peak of each side.
printf '%-8s %-6s %8s %8s %10s %8s %8s %10s %8s\n' spelling cpus lorvo_s cpu_s lorvo_MiB git_s cpu_s git_MiB ratio
for spelling in query query_aliases; do
  for cpus in "$(nproc)" 1; do
    pin=(taskset -c "0-$((cpus - 1))")
    # The two sides take turns, so a busy moment of the shared machine falls on both.
    lorvo_s="" lorvo_cpu="" lorvo_kib=0 git_s="" git_cpu="" git_kib=0
    for ((r = 0; r < runs; r++)); do
      read -r wall cpu rss < <(once "${pin[@]}" "$lorvo" -r "$repo" -o csv -q "${!spelling}")
      if [ -z "$lorvo_s" ] || awk -v a="$wall" -v b="$lorvo_s" 'BEGIN { exit !(a < b) }'; then
        lorvo_s=$wall lorvo_cpu=$cpu
      fi
      if [ "$rss" -gt "$lorvo_kib" ]; then lorvo_kib=$rss; fi
      read -r wall cpu rss < <(once "${pin[@]}" bash "$work/git_side.sh")
      if [ -z "$git_s" ] || awk -v a="$wall" -v b="$git_s" 'BEGIN { exit !(a < b) }'; then git_s=$wall git_cpu=$cpu; fi
      if [ "$rss" -gt "$git_kib" ]; then git_kib=$rss; fi
    done
    label=$([ "$spelling" = query ] && echo names || echo aliases)
    awk -v s="$label" -v c="$cpus" -v ls="$lorvo_s" -v lc="$lorvo_cpu" -v lk="$lorvo_kib" -v gs="$git_s" \
      -v gc="$git_cpu" -v gk="$git_kib" 'BEGIN {
      printf "%-8s %-6s %8.2f %8.2f %10.0f %8.2f %8.2f %10.0f %8.2f\n", s, c, ls, lc, lk / 1024, gs, gc, gk / 1024, ls / gs }'
  done
done
