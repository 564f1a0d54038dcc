#!/usr/bin/env bash
# Sets up what is missing, builds, and opens FILE (or the bundled sample) in the viewer.
set -euo pipefail
cd "$(dirname "$0")"
scripts/ensure-packages.sh $(grep -v '^#' scripts/packages.txt)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVESTREL_TESTS=OFF -DVESTREL_BENCH=OFF >/dev/null
cmake --build build --target vestrel vestrel-cli >/dev/null
file="${1:-tests/fixtures/bin/pe32_overlay.exe}"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
    echo "run.sh: no display is available (DISPLAY and WAYLAND_DISPLAY are not set), so the" >&2
    echo "viewer cannot start. The same analysis as text: build/vestrel-cli \"$file\"" >&2
    echo "(or run the viewer under a virtual display: xvfb-run -a build/viewer/vestrel \"$file\")" >&2
    exit 1
fi
exec build/viewer/vestrel "$file"
