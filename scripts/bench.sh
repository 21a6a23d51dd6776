#!/usr/bin/env bash
# Builds a Release tree with the benchmarks (build-bench/), runs every benchmark program (or
# those whose folder or name matches the extended regular expression [filter]) with a short
# minimum time, and prints one table: each of our workloads beside its anchor (the library or
# tool it is measured against) with the ratio anchor time / our time, so that a ratio above 1
# always means ours is faster. Each program declares its pairs itself, one line
# "OV_PAIR<TAB>ours<TAB>anchor" on standard output each (bench/support/RateReporter.h); a
# benchmark in no pair is a row of its own with "-" beside it. Wall-clock times; the load average is printed with the table,
# since a loaded machine skews both sides.
#
#   bash scripts/bench.sh [filter]
#
# OV_BENCH_MIN_TIME (seconds, 0.05 unless set) is each benchmark's minimum time; those that fix
# their own iteration count keep it. OV_BENCH_JOBS sets the build's parallelism (nproc unless set).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
filter=${1:-}
tree=${OV_BENCH_TREE:-build-bench}
jobs=${OV_BENCH_JOBS:-$(nproc)}
min_time=${OV_BENCH_MIN_TIME:-0.05}

cmake -S . -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=Release -DOV_BENCH=ON >/dev/null
# The benchmark programs with their source folders, read from the link steps.
mapfile -t programs < <(sed -n 's|^build \(bench_[A-Za-z0-9_]*\): CXX_EXECUTABLE_LINKER[^ ]*.* \(bench/[^ ]*\)/CMakeFiles/\1\.dir/.*|\2 \1|p' \
  "$tree/build.ninja" | sort -u | { if [ -n "$filter" ]; then grep -E -- "$filter" || true; else cat; fi; })
if [ ${#programs[@]} -eq 0 ]; then
  echo "no benchmark program matches '$filter'"
  exit 1
fi
# The programs, and every plug-in (the program's and the tests' fixtures) they load at run time.
mapfile -t modules < <(sed -n 's|^build \([^ :]*LIB/[^ :]*\.so\): .*|\1|p' "$tree/build.ninja")
cmake --build "$tree" -j "$jobs" --target "${programs[@]##* }" "${modules[@]}"

results=$(mktemp -d)
trap 'rm -rf "$results"' EXIT
failed=()
for entry in "${programs[@]}"; do
  folder=${entry% *}
  name=${entry##* }
  echo "== $folder/$name" >&2
  if ! (cd "$tree" && QT_QPA_PLATFORM=offscreen "./$name" --benchmark_min_time="$min_time" --benchmark_color=false \
        --benchmark_out_format=json --benchmark_out="$results/$name.json" >"$results/$name.out" 2>"$results/$name.err"); then
    failed+=("$folder/$name")
    tail -5 "$results/$name.err" >&2
  fi
  echo "$folder" >"$results/$name.folder"
done
load=$(cut -d' ' -f1-3 /proc/loadavg)

python3 - "$results" "$load" <<'EOF'
import glob, json, os, sys

results, load = sys.argv[1], sys.argv[2]
to_ms = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}
rows = []
for path in sorted(glob.glob(f"{results}/*.json")):
    name = os.path.basename(path)[:-5]
    folder = open(f"{results}/{name}.folder").read().strip()
    try:
        runs = json.load(open(path))["benchmarks"]
    except (OSError, ValueError, KeyError):
        continue
    entries = []
    for run in runs:
        if run.get("run_type") == "aggregate" or "real_time" not in run:
            continue
        ms = run["real_time"] * to_ms.get(run.get("time_unit", "ns"), 1e-6)
        entries.append((run["name"], run.get("run_name", run["name"]), ms))
    # The pairs the program declared, in its order, each once.
    pairs = []
    try:
        for line in open(f"{results}/{name}.out", errors="replace"):
            # The console reporter's colour codes may stand before the first of them.
            parts = line[max(line.find("OV_PAIR\t"), 0):].rstrip("\n").split("\t")
            if len(parts) == 3 and parts[0] == "OV_PAIR" and tuple(parts[1:]) not in pairs:
                pairs.append(tuple(parts[1:]))
    except OSError:
        pass
    # A declared name is a run's full name, or the start of it up to a "/" (the runs of a
    # benchmark with a fixed iteration count carry it in their names); the first such run.
    def find(declared):
        for i, (full, run_name, _) in enumerate(entries):
            if declared in (full, run_name):
                return i
        for i, (full, _, _) in enumerate(entries):
            if full.startswith(declared + "/"):
                return i
        return None
    matched = []
    for ours, anchor in pairs:
        i, j = find(ours), find(anchor)
        if i is not None and j is not None and i != j:
            matched.append((i, j))
    anchors = {j for _, j in matched}
    mine = {i for i, _ in matched}
    for k, (full, _, ms) in enumerate(entries):
        if k in mine:
            for i, j in matched:
                if i == k:
                    rows.append((f"{folder}/{name}", full, ms, entries[j][0], entries[j][2]))
        elif k not in anchors:
            rows.append((f"{folder}/{name}", full, ms, "-", None))

def fmt(ms):
    if ms is None:
        return "-"
    return f"{ms * 1e6:.1f} ns" if ms < 0.001 else f"{ms:.3f} ms" if ms < 10 else f"{ms:.1f} ms"
table = [("path", "workload", "ours", "anchor", "anchor time", "ratio")]
for path, work, ours, anchor, ams in rows:
    ratio = f"{ams / ours:.2f}" if ours and ams else "-"
    table.append((path, work, fmt(ours), anchor, fmt(ams), ratio))
widths = [min(48, max(len(r[i]) for r in table)) for i in range(len(table[0]))]
for r in table:
    print("  ".join(c.ljust(w) for c, w in zip(r, widths)).rstrip())
print(f"ratio = anchor time / our time (> 1: ours faster); wall-clock times; load average {load}")
EOF
if [ ${#failed[@]} -gt 0 ]; then
  echo "failed: ${failed[*]}"
  exit 1
fi
