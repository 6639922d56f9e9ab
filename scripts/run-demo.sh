#!/usr/bin/env bash
# Builds everything, writes the terrain demo's data set and runs flyover on
# the virtual PC in that folder: in a window when a display is present,
# headless (PNG snapshots) otherwise.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh libsdl2-dev
cmake -S . -B build/plain -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/plain -j "$(nproc)"
bin=$PWD/build/plain/bin
data=$PWD/build/plain/flyover-data
mkdir -p "$data" shots
export QZPC_SHOTS=${QZPC_SHOTS:-$PWD/shots}
# Without a display nobody can press Esc: fly the short scripted tour.
tour=
if [ -z "${DISPLAY:-}" ] && [ -z "${QZPC_INPUT:-}" ]; then
  tour=yes
  export QZPC_INPUT=$PWD/demo/data/tour.in
  export QZPC_SHOT_FRAMES=${QZPC_SHOT_FRAMES:-100,300,480}
fi
QZPC_DISPLAY=headless "$bin/flyover_data" "$data" >/dev/null
cd "$data"
if [ -z "$tour" ]; then
  exec "$bin/flyover" "$@"
fi
status=0
"$bin/flyover" "$@" || status=$?
echo "No display: flew the scripted tour ($QZPC_INPUT) headless."
echo "Snapshots of frames $QZPC_SHOT_FRAMES are in $QZPC_SHOTS"
exit $status
