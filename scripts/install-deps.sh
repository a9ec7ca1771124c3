#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need; skips what is present.
# The program links the static archives these -dev packages ship, the ones of the
# git library's own dependencies (mbedTLS's crypto, http-parser, PCRE2) included.
set -euo pipefail
packages=(g++ cmake ninja-build git pkg-config libgit2-dev libdeflate-dev zlib1g-dev libjemalloc-dev libre2-dev libicu-dev libsqlite3-dev
          libmbedtls-dev libhttp-parser-dev libpcre2-dev
          nlohmann-json3-dev libgtest-dev libgmock-dev libbenchmark-dev tmux)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
