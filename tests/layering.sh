#!/usr/bin/env bash
# Every #include "folder/..." of src/ names the folder itself or one listed before it in
# the README's layout section (the folders from the bottom up).
#   layering.sh SOURCE_DIR
set -u
root=$1
mapfile -t order < <(sed -n '/^## Layout/,/^## /p' "$root/README.md" | sed -n 's|^src/\([a-z_]*\)/ .*|\1|p')
[ "${#order[@]}" -ge 5 ] || { echo "FAIL: keine Ordnerliste im README"; exit 1; }
declare -A rank
for i in "${!order[@]}"; do rank[${order[$i]}]=$i; done
status=0
for dir in "$root"/src/*/; do
  folder=$(basename "$dir")
  [ -n "${rank[$folder]+x}" ] || { echo "FAIL: src/$folder fehlt in der Liste des README"; status=1; continue; }
  while IFS= read -r line; do
    file=${line%%:*}
    target=$(sed -n 's|.*#include "\([a-z_]*\)/.*|\1|p' <<<"${line#*:}")
    [ -n "${rank[$target]+x}" ] || continue
    if [ "${rank[$target]}" -gt "${rank[$folder]}" ]; then
      echo "FAIL: ${file#"$root"/} bindet $target/ ein, das über $folder/ liegt"
      status=1
    fi
  done < <(grep -rHn '#include "[a-z_]*/' "$dir")
done
[ $status -eq 0 ] && echo "OK: ${order[*]}"
exit $status
