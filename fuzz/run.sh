#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for a while.
#   fuzz/run.sh SECONDS [TARGET...]    run each target SECONDS seconds (default: all targets)
#   fuzz/run.sh --runs N [TARGET...]   run each target N executions (the smoke run of the tests)
# Corpora grow in build-fuzz/corpus/<target>, seeded from the fixtures (see make_seeds);
# crashes land in fuzz/crashes/<target>/ and make the script fail.
set -euo pipefail
cd "$(dirname "$0")/.."
limit=(-max_total_time=60)
if [ "${1:-}" = "--runs" ]; then limit=(-runs="$2"); shift 2
elif [ -n "${1:-}" ]; then limit=(-max_total_time="$1"); shift; fi

CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVESTREL_FUZZ=ON -DVESTREL_SANITIZE=ON -DVESTREL_TESTS=OFF -DVESTREL_BENCH=OFF \
  -DVESTREL_VIEWER=OFF >/dev/null
cmake --build build-fuzz -j "$(nproc)" >/dev/null

# Seeds for the content decoders: every resource of the fixtures, its bytes behind the byte
# that picks its decoder (the order of fuzz_resources.cpp); component streams for the forms.
make_seeds() {
  local cli=build-fuzz/vestrel-cli out=build-fuzz/seeds
  rm -rf "$out"; mkdir -p "$out/fuzz_resources" "$out/fuzz_form_text" "$out/fuzz_version_block" \
    "$out/fuzz_version_writer"
  # The version writer: whole images behind a 1 (the resource section rewrite), blocks behind a 0.
  # Images also behind a 61 (every further edit), icon files behind a 2.
  for f in tests/fixtures/bin/ver_*.exe tests/fixtures/bin/res64.exe; do
    { printf '\001'; cat "$f"; } > "$out/fuzz_version_writer/$(basename "$f" | tr . _)"
    { printf '\075'; cat "$f"; } > "$out/fuzz_version_writer/edits_$(basename "$f" | tr . _)"
  done
  for f in tests/fixtures/icons/*.ico; do
    { printf '\002'; cat "$f"; } > "$out/fuzz_version_writer/$(basename "$f" | tr . _)"
  done
  for f in tests/fixtures/bin/*.exe tests/fixtures/bin/*.dll; do
    "$cli" --resources "$f" 2>/dev/null | while read -r index type _; do
      case "$type" in
        STRING) pick=0 ;; ACCELERATOR) pick=1 ;; MESSAGETABLE) pick=2 ;; MENU) pick=3 ;;
        DIALOG) pick=4 ;; HTML|MANIFEST) pick=5 ;; BITMAP) pick=6 ;; ICON) pick=7 ;;
        CURSOR) pick=8 ;; *) pick= ;;
      esac
      [[ "$index" =~ ^[0-9]+$ && "$type" != resource* ]] || continue
      local name; name=$(basename "$f" | tr . _)_$index
      if [ "$type" = MANIFEST ]; then  # manifests behind a 3, for the execution-level edit
        { printf '\003'; "$cli" --resource "$index" --as raw "$f" || true; } \
          > "$out/fuzz_version_writer/$name"
      fi
      if [ "$type" = VERSION ]; then
        "$cli" --resource "$index" --as raw "$f" > "$out/fuzz_version_block/$name" || true
        { printf '\000'; cat "$out/fuzz_version_block/$name"; } > "$out/fuzz_version_writer/$name"
        continue
      fi
      if [ -n "$pick" ]; then
        { printf "\\$(printf %o "$pick")"; "$cli" --resource "$index" --as raw "$f" || true; } \
          > "$out/fuzz_resources/$name"
      else
        "$cli" --resource "$index" --as raw "$f" > "$out/fuzz_form_text/$name" || true
        head -c 4 "$out/fuzz_form_text/$name" | cmp -s - <(printf TPF0) || rm -f "$out/fuzz_form_text/$name"
      fi
    done
  done
}
make_seeds

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for f in fuzz/fuzz_*.cpp; do targets+=("$(basename "$f" .cpp)"); done
fi
# Targets run side by side, as many at a time as there are processors.
run_target() {
  local t=$1 corpus=build-fuzz/corpus/$1 seeds=()
  mkdir -p "$corpus" "fuzz/crashes/$t"
  [ -d "build-fuzz/seeds/$t" ] && seeds+=("build-fuzz/seeds/$t")
  # Whole files are the seeds of the pipeline, with the kept regression inputs.
  [ "$t" = fuzz_pipeline ] && seeds+=(tests/fixtures/bin tests/regressions)
  ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 \
    "build-fuzz/fuzz/$t" "${limit[@]}" -max_len=1048576 -rss_limit_mb=4096 -timeout=30 \
    -print_final_stats=1 -artifact_prefix="fuzz/crashes/$t/" "$corpus" "${seeds[@]}" \
    2> "build-fuzz/$t.log"
}
declare -A pids
for t in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$(nproc)" ]; do wait -n || true; done
  echo "== $t ${limit[*]}"
  run_target "$t" & pids[$t]=$!
done
status=0
for t in "${targets[@]}"; do
  if wait "${pids[$t]}"; then
    echo "== $t passed"
  else
    echo "== $t FAILED: see build-fuzz/$t.log and fuzz/crashes/$t/"
    tail -n 30 "build-fuzz/$t.log"; status=1
  fi
  grep -E '^stat::number_of_executed_units|^#[0-9]+.*DONE|cov:' "build-fuzz/$t.log" | tail -n 2 || true
done
exit $status
