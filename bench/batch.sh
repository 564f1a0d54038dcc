#!/usr/bin/env bash
# Throughput of the batch mode (vestrel-cli --json -r DIR) with -j 1 and -j 2, beside a bare
# one-pass byte histogram over the same files (bench/histogram_files.cpp), as files per second,
# MiB per second and ratios to the histogram.
#
#   bench/batch.sh [BUILD_DIR=build] [--wine | --fixtures | DIR] [RUNS=3]
#
# The folder: DIR when given; with --wine the PE folder of Debian's wine packages, from the
# installed package when present, else fetched with `apt-get download libwine` and unpacked
# with `dpkg -x` into a temporary folder; with --fixtures (the default when wine is not
# installed) a generated folder of 40 copies of every test fixture. Each figure is the median
# of RUNS runs, after one warm-up run that brings the files into the page cache.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build
if [[ $# -gt 0 && -d $1 && -x $1/vestrel-cli ]]; then build=$1; shift; fi
source=${1:-auto}
runs=${2:-3}
cli=$build/vestrel-cli
[[ -x $cli ]] || { echo "batch.sh: $cli not found; build vestrel-cli first" >&2; exit 1; }

tmp=$(mktemp -d "${TMPDIR:-/tmp}/batch_bench.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
wine_dir=/usr/lib/x86_64-linux-gnu/wine/x86_64-windows

if [[ $source == auto ]]; then
    if [[ -d $wine_dir ]]; then source=$wine_dir; else source=--fixtures; fi
fi
case $source in
    --wine)
        if [[ -d $wine_dir ]]; then
            dir=$wine_dir
        else
            # The PE files are in libwine; the wine64 package holds the loader only.
            (cd "$tmp" && apt-get download libwine >/dev/null)
            dpkg -x "$tmp"/libwine_*.deb "$tmp/wine"
            dir=$tmp/wine$wine_dir
        fi
        ;;
    --fixtures)
        dir=$tmp/fixtures
        for i in $(seq 1 40); do
            mkdir -p "$dir/copy$i"
            cp "$root"/tests/fixtures/bin/* "$dir/copy$i/"
        done
        ;;
    *) dir=$source ;;
esac

hist=$build/bench/histogram_files
if [[ ! -x $hist ]]; then
    hist=$tmp/histogram_files
    "${CXX:-c++}" -O2 -std=c++20 -o "$hist" "$root/bench/histogram_files.cpp"
fi

find "$dir" -type f | sort >"$tmp/files"
files=$(wc -l <"$tmp/files")
bytes=$(xargs -d '\n' stat -c %s <"$tmp/files" | awk '{s += $1} END {print s}')
echo "folder: $dir"
echo "files: $files, $(awk -v b="$bytes" 'BEGIN {printf "%.1f MiB", b / 1048576}')"

# Median wall time in seconds of RUNS runs of the command.
median() {
    "$@" >/dev/null 2>&1 || true
    local times=()
    for _ in $(seq 1 "$runs"); do
        local t0 t1
        t0=$(date +%s.%N)
        "$@" >/dev/null 2>&1 || true
        t1=$(date +%s.%N)
        times+=("$(awk -v a="$t0" -v b="$t1" 'BEGIN {print b - a}')")
    done
    printf '%s\n' "${times[@]}" | sort -g | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'
}

t_hist=$(median sh -c "\"$hist\" <\"$tmp/files\"")
t_j1=$(median "$cli" --json -r "$dir" -j 1)
t_j2=$(median "$cli" --json -r "$dir" -j 2)

report() {
    awk -v name="$1" -v t="$2" -v f="$files" -v b="$bytes" -v h="$t_hist" 'BEGIN {
        printf "%-22s %8.3f s  %9.1f files/s  %8.1f MiB/s  %6.3f of the histogram\n",
               name, t, f / t, b / 1048576 / t, h / t }'
}
report "byte histogram (1 thr)" "$t_hist"
report "batch -j 1" "$t_j1"
report "batch -j 2" "$t_j2"
awk -v a="$t_j1" -v b="$t_j2" 'BEGIN {printf "-j 2 speed-up over -j 1: %.2f\n", a / b}'
