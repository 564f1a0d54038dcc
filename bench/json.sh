#!/usr/bin/env bash
# Speed of the JSON report, beside the bare one-pass byte histogram (bench/histogram_files.cpp):
#
#   1. JSON throughput: a 2.6 MB file that declares 65,535 sections (bench/json_inputs): MB of
#      JSON per second of the time the `--json` report takes beyond the readable summary, beyond
#      a batch run that keeps FileName only, and of the whole `--json` run.
#   2. A mixed folder of real PE files in one call (`--json -r DIR -j 1`) against the histogram
#      over the same files, run in turns and compared pair by pair: the PE files of Debian's wine
#      (libwine) and mono class libraries, the test fixtures and the regression inputs. Packages
#      that are not installed are fetched with `apt-get download` and unpacked into a temporary
#      folder (nothing is installed).
#   3. `--headers-only --json` on an 8 GiB sparse file with a valid PE header (wall time), and
#      the readable summary of a 4 GiB one (peak resident memory, from /usr/bin/time -v).
#
#      With --hashes, the same folder again for each hash of --hashes (md5, sha1, sha256,
#      authentihash, ssdeep, tlsh, all) beside the histogram: what each one costs.
#
#   bench/json.sh [BUILD_DIR=build] [RUNS=5] [--skip-corpus] [--skip-large] [--hashes]
#
# Each time is the median of RUNS runs after one warm-up run; CPU times (user + system) are
# given beside wall times, as they move less on a busy machine.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build
if [[ $# -gt 0 && -d $1 && -x $1/vestrel-cli ]]; then build=$1; shift; fi
runs=5
if [[ $# -gt 0 && $1 =~ ^[0-9]+$ ]]; then runs=$1; shift; fi
corpus=1 large=1 hashes=0
for a in "$@"; do
    case $a in
        --skip-corpus) corpus=0 ;;
        --skip-large) large=0 ;;
        --hashes) hashes=1 ;;
        *) echo "json.sh: unknown argument $a" >&2; exit 64 ;;
    esac
done
cli=$build/vestrel-cli
gen=$build/bench/json_inputs
hist=$build/bench/histogram_files
for exe in "$cli" "$gen" "$hist"; do
    [[ -x $exe ]] || { echo "json.sh: $exe not found; build vestrel-cli, json_inputs and histogram_files" >&2; exit 1; }
done
[[ -x /usr/bin/time ]] || { echo "json.sh: /usr/bin/time is needed (Debian package time)" >&2; exit 1; }

tmp=$(mktemp -d "${TMPDIR:-/tmp}/json_bench.XXXXXX")
trap 'rm -rf "$tmp"' EXIT

# Median wall and CPU seconds ("WALL CPU") of RUNS runs of a shell command line. With a second
# argument N each run starts the command N times in a row and the time of one is given (the
# clock /usr/bin/time reads ticks in hundredths of a second).
median() {
    local n=${2:-1}
    sh -c "$1" >/dev/null 2>&1 || true
    for _ in $(seq 1 "$runs"); do
        /usr/bin/time -f '%e %U %S' -o "$tmp/t" \
            sh -c "for i in \$(seq 1 $n); do $1; done" >/dev/null 2>&1 || true
        tail -n 1 "$tmp/t"
    done >"$tmp/times"
    local m=$(((runs + 1) / 2))
    echo "$(awk -v n="$n" '{print $1 / n}' "$tmp/times" | sort -g | sed -n "${m}p")" \
         "$(awk -v n="$n" '{print ($2 + $3) / n}' "$tmp/times" | sort -g | sed -n "${m}p")"
}

# ---- 1. JSON throughput ------------------------------------------------------------------------
# With 512 bytes of raw data per section (each section's entropy is computed, by both reports)
# and with none. Beyond the summary: the issue's measure. Beyond --only FileName (batch mode,
# where the rows of a key left out are never made): the time the JSON document itself takes.
for raw in 512 0; do
    f=$tmp/sections$raw.dll
    "$gen" sections "$f" "$raw"
    json_bytes=$("$cli" --json "$f" | wc -c)
    read -r tj cj < <(median "\"$cli\" --json \"$f\"" 10)
    read -r ts cs < <(median "\"$cli\" \"$f\"" 10)
    read -r tb cb < <(median "\"$cli\" --json -r \"$f\" -j 1" 10)
    read -r to co < <(median "\"$cli\" --json -r \"$f\" -j 1 --only FileName" 10)
    echo "65,535 sections with $raw raw bytes each: $(stat -c %s "$f") bytes, $json_bytes bytes of JSON"
    awk -v b="$json_bytes" -v tj="$tj" -v cj="$cj" -v ts="$ts" -v cs="$cs" -v tb="$tb" -v cb="$cb" \
        -v to="$to" -v co="$co" '
    function rate(d) { return d > 0 ? sprintf("%8.1f MB/s", b / 1e6 / d) : "  not slower" }
    BEGIN {
        printf "  --json                    %7.3f s wall %7.3f s cpu\n", tj, cj
        printf "  summary                   %7.3f s wall %7.3f s cpu\n", ts, cs
        printf "  --json -r                 %7.3f s wall %7.3f s cpu\n", tb, cb
        printf "  --json -r --only FileName %7.3f s wall %7.3f s cpu\n", to, co
        printf "  JSON beyond the summary:        %s wall %s cpu\n", rate(tj - ts), rate(cj - cs)
        printf "  JSON beyond --only FileName:    %s wall %s cpu\n", rate(tb - to), rate(cb - co)
        printf "  whole --json run:               %s wall %s cpu\n", rate(tj), rate(cj) }'
done

# ---- 2. many real files in one call ------------------------------------------------------------
if [[ $corpus == 1 ]]; then
    dir=$tmp/corpus
    mkdir -p "$dir"/{wine,mono,fixtures,regressions}
    fetch() {  # PACKAGE...: unpacked into $tmp/pkg
        (cd "$tmp" && apt-get download "$@" >/dev/null 2>&1) || true
        for deb in "$tmp"/*.deb; do [[ -e $deb ]] && dpkg -x "$deb" "$tmp/pkg"; done
        rm -f "$tmp"/*.deb
    }
    wine=/usr/lib/x86_64-linux-gnu/wine/x86_64-windows
    if [[ ! -d $wine ]]; then
        fetch libwine
        wine=$tmp/pkg$wine
    fi
    mono=/usr/lib/mono
    if [[ -z $(find -L "$mono" -name '*.dll' 2>/dev/null | head -n 1) ]]; then
        fetch libmono-corlib4.5-cil libmono-system4.0-cil libmono-system-core4.0-cil \
            libmono-system-xml4.0-cil libmono-system-data4.0-cil libmono-microsoft-csharp4.0-cil
        mono=$tmp/pkg/usr/lib/mono
    fi
    [[ -d $wine ]] && find -L "$wine" -type f -exec cp -L {} "$dir/wine/" \;
    [[ -d $mono ]] && find -L "$mono" -type f \( -name '*.dll' -o -name '*.exe' \) \
        -exec cp -L --backup=numbered {} "$dir/mono/" \;
    cp "$root"/tests/fixtures/bin/* "$dir/fixtures/"
    find "$root/tests/regressions" -type f ! -name '*.md' -exec cp {} "$dir/regressions/" \;
    find "$dir" -type f | sort >"$tmp/files"
    files=$(wc -l <"$tmp/files")
    bytes=$(xargs -d '\n' stat -c %s <"$tmp/files" | awk '{s += $1} END {print s}')
    echo "mixed folder: $files files, $(awk -v b="$bytes" 'BEGIN {printf "%.1f MiB", b / 1048576}')" \
         "(wine $(ls "$dir/wine" | wc -l), mono $(ls "$dir/mono" | wc -l), fixtures and regressions" \
         "$(($(ls "$dir/fixtures" | wc -l) + $(ls "$dir/regressions" | wc -l))))"
    # The two commands take turns (histogram, batch, histogram, ...) and the ratio is taken pair
    # by pair, so that a machine whose speed drifts during the runs moves both sides alike.
    one() {  # COMMAND: "WALL CPU" of one run
        /usr/bin/time -f '%e %U %S' -o "$tmp/t" sh -c "$1" >/dev/null 2>&1 || true
        awk '{print $1, $2 + $3}' "$tmp/t"
    }
    # compare LABEL COMMAND: COMMAND over the folder beside the histogram.
    compare() {
        local hcmd="\"$hist\" <\"$tmp/files\"" bcmd=$2
        sh -c "$hcmd" >/dev/null 2>&1; sh -c "$bcmd" >/dev/null 2>&1 || true
        for _ in $(seq 1 "$runs"); do echo "$(one "$hcmd") $(one "$bcmd")"; done >"$tmp/pairs"
        awk -v b="$bytes" -v label="$1" '
        function med(col,   n, i, j, t, v) {
            n = 0
            for (i = 1; i <= NR; ++i) v[++n] = col == 5 ? w3[i] / w1[i] : col == 6 ? w4[i] / w2[i] : x[col, i]
            for (i = 2; i <= n; ++i) for (j = i; j > 1 && v[j - 1] > v[j]; --j) { t = v[j]; v[j] = v[j - 1]; v[j - 1] = t }
            return v[int((n + 1) / 2)]
        }
        { for (c = 1; c <= 4; ++c) x[c, NR] = $c; w1[NR] = $1; w2[NR] = $2; w3[NR] = $3; w4[NR] = $4 }
        END {
            printf "  %-21s %7.3f s wall %7.3f s cpu  %7.1f MiB/s\n", "byte histogram", med(1), med(2), b / 1048576 / med(1)
            printf "  %-21s %7.3f s wall %7.3f s cpu  %7.1f MiB/s\n", label, med(3), med(4), b / 1048576 / med(3)
            printf "  ratio to the histogram (median of %d pairs): %.3f wall, %.3f cpu\n", NR, med(5), med(6) }' "$tmp/pairs"
    }
    compare "--json -r -j 1" "\"$cli\" --json -r \"$dir\" -j 1"
    if [[ $hashes == 1 ]]; then
        for h in md5 sha1 sha256 authentihash ssdeep tlsh all; do
            compare "--hashes $h" "\"$cli\" --json -r \"$dir\" -j 1 --hashes $h"
        done
    fi
fi

# ---- 3. large sparse files ---------------------------------------------------------------------
if [[ $large == 1 ]]; then
    "$gen" sparse "$tmp/8g.exe" 8
    read -r t8 c8 < <(median "\"$cli\" --headers-only --json \"$tmp/8g.exe\"")
    echo "8 GiB sparse, --headers-only --json: $t8 s wall, $c8 s cpu"
    rm -f "$tmp/8g.exe"
    "$gen" sparse "$tmp/4g.exe" 4
    /usr/bin/time -v "$cli" "$tmp/4g.exe" >/dev/null 2>"$tmp/v" || true
    awk -F': ' '/Maximum resident set size/ {printf "4 GiB sparse, summary: peak %.1f MiB resident", $2 / 1024}
                /Elapsed \(wall clock\)/ {w = $2} END {print ", " w " wall"}' "$tmp/v"
fi
