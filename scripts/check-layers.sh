#!/usr/bin/env bash
# Folders are layers: nothing outside src/ui may include Qt or anything of src/ui.
set -euo pipefail
cd "$(dirname "$0")/.."
core_dirs=()
for d in src/*/; do
  [ "$d" = "src/ui/" ] || core_dirs+=("$d")
done
bad=$(grep -rnE '#include[[:space:]]*[<"](Q[A-Za-z]+|Qt[A-Za-z]*/[^">]*|ui/[^">]*)[">]' "${core_dirs[@]}" || true)
if [ -n "$bad" ]; then
  echo "A core folder includes Qt or src/ui:"
  echo "$bad"
  exit 1
fi
