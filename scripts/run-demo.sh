#!/usr/bin/env bash
# Builds everything and runs the most complete program on the virtual PC:
# in a window when a display is present, headless (PNG snapshots) otherwise.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh libsdl2-dev
cmake -S . -B build/plain -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/plain -j "$(nproc)"
prog=build/plain/bin/flyover
if [ ! -x "$prog" ]; then prog=build/plain/bin/picture_check; fi
mkdir -p shots
export QZPC_SHOTS=${QZPC_SHOTS:-$PWD/shots}
exec "$prog" "$@"
