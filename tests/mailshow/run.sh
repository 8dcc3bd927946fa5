#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs mailshow on every fixture here (CASE.mbox, one message) and compares its output with
# CASE.expected byte for byte; prints a diff for each case that differs.
#   tests/mailshow/run.sh MAILSHOW
set -uo pipefail
mailshow=$1
dir=$(dirname "$0")
failed=0
for mbox in "$dir"/*.mbox; do
    name=$(basename "$mbox" .mbox)
    if ! "$mailshow" "$mbox" 1 | cmp -s - "$dir/$name.expected"; then
        echo "FAIL: $name"
        "$mailshow" "$mbox" 1 | diff "$dir/$name.expected" - | head -20
        failed=1
    fi
done
# A missing file or message is exit 1 with a word on stderr, and nothing on stdout.
for args in "$dir/no-such-file 1" "$dir/utf-8.mbox 2" "$dir/utf-8.mbox 0" "$dir/utf-8.mbox x"; do
    # shellcheck disable=SC2086
    out=$("$mailshow" $args 2>/dev/null); rc=$?
    err=$("$mailshow" $args 2>&1 >/dev/null)
    if [ "$rc" != 1 ] || [ -n "$out" ] || [ -z "$err" ]; then
        echo "FAIL: mailshow $args: exit $rc, stdout '$out', stderr '$err'"
        failed=1
    fi
done
exit $failed
