#!/usr/bin/env bash
# Builds the libFuzzer target with clang and the sanitizers in build/fuzz, and fuzzes the
# query road for the given number of seconds (default one hour), starting from the seed
# corpus. New inputs are kept in build/fuzz/corpus for the next run; a crashing input is
# written to build/fuzz/artifacts/ and ends the run with libFuzzer's report.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
seconds="${1:-3600}"
build="$root/build/fuzz"

compiler="${CXX:-}"
if [[ -z "$compiler" ]]; then
  for candidate in clang++ clang++-19 clang++-18 clang++-17 clang++-16; do
    command -v "$candidate" >/dev/null || continue
    version="$("$candidate" -dumpversion)"
    if (( ${version%%.*} >= 16 )); then compiler="$candidate"; break; fi
  done
fi
if [[ -z "$compiler" ]]; then
  echo "run-fuzzer.sh: needs clang++ 16 or newer (Debian 12: apt-get install clang-16)" >&2
  exit 1
fi

flags=()
major="$("$compiler" -dumpversion)"
major="${major%%.*}"
if (( major < 19 )); then
  # These versions implement what std::expected needs but still announce the older
  # concepts level, so the GNU library would hide the type; announce the level they meet.
  flags+=("-DCMAKE_CXX_FLAGS=-U__cpp_concepts -D__cpp_concepts=202002L")
fi

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER="$compiler" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DLORVO_SANITIZE=ON -DLORVO_FUZZ=ON "${flags[@]}" >&2
cmake --build "$build" --target fuzz_query >&2

# libFuzzer takes one input per file: every seed line becomes a file of its own.
seeds="$build/seed-corpus"
rm -rf "$seeds"
mkdir -p "$seeds" "$build/corpus" "$build/artifacts"
awk -v dir="$seeds" 'length($0) > 0 && !/^--/ { file = sprintf("%s/seed-%05d", dir, ++n); printf "%s", $0 > file; close(file) }' \
  "$root"/tests/fuzz/seeds/*.txt

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}"
exec "$build/tests/fuzz/fuzz_query" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=4096 -max_len=4096 \
  -artifact_prefix="$build/artifacts/" "$build/corpus" "$seeds"
