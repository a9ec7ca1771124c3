#!/usr/bin/env bash
# Installs what is missing, builds the release binary and runs it with the given arguments.
# Standard output belongs to the program alone: installing, configuring and building
# report on standard error (ninja writes the compiler's errors on its standard output, so
# that is sent there too), and a result can be piped or redirected as it is.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build/release"
binary="$build/lorvo"

"$root/scripts/install-deps.sh" >&2

if [[ ! -f "$build/build.ninja" ]]; then
  echo "run.sh: configuring the release build in $build" >&2
  if ! cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLORVO_TESTS=OFF >&2; then
    echo "run.sh: configuring failed (see above); nothing was run" >&2
    exit 1
  fi
fi
if [[ ! -x "$binary" ]]; then
  echo "run.sh: building $binary for the first time; this takes a few minutes" >&2
fi
if ! cmake --build "$build" --target lorvo >&2; then
  echo "run.sh: the build failed (the compiler's errors are above); nothing was run" >&2
  exit 1
fi
exec "$binary" "$@"
