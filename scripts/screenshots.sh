#!/usr/bin/env bash
# Pictures of every visible page of the viewer on a few fixtures, for review:
#   scripts/screenshots.sh [OUT_DIR] [FILE...]
# Runs the viewer under a virtual X server (xvfb-run); the viewer saves OUT_DIR/<file>-NN-<page>.png
# and quits. OUT_DIR defaults to build/screenshots.
set -euo pipefail
cd "$(dirname "$0")/.."
out="${1:-build/screenshots}"
shift || true
files=("$@")
if [ ${#files[@]} -eq 0 ]; then
    files=(tests/fixtures/bin/pe32_overlay.exe tests/fixtures/bin/dirs64.exe
           tests/fixtures/bin/res32.exe tests/fixtures/bin/dotnet_lib.dll
           tests/fixtures/bin/delphi_std.exe tests/fixtures/bin/ver_one32.exe
           tests/fixtures/bin/zip_overlay.exe tests/fixtures/bin/ver_multi64.exe)
    # A real system DLL too, where Debian's wine64 is installed.
    wine=/usr/lib/x86_64-linux-gnu/wine/x86_64-windows/kernel32.dll
    [ -f "$wine" ] && files+=("$wine")
fi
cmake --build build --target vestrel >/dev/null
mkdir -p "$out"
# A settings folder of its own, so that sizes saved by an earlier run do not change the pictures.
export XDG_CONFIG_HOME="$(mktemp -d)"
trap 'rm -rf "$XDG_CONFIG_HOME"' EXIT
for f in "${files[@]}"; do
    VESTREL_SCREENSHOTS="$out" xvfb-run -a -s "-screen 0 1280x800x24" build/viewer/vestrel "$f"
done
# The window before any file: the hint.
VESTREL_SCREENSHOTS="$out" xvfb-run -a -s "-screen 0 1280x800x24" build/viewer/vestrel
