#!/usr/bin/env bash
# Installs what is missing, builds the release binary and runs it with the given arguments.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/install-deps.sh" >&2
cmake -S "$root" -B "$root/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLORVO_TESTS=OFF >/dev/null
cmake --build "$root/build/release" --target lorvo >/dev/null
exec "$root/build/release/lorvo" "$@"
