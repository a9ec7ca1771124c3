#!/usr/bin/env bash
# Drives `lorvo -e` in a real terminal (tmux): a query is typed and seen coloured,
# a keyword is completed with Tab, Enter runs the query and prints its table, an
# error leaves the session running with its variables, a statement spans three
# lines, and "exit" ends the run with "Goodbye!" and exit code 0.
# Usage: editor_tmux.sh [path-to-lorvo]   (default: $LORVO_BINARY)
set -euo pipefail

lorvo="${1:-${LORVO_BINARY:-}}"
if [ -z "$lorvo" ] || [ ! -x "$lorvo" ]; then
  echo "usage: $0 path-to-lorvo (or set LORVO_BINARY)" >&2
  exit 2
fi
lorvo="$(cd "$(dirname "$lorvo")" && pwd)/$(basename "$lorvo")"
command -v tmux >/dev/null || { echo "tmux is not installed" >&2; exit 2; }
# Where no pseudo-terminal can be opened (no /dev/pts in a minimal container) the
# test is skipped, with the reason; 77 is the skip code CTest is told about.
if ! script -qec true /dev/null >/dev/null 2>&1; then
  echo "SKIP: no pseudo-terminal can be opened here" >&2
  exit 77
fi

work="$(mktemp -d /tmp/lorvo-editor-e2e-XXXXXX)"
socket="$work/tmux.sock"
tmux_cmd() { tmux -S "$socket" "$@"; }
cleanup() {
  tmux_cmd kill-server 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# A repository with one commit on "main"; no user or system configuration is read.
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" GIT_CONFIG_NOSYSTEM=1
mkdir -p "$HOME" "$work/repo"
git -C "$work/repo" init -q -b main
echo hello > "$work/repo/file.txt"
git -C "$work/repo" add file.txt
GIT_AUTHOR_DATE="2024-01-02T03:04:05Z" GIT_COMMITTER_DATE="2024-01-02T03:04:05Z" \
  git -C "$work/repo" -c user.name=Tester -c user.email=tester@example.com commit -q -m "first commit"

fail() {
  echo "FAIL: $1" >&2
  echo "----- screen -----" >&2
  tmux_cmd capture-pane -p -t editor >&2 || true
  exit 1
}

screen() { tmux_cmd capture-pane -p -t editor; }
screen_with_escapes() { tmux_cmd capture-pane -e -p -t editor; }

# Waits until the plain screen holds the fixed text $1.
wait_for() {
  local text="$1"
  for _ in $(seq 1 100); do
    if screen | grep -qF -- "$text"; then return 0; fi
    sleep 0.1
  done
  fail "timed out waiting for: $text"
}

tmux_cmd new-session -d -s editor -x 120 -y 40 \
  "cd '$work' && '$lorvo' -e -r '$work/repo'; echo \"EXIT CODE \$?\"; sleep 60"

wait_for "lorvo >"

# Keywords magenta (palette 13), strings yellow (11), the hint dark grey (8).
tmux_cmd send-keys -t editor -l 'select name, "x" from branches whe'
wait_for 'from branches whe'
coloured="$(screen_with_escapes)"
grep -qF $'\e[38;5;13mselect' <<<"$coloured" || fail "select is not magenta"
grep -qF $'\e[38;5;13mfrom' <<<"$coloured" || fail "from is not magenta"
grep -qF $'\e[38;5;11m"x"' <<<"$coloured" || fail "the string is not yellow"
grep -qF $'\e[38;5;8mre' <<<"$coloured" || fail "no grey hint after whe"

# Tab puts in the first keyword and lists the others.
tmux_cmd send-keys -t editor Tab
wait_for 'where  when'
wait_for 'from branches where'
grep -qF $'\e[38;5;13mwhere' <<<"$(screen_with_escapes)" || fail "the completed where is not magenta"

tmux_cmd send-keys -t editor -l ' name = "refs/heads/main"'
tmux_cmd send-keys -t editor Enter
wait_for '"x"'
for _ in $(seq 1 100); do
  # The result shows the branch (its full name) on a line of its own, and a fresh prompt follows.
  if screen | grep -v 'lorvo >' | grep -q 'main' && [ "$(screen | grep -c 'lorvo >')" -ge 2 ]; then break; fi
  sleep 0.1
done
screen | grep -v 'lorvo >' | grep -q 'main' || fail "no result row with main"

# An error is reported and the session goes on, its variables kept.
tmux_cmd send-keys -t editor -l 'set @x = 41'
tmux_cmd send-keys -t editor Enter
tmux_cmd send-keys -t editor -l 'select nosuch from branches'
tmux_cmd send-keys -t editor Enter
wait_for 'Unknown column `nosuch`'
tmux_cmd send-keys -t editor -l 'select @x + 1 as answer'
tmux_cmd send-keys -t editor Enter
wait_for 'answer'
screen | grep -q '│ 42 ' || fail "no 42 after the error"

# A statement over three lines: each line after the first under the continuation
# prompt, the whole run at its ";" (a lone ";" would end the tmux command).
tmux_cmd send-keys -t editor -l 'select name,'
tmux_cmd send-keys -t editor Enter
tmux_cmd send-keys -t editor -l 'commit_count'
tmux_cmd send-keys -t editor Enter
tmux_cmd send-keys -t editor -l 'from branches\;'
tmux_cmd send-keys -t editor Enter
wait_for 'commit_count │'
screen | grep -qxF 'lorvo > select name,' || fail "the first line of the statement is not on a row of its own"
screen | grep -qxF '   ...> commit_count' || fail "no continuation prompt before the second line"
screen | grep -qxF '   ...> from branches;' || fail "no continuation prompt before the third line"

tmux_cmd send-keys -t editor -l 'exit'
tmux_cmd send-keys -t editor Enter
wait_for 'Goodbye!'
# A session at a terminal ends normally after the errors it showed.
wait_for 'EXIT CODE 0'
echo "PASS"
