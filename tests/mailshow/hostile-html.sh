#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# An HTML message that names files, a device, a FIFO and hosts in every place HTML can name a
# resource: mailshow shows its text and, under strace, touches none of them.
#   tests/mailshow/hostile-html.sh MAILSHOW
set -uo pipefail
mailshow=$(realpath "$1")
if ! command -v strace >/dev/null || ! strace -qq -o /dev/null true 2>/dev/null; then
    echo "SKIP: strace cannot trace here (package strace)"
    exit 77
fi
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir" || exit 1
printf 'p { color: red }\n' > secret.css
printf 'not an image\n' > x.png
mkdir sub && printf 'not an image\n' > sub/y.png
mkfifo pipe.css
cat > message.mbox <<MBOX
From eve@example.org Mon Mar  4 10:00:00 2024
MIME-Version: 1.0
From: eve@example.org
Subject: Read me
Content-Type: text/html; charset=utf-8

<html><head>
<link rel="stylesheet" href="file:///etc/passwd">
<link rel="stylesheet" href="/dev/zero">
<link rel="stylesheet" href="$dir/pipe.css">
<link rel="stylesheet" href="secret.css">
<link rel="stylesheet" href="http://tracker.example.com/s.css">
<style>@import url($dir/secret.css); p { background: url("file:///etc/hostname") }</style>
</head><body background="x.png">
<table background="file://$dir/sub/y.png"><tr><td background="sub/y.png">cell</td></tr></table>
<img src="x.png"><img src="$dir/sub/y.png"><img src="https://tracker.example.com/p.gif">
<div style="background-image: url(sub/y.png)">Visible text</div>
</body></html>
MBOX
failed=0
# Bounded: a reader of /dev/zero would otherwise take all the memory there is.
out=$(ulimit -v 4000000; timeout 30 strace -f -qq -e trace=%file,connect -o trace.log "$mailshow" message.mbox 1)
rc=$?
if [ "$rc" != 0 ]; then
    echo "FAIL: mailshow exit $rc (124: it blocked; 139: it crashed)"
    failed=1
fi
for want in "cell" "Visible text"; do
    if ! grep -qF "$want" <<<"$out"; then
        echo "FAIL: '$want' not shown"
        failed=1
    fi
done
touched=$(grep -E 'passwd|/dev/zero|hostname|pipe\.css|secret\.css|x\.png|y\.png|connect\(' trace.log)
if [ -n "$touched" ]; then
    echo "FAIL: resources named by the message were looked up:"
    echo "$touched" | head -20
    failed=1
fi
exit $failed
