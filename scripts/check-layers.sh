#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Folders are layers, as CONTRIBUTING.md's layer table says: each core folder (everything in
# src/ but ui) may include only itself and the folders its row allows; no core file and nothing
# in tools/ may include Qt or anything of src/ui. The table is read from CONTRIBUTING.md, so
# the two cannot drift apart.
set -euo pipefail
cd "$(dirname "$0")/.."

declare -A allowed
while IFS='|' read -r _ folder _ may _; do
  name=$(tr -d ' `' <<<"$folder")
  name=${name#src/}
  allowed[$name]=$(grep -oE '`[a-z]+`' <<<"$may" | tr -d '`' | tr '\n' ' ' || true)
done < <(grep -E '^\| `src/[a-z]+` \|' CONTRIBUTING.md)

[ ${#allowed[@]} -gt 0 ] || { echo "CONTRIBUTING.md has no layer table"; exit 1; }

failed=0
complain() {
  echo "$1"
  failed=1
}

for dir in src/*/; do
  name=$(basename "$dir")
  [ "$name" = ui ] && continue
  if [ -z "${allowed[$name]+set}" ]; then
    complain "src/$name has no row in CONTRIBUTING.md's layer table"
    continue
  fi
  while IFS= read -r hit; do
    [ -n "$hit" ] || continue
    used=$(sed -E 's/.*#include[[:space:]]*"([a-z]+)\/.*/\1/' <<<"$hit")
    [ "$used" = "$name" ] && continue
    case " ${allowed[$name]} " in
      *" $used "*) ;;
      *) complain "src/$name may not include $used/ (CONTRIBUTING.md's layer table): $hit" ;;
    esac
  done < <(grep -rnE '#include[[:space:]]*"[a-z]+/' "$dir" || true)
done

core_dirs=(tools)
for dir in src/*/; do
  [ "$dir" = "src/ui/" ] || core_dirs+=("$dir")
done
bad=$(grep -rnE '#include[[:space:]]*[<"](Q[A-Za-z]+|Qt[A-Za-z]*/[^">]*|ui/[^">]*)[">]' "${core_dirs[@]}" || true)
if [ -n "$bad" ]; then
  complain "A core file includes Qt or src/ui:"$'\n'"$bad"
fi
exit $failed
