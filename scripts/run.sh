#!/usr/bin/env bash
# Builds lorimet and starts it on the current X display.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
lorimet_install "${LORIMET_BUILD_PACKAGES[@]}" libgtest-dev libgif-dev

cmake --preset default >/dev/null
cmake --build --preset default --target lorimet -j"$(nproc)"

if [ -z "${DISPLAY:-}" ]; then
  echo "lorimet needs an X display: run it from a desktop session (or set DISPLAY)." >&2
  exit 1
fi
exec build/lorimet
