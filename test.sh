#!/usr/bin/env bash
# Sets up what is missing, builds, and runs every test: the normal build, then the same tests
# built with AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")"
scripts/ensure-packages.sh $(grep -v '^#' scripts/packages.txt)
jobs=$(nproc)

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVESTREL_WERROR=ON >/dev/null
cmake --build build -j "$jobs"
(cd build && ctest --output-on-failure -j "$jobs")
# The Debian package from the same build: lintian, then the programs unpacked from it.
rm -f build/vestrel_*.deb
cmake --build build -j "$jobs" --target package >/dev/null
scripts/check-package.sh build

# Warnings are enforced by the build above; the sanitizer build leaves them as warnings, since
# instrumented -O0 code draws false "maybe uninitialized" reports from the standard library.
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVESTREL_WERROR=OFF \
      -DVESTREL_SANITIZE=ON -DVESTREL_BENCH=OFF >/dev/null
cmake --build build-asan -j "$jobs"
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
     ctest --output-on-failure -j "$jobs")
# The fuzz targets still build and run: a bounded number of executions each.
fuzz/run.sh --runs 500
echo "all tests passed"
