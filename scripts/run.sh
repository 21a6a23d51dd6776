#!/usr/bin/env bash
# Installs what is missing, builds the program and its plug-ins, and starts it (under a
# virtual X server when there is no display). Arguments are passed on to the program.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
args=()
for a in "$@"; do
  if [ -e "$a" ]; then args+=("$(realpath "$a")"); else args+=("$a"); fi
done
cd "$root"
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOV_TESTS=OFF -DOV_UNITY=ON >/dev/null
cmake --build build -j "$(nproc)"
# The program loads its plug-ins from the LIB folder of its working directory.
cd build
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24" ./ORV "${args[@]}"
fi
exec ./ORV "${args[@]}"
