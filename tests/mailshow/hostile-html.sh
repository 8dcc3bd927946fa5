#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# HTML messages that name files, a device, a FIFO and hosts in every place HTML can name a
# resource: mailshow shows their text and, under strace, touches none of them.
#   tests/mailshow/hostile-html.sh MAILSHOW
set -uo pipefail
mailshow=$(realpath "$1")
address_limit=4000000
if ldd "$mailshow" 2>/dev/null | grep -q libasan; then
  address_limit=unlimited
fi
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

# One message per case: the HTML after the visible text.
cases=(
    '<link rel="stylesheet" type="text/css" href="file:///etc/passwd">'
    '<link rel="stylesheet" type="text/css" href="/dev/zero">'
    "<link rel=\"stylesheet\" type=\"text/css\" href=\"$dir/pipe.css\">"
    '<link rel="stylesheet" type="text/css" href="secret.css">'
    '<link rel="stylesheet" type="text/css" href="http://tracker.example.com/s.css">'
    "<style>@import url($dir/secret.css);</style>"
    '<style>p { background: url("file:///etc/hostname") }</style><p>'
    '<div style="background-image: url(sub/y.png)">'
    '<table background="x.png"><tr><td>'
    "<table><tr><td background=\"file://$dir/sub/y.png\">"
    '<img src="x.png">'
    "<img src=\"$dir/sub/y.png\">"
    '<img src="https://tracker.example.com/p.gif">'
)
failed=0
for html in "${cases[@]}" '</body><body background="x.png">'; do
    cat > message.mbox <<MBOX
From eve@example.org Mon Mar  4 10:00:00 2024
MIME-Version: 1.0
From: eve@example.org
Subject: Read me
Content-Type: text/html; charset=utf-8

<html><head></head><body><p>Visible text</p>$html</body></html>
MBOX
    # Bounded: a reader of /dev/zero would otherwise take all the memory there is. An
    # AddressSanitizer build reserves more address space than any such limit, so it is bounded
    # by its resident size instead (and its leak check cannot run under strace).
    out=$(ulimit -v "$address_limit"; ASAN_OPTIONS="${ASAN_OPTIONS:-}:hard_rss_limit_mb=4000:detect_leaks=0" \
        timeout 30 strace -f -qq -e trace=%file,connect -o trace.log \
        "$mailshow" message.mbox 1 2>/dev/null)
    rc=$?
    touched=$(grep -E 'passwd|/dev/zero|hostname|pipe\.css|secret\.css|x\.png|y\.png|connect\(' trace.log)
    if [ "$rc" != 0 ] || ! grep -qF "Visible text" <<<"$out" || [ -n "$touched" ]; then
        echo "FAIL: $html: exit $rc (124: it blocked; 134, 139: it crashed)"
        [ -z "$touched" ] || echo "  looked up: $touched"
        failed=1
    fi
done
exit $failed
