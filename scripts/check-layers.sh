#!/usr/bin/env bash
# Includes go one way through the kernel: a folder may include itself and the folders before
# it in this order, never one after it. platform/ sits below them all and includes none.
# Prints every offending file and include, and fails when there is one.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

# Lowest first; the README's layout section lists the same order.
order=(core context geo registry raster services document display view controls styles vector warp)

declare -A rank
for i in "${!order[@]}"; do rank[${order[$i]}]=$i; done

status=0
# Every kernel folder on disk must have its place in the order.
for dir in kernel/*/; do
  name=$(basename "$dir")
  if [ -z "${rank[$name]+x}" ]; then
    echo "kernel/$name: not in the layer order of scripts/check-layers.sh"
    status=1
  fi
done

# Sources of one layer; prints "file:line: include" for each include of a higher layer.
# One awk pass per layer: a process per include line made this take a minute under load.
ranks=$(for name in "${order[@]}"; do printf '%s=%s ' "$name" "${rank[$name]}"; done)
check() {
  local files=$1 mine=$2
  [ -n "$files" ] || return 0
  # shellcheck disable=SC2086
  grep -HnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*["<][a-z]+/' $files |
  awk -v mine="$mine" -v ranks="$ranks" '
    BEGIN { n = split(ranks, pairs, " "); for (i = 1; i <= n; i++) { split(pairs[i], kv, "="); rank[kv[1]] = kv[2] } }
    {
      line = $0
      sub(/^[^:]*:[0-9]+:[[:space:]]*#[[:space:]]*include[[:space:]]*["<]/, "", line)
      target = line; sub(/\/.*/, "", target)
      if ((target in rank) && rank[target] + 0 > mine + 0) print $0 "   <- " target "/ is above this folder"
    }'
}

report=$(
  for layer in "${order[@]}"; do
    [ -d "kernel/$layer" ] || continue
    check "$(find "kernel/$layer" -type f \( -name '*.h' -o -name '*.cpp' \))" "${rank[$layer]}"
  done
  # platform/ includes no kernel folder at all.
  check "$(find platform -type f \( -name '*.h' -o -name '*.cpp' \))" -1
)
if [ -n "$report" ]; then
  echo "Includes against the kernel's layer order (${order[*]}):"
  echo "$report"
  status=1
fi
exit $status
