#!/usr/bin/env bash
# The tests that need a terminal skip themselves, and do not fail, where no
# pseudo-terminal can be opened: they are run again in a mount namespace whose
# /dev/pts is an empty file system.
# Usage: no_terminal_skip.sh path-to-test_editor path-to-test_e2e path-to-editor_tmux.sh path-to-lorvo path-to-test_cli
set -uo pipefail
test_editor="$1" test_e2e="$2" tmux_script="$3" lorvo="$4" test_cli="$5"

if ! unshare --mount true 2>/dev/null; then
  echo "SKIP: no mount namespace can be made here" >&2
  exit 77
fi

unshare --mount bash -c '
  set -uo pipefail
  mount -t tmpfs none /dev/pts || exit 77
  status=0
  check_gtest() {
    local out
    out="$("$1" --gtest_filter="$2" 2>&1)"
    if [ $? -ne 0 ] || ! grep -q "\[  SKIPPED \]" <<<"$out" || grep -q "\[  FAILED  \]" <<<"$out"; then
      echo "FAIL: $2 did not skip:" >&2
      echo "$out" >&2
      status=1
    fi
  }
  check_gtest "$1" "LineEditorTerminal.*"
  check_gtest "$2" "TerminalTest.*"
  check_gtest "$5" "TablePrinterTest.FitsTheWidthOfARealTerminal"
  bash "$3" "$4" >/dev/null 2>&1
  code=$?
  if [ $code -ne 77 ]; then
    echo "FAIL: the tmux test ended with $code, not the skip code 77" >&2
    status=1
  fi
  exit $status
' _ "$test_editor" "$test_e2e" "$tmux_script" "$lorvo" "$test_cli"
