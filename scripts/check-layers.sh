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
check() {
  local files=$1 mine=$2
  [ -n "$files" ] || return 0
  # shellcheck disable=SC2086
  grep -HnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*["<][a-z]+/' $files |
  while IFS= read -r hit; do
    local target
    target=$(sed -E 's/^[^:]*:[0-9]+:[[:space:]]*#[[:space:]]*include[[:space:]]*["<]([a-z]+)\/.*/\1/' <<<"$hit")
    [ -n "${rank[$target]+x}" ] || continue
    if [ "${rank[$target]}" -gt "$mine" ]; then
      echo "$hit   <- ${target}/ is above this folder"
    fi
  done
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
