#!/usr/bin/env bash
# Edits a copy of every EXE of wine's x86_64 folder and starts each edited copy under wine beside
# the original, to see that edited real programs still load. Run by hand (needs the Debian
# package wine64); the test command does not run it.
#
#   scripts/edit-wine-exes.sh [CLI] [WORKDIR]
#
# CLI defaults to build/vestrel-cli, WORKDIR to a new temporary folder (kept, for a look at the
# files). Per EXE, two copies are edited: a small change (--set, --file-version; the resources
# stay in their section) and a large one (a long Comments string, a new icon and the manifest's
# execution level: the resources move to a grown or new section). Each edited copy must be read
# by objdump -h with the same section names as the original, and is started under wine with
# "/?" (WINEDEBUG=-all, no display, 10 s at most) beside the original: the exit status must be
# the same (124: still running after 10 s, as services and windows are). Prints one line per
# difference and the totals.
set -uo pipefail
cd "$(dirname "$0")/.."
cli=$(realpath "${1:-build/vestrel-cli}")
work=${2:-$(mktemp -d "${TMPDIR:-/tmp}/vestrel-wine.XXXXXX")}
src=/usr/lib/x86_64-linux-gnu/wine/x86_64-windows
ico=$(realpath tests/fixtures/icons/three.ico)
wine=$(command -v wine64 || command -v wine || ls /usr/lib/wine/wine64 2>/dev/null)
[ -n "$wine" ] || { echo "edit-wine-exes.sh: wine not found; install Debian package wine64" >&2; exit 1; }
[ -x "$cli" ] || { echo "edit-wine-exes.sh: $cli not found; build first" >&2; exit 1; }
objdump=$(command -v x86_64-w64-mingw32-objdump || command -v objdump)
mkdir -p "$work/orig" "$work/small" "$work/large"
# A copy of the program, so that a build running meanwhile does not pull it away.
cp "$cli" "$work/vestrel-cli" && cli=$work/vestrel-cli
export WINEPREFIX=$work/prefix WINEDEBUG=-all DISPLAY=
"$wine" wineboot -i >/dev/null 2>&1 || true

long=$(printf 'x%.0s' $(seq 1 6000))
sections() { "$objdump" -h "$1" 2>&1 | awk '$1 ~ /^[0-9]+$/ {printf "%s ", $2}'; }
run() { (cd "$(dirname "$1")" && timeout 10 "$wine" "$1" '/?' </dev/null >/dev/null 2>&1); echo $?; }

total=0 edited=0 readable=0 same=0 grown=0
for f in "$src"/*.exe; do
    name=$(basename "$f")
    total=$((total + 1))
    cp "$f" "$work/orig/$name"
    cp "$f" "$work/small/$name"
    cp "$f" "$work/large/$name"
    ok=1
    "$cli" --set CompanyName="Edited copy" --file-version 9.8.7.6 "$work/small/$name" >/dev/null 2>"$work/small/$name.err" || ok=0
    "$cli" --set Comments="$long" --set-icon "$ico" --requested-execution-level asInvoker \
        "$work/large/$name" >"$work/large/$name.out" 2>"$work/large/$name.err" || ok=0
    if [ $ok = 0 ]; then
        echo "$name: not edited: $(cat "$work/small/$name.err" "$work/large/$name.err")"
        continue
    fi
    edited=$((edited + 1))
    grep -q 'the file grows' "$work/large/$name.out" && grown=$((grown + 1))
    # The same names, and .rsrc2 last when the resources went to a new section.
    want=$(sections "$f") fine=1
    for copy in small large; do
        got=$(sections "$work/$copy/$name")
        [[ $got == "$want" || $got == "$want.rsrc2 " ]] || { fine=0; echo "$name ($copy): objdump: $got"; }
    done
    ((fine)) && readable=$((readable + 1))
    a=$(run "$work/orig/$name") b=$(run "$work/small/$name") c=$(run "$work/large/$name")
    if [[ $a == "$b" && $a == "$c" ]]; then same=$((same + 1)); else echo "$name: exit $a, edited $b and $c"; fi
done
"$(dirname "$wine")/wineserver" -k 2>/dev/null || true
echo "$total EXEs: $edited edited twice ($grown with the resources moved), $readable read alike by objdump," \
     "$same started under wine with the original's exit status; files in $work"
