#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for a while.
#   fuzz/run.sh SECONDS [TARGET...]    run each target SECONDS seconds (default: all targets)
#   fuzz/run.sh --runs N [TARGET...]   run each target N executions (the smoke run of the tests)
# Corpora grow in build-fuzz/corpus/<target> (seeded from fuzz/seeds/<target> and the fixtures);
# crashes land in fuzz/crashes/<target>/ and make the script fail.
set -euo pipefail
cd "$(dirname "$0")/.."
limit=(-max_total_time=60)
if [ "${1:-}" = "--runs" ]; then limit=(-runs="$2"); shift 2
elif [ -n "${1:-}" ]; then limit=(-max_total_time="$1"); shift; fi

CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVESTREL_FUZZ=ON -DVESTREL_SANITIZE=ON -DVESTREL_TESTS=OFF -DVESTREL_BENCH=OFF >/dev/null
cmake --build build-fuzz -j "$(nproc)" >/dev/null

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for f in fuzz/fuzz_*.cpp; do targets+=("$(basename "$f" .cpp)"); done
fi
status=0
for t in "${targets[@]}"; do
  corpus=build-fuzz/corpus/$t
  mkdir -p "$corpus" "fuzz/crashes/$t"
  seeds=()
  [ -d "fuzz/seeds/$t" ] && seeds+=("fuzz/seeds/$t")
  # Whole files are the seeds of the pipeline; other targets bring their own.
  [ "$t" = fuzz_pipeline ] && seeds+=(tests/fixtures/bin)
  echo "== $t ${limit[*]}"
  if ! ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 \
       "build-fuzz/fuzz/$t" "${limit[@]}" -max_len=1048576 -rss_limit_mb=4096 -timeout=10 \
       -print_final_stats=1 -artifact_prefix="fuzz/crashes/$t/" "$corpus" "${seeds[@]}" \
       2> "build-fuzz/$t.log"; then
    echo "   FAILED: see build-fuzz/$t.log and fuzz/crashes/$t/"; tail -n 30 "build-fuzz/$t.log"; status=1
  fi
  grep -E '^stat::number_of_executed_units|^#[0-9]+.*DONE|cov:' "build-fuzz/$t.log" | tail -n 2 || true
done
exit $status
