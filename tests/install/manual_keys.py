#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Every key a menu item has is in the KEYS section of tolvamail(1), so the manual (also Help /
Index) cannot fall behind the menus. Usage: manual_keys.py SOURCE_DIR"""
import glob
import json
import os
import re
import sys

source = sys.argv[1]
# How the manual writes a key the menus name otherwise.
spoken = {"Return": "Enter", "Ctrl+Return": "Ctrl+Enter", "\\": "\\e"}


def shortcuts(items):
    for item in items:
        if "items" in item:
            yield from shortcuts(item["items"])
        key = item.get("shortcut")
        if key:
            yield (key[0] if isinstance(key, list) else key), item.get("text", "")


with open(os.path.join(source, "resources/desktop/tolvamail.1"), encoding="utf-8") as f:
    manual = f.read()
keys_section = re.search(r"^\.SH KEYS\n(.*?)^\.SH ", manual, re.S | re.M).group(1)
listed = set(re.findall(r"^\.B (.+)$", keys_section, re.M))

missing = []
for path in sorted(glob.glob(os.path.join(source, "resources/menus/*.json"))):
    with open(path, encoding="utf-8") as f:
        for key, text in shortcuts(json.load(f)):
            if spoken.get(key, key) not in listed:
                missing.append(f"{os.path.basename(path)}: {key} ({text})")
if missing:
    print("Keys of menu items missing from the manual's KEYS section:")
    print("\n".join(sorted(set(missing))))
    sys.exit(1)
print(f"every menu key is in the manual ({len(listed)} keys listed)")
