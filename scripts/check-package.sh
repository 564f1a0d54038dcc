#!/usr/bin/env bash
# Checks the Debian package that `cmake --build BUILD_DIR --target package` wrote: lintian finds
# no error in it, and the programs unpacked from it (dpkg-deb -x into a temporary root) run:
# `vestrel-cli --version` names the package's version and `vestrel-cli --json` reads a fixture.
# The desktop entry and the AppStream metadata it carries pass their validators.
#
#   scripts/check-package.sh [BUILD_DIR=build]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}

shopt -s nullglob
debs=("$build"/vestrel_*.deb)
if [[ ${#debs[@]} -ne 1 ]]; then
    echo "check-package.sh: expected one vestrel_*.deb in $build, found ${#debs[@]}" >&2
    exit 1
fi
deb=${debs[0]}
version=$(dpkg-deb -f "$deb" Version)
arch=$(dpkg-deb -f "$deb" Architecture)
[[ $(basename "$deb") == "vestrel_${version}_${arch}.deb" ]] ||
    { echo "check-package.sh: unexpected name $(basename "$deb")" >&2; exit 1; }
echo "package: $(basename "$deb"), depends: $(dpkg-deb -f "$deb" Depends)"

# Errors fail; warnings are shown. (As root lintian wants to be told that this is meant.)
lintian --allow-root --fail-on error --tag-display-limit 0 "$deb"

tmp=$(mktemp -d "${TMPDIR:-/tmp}/vestrel-deb.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
dpkg-deb -x "$deb" "$tmp"

cli=$tmp/usr/bin/vestrel-cli
got=$("$cli" --version)
if [[ $got != "vestrel-cli $version" ]]; then
    echo "check-package.sh: vestrel-cli --version says '$got', the package is $version" >&2
    exit 1
fi
fixture=$root/tests/fixtures/bin/pe32_overlay.exe
if ! "$cli" --json "$fixture" | python3 -c 'import json, sys; sys.exit(not json.load(sys.stdin)["Valid"])'; then
    echo "check-package.sh: vestrel-cli --json from the package did not read the fixture" >&2
    exit 1
fi

for f in usr/share/man/man1/vestrel-cli.1.gz usr/share/bash-completion/completions/vestrel-cli \
         usr/share/doc/vestrel/copyright usr/share/doc/vestrel/changelog.gz; do
    [[ -f $tmp/$f ]] || { echo "check-package.sh: $f is not in the package" >&2; exit 1; }
done
if [[ -x $tmp/usr/bin/vestrel ]]; then
    desktop-file-validate "$tmp/usr/share/applications/vestrel.desktop"
    appstreamcli validate --no-net "$tmp"/usr/share/metainfo/*.metainfo.xml
    [[ -f $tmp/usr/share/man/man1/vestrel.1.gz ]] ||
        { echo "check-package.sh: the viewer's manual page is not in the package" >&2; exit 1; }
fi
echo "package checked: $got"
