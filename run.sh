#!/usr/bin/env bash
# Sets up what is missing, builds, and shows the analysis of FILE (or of the bundled sample).
set -euo pipefail
cd "$(dirname "$0")"
scripts/ensure-packages.sh $(grep -v '^#' scripts/packages.txt)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVESTREL_TESTS=OFF -DVESTREL_BENCH=OFF >/dev/null
cmake --build build --target vestrel-cli >/dev/null
file="${1:-tests/fixtures/bin/pe32_overlay.exe}"
exec build/vestrel-cli "$file"
