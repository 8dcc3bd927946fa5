#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Puts an SPDX licence line at the top of every source file that has none (C++ and shell and
# Python scripts), under the folders given, by default src tools tests bench scripts. Safe to
# run again: files that have the line are left alone. A script keeps its #! line first.
set -euo pipefail
cd "$(dirname "$0")/.."
line="SPDX-License-Identifier: GPL-3.0-or-later"
folders=("$@")
[ ${#folders[@]} -gt 0 ] || folders=(src tools tests bench scripts)

git ls-files -co --exclude-standard -- "${folders[@]}" | while IFS= read -r file; do
  case "$file" in
    *.cpp | *.h) comment="// $line" ;;
    *.sh | *.py) comment="# $line" ;;
    *) continue ;;
  esac
  [ -f "$file" ] || continue
  head -n 3 "$file" | grep -q "SPDX-License-Identifier" && continue
  if head -n 1 "$file" | grep -q '^#!'; then
    { head -n 1 "$file"; echo "$comment"; tail -n +2 "$file"; } >"$file.spdx"
  else
    { echo "$comment"; cat "$file"; } >"$file.spdx"
  fi
  chmod --reference="$file" "$file.spdx"
  mv "$file.spdx" "$file"
done
