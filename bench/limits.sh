#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Time and peak memory (max RSS) of mailshow on messages built to cost much more to show than
# they weigh: one of 37 MB with 1,000,000 parts, one with 100,000 attachments, and one whose
# body is a single 2 GiB line (made on first use under bench/corpus/). Prints the median wall
# time and max RSS of each beside the message's size; the goal is under 2 s and within the
# size plus 100 MB.
#   bench/limits.sh [RUNS]        (default 5)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}

cmake --preset default >/dev/null
cmake --build --preset default --target mailshow >/dev/null
mailshow=$PWD/build/default/bench/mailshow
corpus=bench/corpus
mkdir -p "$corpus"

python3 - "$corpus" <<'PY'
import os, sys
corpus = sys.argv[1]
head = (b"From eve@example.org Mon Mar  4 10:00:00 2024\n"
        b"MIME-Version: 1.0\nFrom: eve@example.org\nSubject: %s\n")

def make(name, write):
    path = os.path.join(corpus, name)
    if not os.path.exists(path):
        with open(path + ".part", "wb") as f:
            write(f)
        os.rename(path + ".part", path)

def million_parts(f):
    f.write(head % b"parts" + b'Content-Type: multipart/mixed; boundary="b"\n\n')
    part = b"--b\nContent-Type: a/b\n\n0123456789\n"
    for _ in range(1_000_000 // 1000):
        f.write(part * 1000)
    f.write(b"--b--\n")

def many_attachments(f):
    f.write(head % b"attachments" + b'Content-Type: multipart/mixed; boundary="b"\n\n'
            b"--b\nContent-Type: text/plain\n\nSee the files.\n")
    data = b"QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVo=\n" * 4
    for i in range(100_000):
        f.write(b"--b\nContent-Type: application/octet-stream\n"
                b'Content-Disposition: attachment; filename="file%d.bin"\n'
                b"Content-Transfer-Encoding: base64\n\n" % i + data)
    f.write(b"--b--\n")

def long_line(f):
    f.write(head % b"line" + b"Content-Type: text/plain\n\n")
    chunk = b"a" * (1 << 20)
    for _ in range(2048):
        f.write(chunk)
    f.write(b"\n")

make("parts-1m.mbox", million_parts)
make("attachments-100k.mbox", many_attachments)
make("line-2g.mbox", long_line)
PY

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

printf '%-24s %10s %10s %12s %10s\n' message size_MB time_s max_RSS_MB lines_out
for name in parts-1m attachments-100k line-2g; do
    file="$corpus/$name.mbox"
    cat "$file" >/dev/null  # warm the page cache
    times=() rss=()
    for ((i = 0; i < runs; i++)); do
        read -r t m < <({ /usr/bin/time -f '%e %M' "$mailshow" "$file" 1 >/dev/null; } 2>&1 | tail -1)
        times+=("$t") rss+=("$m")
    done
    printf '%-24s %10.1f %10s %12.1f %10s\n' "$name" "$(($(stat -c %s "$file") / 1000))e-3" \
        "$(printf '%s\n' "${times[@]}" | median)" \
        "$(awk -v k="$(printf '%s\n' "${rss[@]}" | median)" 'BEGIN { print k / 1024 }')" \
        "$("$mailshow" "$file" 1 | wc -l)"
done
