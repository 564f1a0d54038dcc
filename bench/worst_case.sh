#!/usr/bin/env bash
# Wall time, CPU time and peak memory of the whole analysis on the costliest input that
# bench/worst_case.cpp writes: `vestrel-cli --json --strings FILE` and `vestrel-cli --all FILE`.
#
#   bench/worst_case.sh [BUILD_DIR=build] [SIZE_MIB=64] [GENERATOR OPTIONS...]
#
# Builds nothing: BUILD_DIR must already hold vestrel-cli and bench/worst_case. GENERATOR
# OPTIONS go to the generator, e.g. --only=exports or --skip=resources,imports (see
# `BUILD_DIR/bench/worst_case --help`). The file is written to a temporary directory and removed
# afterwards.
#
# Each run is stopped after WORST_CASE_TIMEOUT seconds (default 300) and may use at most
# WORST_CASE_MEM_MIB MiB of address space (default 6144). Note that an allocation refused by
# the limit inside a decoder only ends that decoder, so a run at the limit may still finish:
# it is then marked "at the memory limit" and its results are incomplete.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build
size=64
if [[ $# -gt 0 && $1 != --* ]]; then build=$1; shift; fi
if [[ $# -gt 0 && $1 =~ ^[0-9]+$ ]]; then size=$1; shift; fi
limit=${WORST_CASE_TIMEOUT:-300}
mem_mib=${WORST_CASE_MEM_MIB:-6144}

cli=$build/vestrel-cli
gen=$build/bench/worst_case
for exe in "$cli" "$gen"; do
    if [[ ! -x $exe ]]; then
        echo "worst_case.sh: $exe not found; build the vestrel-cli and worst_case targets first" >&2
        exit 1
    fi
done

tmp=$(mktemp -d "${TMPDIR:-/tmp}/worst_case.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
file=$tmp/worst.dll

"$gen" "$file" "$size" "$@" >"$tmp/layout"
echo "file: $(stat -c %s "$file") bytes ($size MiB); $(sed -n 2p "$tmp/layout")"
echo "limits: ${limit} s, ${mem_mib} MiB address space"

# measure LABEL COMMAND...: runs COMMAND with stdout discarded and prints one line of figures.
measure() {
    local label=$1
    shift
    local stats=$tmp/time.txt status=0
    (
        ulimit -v $((mem_mib * 1024))
        exec /usr/bin/time -v -o "$stats" timeout "$limit" "$@" >/dev/null 2>"$tmp/stderr"
    ) || status=$?
    local oom=0
    if grep -q bad_alloc "$tmp/stderr"; then oom=1; fi
    awk -v label="$label" -v limit="$limit" -v cap="$mem_mib" -v status="$status" -v oom="$oom" '
        /Elapsed \(wall clock\)/ {
            n = split($NF, t, ":"); wall = 0
            for (i = 1; i <= n; ++i) wall = wall * 60 + t[i]
        }
        /User time \(seconds\)/ { user = $NF }
        /System time \(seconds\)/ { sys = $NF }
        /Maximum resident set size/ { rss = $NF / 1024 }
        END {
            note = ""
            if (status == 124) note = "  STOPPED at the " limit " s limit"
            else if (oom) note = "  OUT OF MEMORY at the limit"
            else if (rss >= 0.85 * cap) note = "  at the memory limit: results incomplete"
            if (status != 0 && status != 124) note = note " (exit status " status ")"
            printf "%-22s wall %8.2f s   cpu %8.2f s (user %.2f, sys %.2f)   max RSS %8.1f MiB%s\n",
                   label, wall, user + sys, user, sys, rss, note
        }' "$stats"
    if [[ $status -ne 0 && $status -ne 124 && -s $tmp/stderr ]]; then
        sed 's/^/    /' "$tmp/stderr" | tail -n 3
    fi
}

measure "--json --strings" "$cli" --json --strings "$file"
measure "--all" "$cli" --all "$file"
