#!/usr/bin/env bash
# Runs every libFuzzer target of a fuzz build: first over its seed corpus, then on new inputs
# for OV_FUZZ_SECONDS seconds (20 unless set). Any report (crash, sanitizer, leak, time-out,
# out of memory) fails the run; the run's seed and the path of the input that caused it are
# printed, with the input as hex, and the input is kept under <build>/fuzz-findings/<target>/.
# Each run explores from a fresh random seed, printed first; OV_FUZZ_SEED=<n> repeats a run.
#
#   bash scripts/fuzz.sh [build dir, default build-asan] [target ...]
#
# The seed corpora in the repository are only read; inputs the fuzzer finds along the way go
# to a scratch folder that is removed afterwards.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-asan}
shift || true
seconds=${OV_FUZZ_SECONDS:-20}
# A fresh seed each run, so that runs explore different inputs; a run's seed, given back as
# OV_FUZZ_SEED, makes the same machine explore the same inputs again.
seed=${OV_FUZZ_SEED:-$(( ($(od -An -N4 -tu4 /dev/urandom) % 2147483646) + 1 ))}
jobs=${OV_FUZZ_JOBS:-$(nproc)}
list=$build/fuzz_targets.txt
if [ ! -f "$list" ]; then
  echo "no fuzz build in $build (configure with CC=clang CXX=clang++ -DOV_FUZZ=ON)" >&2
  exit 2
fi

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export QT_QPA_PLATFORM=offscreen
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$root/fuzz/lsan.supp}
# The targets' own files (inputs of readers that open files by path) go to the scratch folder
# too, in memory where there is a memory file system: a target that a report ends leaves them.
scratch=$(mktemp -d -p "$([ -d /dev/shm ] && [ -w /dev/shm ] && echo /dev/shm || echo "${TMPDIR:-/tmp}")")
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/tmp"
export TMPDIR=$scratch/tmp
findings=$build/fuzz-findings

# One target: corpus first (libFuzzer runs every seed before it mutates), then the time budget.
run_one() {
  local name=$1 corpus=$2
  local out=$scratch/$name
  mkdir -p "$out/new" "$findings/$name"
  local args=(-max_total_time="$seconds" -timeout=10 -print_final_stats=1 -seed="$seed"
              -artifact_prefix="$findings/$name/" "$out/new")
  if [ -d "$corpus" ]; then
    args+=("$corpus")
  else
    echo "$name: no seed corpus at $corpus" >>"$out/log"
  fi
  local rc=0
  "$build/$name" "${args[@]}" >>"$out/log" 2>&1 || rc=$?
  echo "$rc" >"$out/rc"
}

mapfile -t entries <"$list"
selected=()
for entry in "${entries[@]}"; do
  name=${entry%%$'\t'*}
  if [ $# -eq 0 ] || printf '%s\n' "$@" | grep -qxF "$name"; then
    selected+=("$entry")
  fi
done
if [ ${#selected[@]} -eq 0 ]; then
  echo "no fuzz target selected" >&2
  exit 2
fi
rm -rf "$findings"

echo "fuzzing ${#selected[@]} targets for ${seconds} s each, $jobs at a time, seed $seed (OV_FUZZ_SEED=$seed repeats it)"
for entry in "${selected[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do
    wait -n || true
  done
  run_one "${entry%%$'\t'*}" "${entry#*$'\t'}" &
done
wait

failed=0
for entry in "${selected[@]}"; do
  name=${entry%%$'\t'*}
  out=$scratch/$name
  rc=$(cat "$out/rc" 2>/dev/null || echo 1)
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$out/log" | tail -1)
  rate=$(sed -n 's/.*DONE .*exec\/s: \([0-9]*\).*/\1/p' "$out/log" | tail -1)
  if [ "$rc" = 0 ]; then
    echo "$name: ${runs:-?} inputs (${rate:-?}/s), no report"
    continue
  fi
  failed=1
  echo "======== $name: FAILED (exit $rc), seed $seed"
  # The report itself: libFuzzer's and the sanitizers' lines, without the per-input progress.
  grep -v -E '^#[0-9]+[[:space:]]+(NEW|REDUCE|pulse|INITED|RELOAD)' "$out/log" | tail -n 80
  for f in "$findings/$name"/*; do
    [ -f "$f" ] || continue
    size=$(stat -c %s "$f")
    echo "-------- input $(basename "$f") ($size bytes$([ "$size" -gt 65536 ] && echo ", first 64 KiB shown")), kept at $f"
    echo "         again: $build/$name $f"
    if command -v xxd >/dev/null; then
      xxd -l 65536 "$f"
    else
      od -A x -t x1z -v -N 65536 "$f"
    fi
  done
done
if [ "$failed" != 0 ]; then
  echo "fuzzing found something (seed $seed): inputs under $findings"
fi
exit $failed
