#!/usr/bin/env bash
# Installs what is missing; builds the tests and the libFuzzer targets in one clang tree with
# AddressSanitizer + UndefinedBehaviorSanitizer and runs every test through CTest; then builds
# the thread tests with ThreadSanitizer (GCC) and runs them; then runs each fuzz target over its
# seed corpus and for OV_FUZZ_SECONDS (10 here) seconds more (scripts/fuzz.sh). Both trees compile
# each folder's sources in batches (OV_UNITY), which halves a cold build.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
jobs=$(nproc)

stage_start=$SECONDS
stage() {
  local now=$SECONDS
  if [ -n "${stage_name:-}" ]; then
    echo "== stage '$stage_name' took $((now - stage_start)) s"
  fi
  stage_name=$1
  stage_start=$now
  [ -n "$1" ] && echo "== stage '$1'"
  return 0
}

stage "include layers"
bash scripts/check-layers.sh

stage "install dependencies"
bash scripts/install-deps.sh

stage "configure (gcc release, no batches, benchmarks, -Werror)"
# What a user builds by default (GCC, Release, no batches) must compile, file by file and
# without warnings; the benchmarks with it. The sanitizer trees below batch their sources, which
# hides a missing include.
CC=gcc CXX=g++ cmake -S . -B build-check -G Ninja -DCMAKE_BUILD_TYPE=Release -DOV_UNITY=OFF -DOV_BENCH=ON -DOV_WERROR=ON >/dev/null

stage "every source on its own (syntax only)"
bash scripts/check-sources.sh build-check "$jobs"

stage "configure (asan+ubsan+fuzz, clang)"
# A tree configured earlier with another compiler starts afresh.
if [ -f build-asan/CMakeCache.txt ] && ! grep -q '^CMAKE_CXX_COMPILER:.*clang' build-asan/CMakeCache.txt; then
  rm -rf build-asan/CMakeCache.txt build-asan/CMakeFiles
fi
CC=clang CXX=clang++ cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DOV_SANITIZE=ON -DOV_FUZZ=ON -DOV_UNITY=ON >/dev/null

stage "build (asan+ubsan+fuzz)"
cmake --build build-asan -j "$jobs"

stage "test (asan+ubsan)"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# Four suites of an executable share a process: each process start costs about a second.
export OV_CTEST_BATCH=${OV_CTEST_BATCH:-4}
# Peer checks fail here when a tool they compare with is missing, instead of skipping.
export OV_REQUIRE_PEERS=1
# The soak is ten minutes of a mostly idle program: it runs in the background from here to the
# end, beside the other tests, the TSan stages and the fuzzing, and is waited for last.
soak_log=build-asan/soak.log
ctest --test-dir build-asan --output-on-failure --timeout 7200 -L soak >"$soak_log" 2>&1 &
soak_pid=$!
trap 'kill "$soak_pid" 2>/dev/null || true' EXIT
# A failed test fails the run: nothing is run again.
ctest --test-dir build-asan --output-on-failure -j "$jobs" --timeout 900 -LE 'large|soak'

stage "configure (tsan)"
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOV_TSAN=ON -DOV_UNITY=ON >/dev/null

stage "build (tsan)"
cmake --build build-tsan -j "$jobs" --target ov_tsan_tests

stage "test (tsan)"
# ASLR with high entropy breaks TSan's shadow mapping on newer kernels; run it without.
TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1} \
  setarch "$(uname -m)" -R ctest --test-dir build-tsan --output-on-failure -j "$jobs" --timeout 900 -L tsan

stage "fuzz"
OV_FUZZ_SECONDS=${OV_FUZZ_SECONDS:-10} OV_FUZZ_JOBS=$jobs bash scripts/fuzz.sh build-asan

stage "soak (started with the asan tests)"
soak_rc=0
wait "$soak_pid" || soak_rc=$?
trap - EXIT
cat "$soak_log"
[ "$soak_rc" -eq 0 ] || { echo "the soak failed (exit $soak_rc)"; exit "$soak_rc"; }
stage ""
echo "== total $SECONDS s"
