#!/usr/bin/env bash
# Builds a Release tree with the benchmarks (build-bench/), runs every benchmark program (or
# those whose folder or name matches the extended regular expression [filter]) with a short
# minimum time, and prints one table: each of our workloads beside its anchor (the library or
# tool it is measured against) with the ratio anchor time / our time, so that a ratio above 1
# always means ours is faster. Wall-clock times; the load average is printed with the table,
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
  if ! (cd "$tree" && QT_QPA_PLATFORM=offscreen "./$name" --benchmark_min_time="$min_time" \
        --benchmark_format=json --benchmark_out="$results/$name.json" >/dev/null 2>"$results/$name.err"); then
    failed+=("$folder/$name")
    tail -5 "$results/$name.err" >&2
  fi
  echo "$folder" >"$results/$name.folder"
done
load=$(cut -d' ' -f1-3 /proc/loadavg)

python3 - "$results" "$load" <<'EOF'
import glob, json, os, re, sys

results, load = sys.argv[1], sys.argv[2]
to_ms = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}
# A benchmark measures ours unless its name says it is the anchor: a library or tool's name as
# a word of it, or "Anchor".
ours_word = re.compile(r"(?i)(^|[/_ ])(ours|our)([/_ A-Z]|$)|^Ours")
anchor_word = re.compile(r"(?i)anchor|(^|[/_ +])(gdal|ogr|geos|proj|magick|imagemagick|lcms2?|qt|qpainter|qimage|"
                         r"qfile|qsavefile|pixman|cairo|std|memcpy|memmove|ezdxf|inotify|libtiff|tiff|png|jpeg|"
                         r"sane|eigen|zlib|sqlite|plain|naive)")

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
        label = run.get("run_name", run["name"])
        anchor = bool(anchor_word.search(label)) and not ours_word.search(label)
        entries.append((label, ms, anchor))
    # Each anchor stands beside the one of ours whose name shares most words with its own (by
    # their first four letters: "scale" and "scaled" agree), one not yet paired before one that
    # is, and of those the nearest in the program's order, the one before it on a tie.
    def words(label):
        split = re.sub(r"([a-z])([A-Z])", r"\1 \2", label)
        return {w.lower()[:4] for w in re.split(r"[^A-Za-z0-9]+", split) if w} - {"ours", "our", "bm", "anch"}
    paired = set()
    for i, (label, ms, anchor) in enumerate(entries):
        if not anchor:
            continue
        mine_list = [j for j in range(len(entries)) if not entries[j][2]]
        mine = min(mine_list, key=lambda j: (-len(words(label) & words(entries[j][0])), j in paired,
                                              abs(i - j), j > i), default=None)
        if mine is None:
            rows.append((f"{folder}/{name}", "-", None, label, ms))
            continue
        paired.add(mine)
        rows.append((f"{folder}/{name}", entries[mine][0], entries[mine][1], label, ms))
    for j, (label, ms, anchor) in enumerate(entries):
        if not anchor and j not in paired:
            rows.append((f"{folder}/{name}", label, ms, "-", None))

def fmt(ms):
    return "-" if ms is None else (f"{ms:.3f} ms" if ms < 10 else f"{ms:.1f} ms")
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
