#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Times the view window with a plain message of 100 MB shown as Source (textwindows): its first
# part, then "show it all now" (seconds, and the resident growth of the process against the
# message size, at the end and at the peak), and once Print to a PDF file; against mutt's pager
# on the same message in a pty, the keys pushed: <display-message><exit> (the pager made ready
# for its first screen) and <display-message><bottom><exit> (every line of the message taken
# in to reach its end), each less mutt's own opening of the file (<exit>). With the keys
# waiting, mutt draws no screen in between: a screen is a small part of either. Runs
# interleaved, page cache warm; prints medians.
#   bench/showall.sh [RUNS] [MB]        (default 5 runs, 100 MB)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
runs=${1:-5}
mb=${2:-100}

./scripts/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default --target textwindows >/dev/null
bin=build/default/bench/ui/textwindows
mkdir -p bench/corpus
work=$(mktemp -d "$root/bench/corpus/showall.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home/Mail" && chmod 700 "$work/home"
export HOME="$work/home" XDG_STATE_HOME="$work/home/state" TMPDIR="$work/home"

# The message textwindows makes: 64-character lines of words, now and then a UTF-8 one.
big="$work/big.mbox"
python3 - "$big" "$mb" <<'PY'
import sys
words = ["mail", "report", "the", "meeting", "budget", "caf\u00e9", "queue", "printer", "next",
         "week"]
size = int(sys.argv[2]) * 1000 * 1000
out = ["From amy@example.org Mon Jan  1 10:00:00 2024\nFrom: Amy <amy@example.org>\n"
       "Subject: big\n\n"]
length, word = 0, 0
while length < size:
    line = []
    n = 0
    while n < 64:
        w = words[word % 10]
        word += 1
        line.append(w + " ")
        n += len(w.encode()) + 1
    text = "".join(line) + "\n"
    out.append(text)
    length += len(text.encode())
open(sys.argv[1], "w", encoding="utf-8").write("".join(out))
PY

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
m() { printf '%s\n' "$@" | median; }
have_mutt=$(command -v mutt >/dev/null && command -v script >/dev/null && echo yes || echo no)
run_mutt() {
    local set="set folder=$work/home/Mail spoolfile=$big pager_stop=yes"
    { TERM=xterm /usr/bin/time -f '%e' script -qec \
        "mutt -n -R -F /dev/null -e '$set' -e 'push $1' -f '$big'" /dev/null >/dev/null; } 2>&1 |
        tail -1
}
# "shown in full: S s; process grew A MiB (X x the message), P MiB at its peak (Y x)"
field() { sed -n "s/^$1: \([0-9.]*\) s; process grew [0-9.]* MiB (\([0-9.]*\) x the message), [0-9.]* MiB at its peak (\([0-9.]*\) x)/\1 \2 \3/p"; }

all_s=() all_now=() all_peak=() first_s=() mutt_open=() mutt_first=() mutt_end=()
for ((i = 0; i < runs; i++)); do
    out=$("$bin" showall "$mb" 2>/dev/null)
    read -r s now peak <<<"$(field "shown in full" <<<"$out")"
    all_s+=("$s") all_now+=("$now") all_peak+=("$peak")
    first_s+=("$(sed -n 's/.*first part of its source shown after \([0-9.]*\) s/\1/p' <<<"$out")")
    if ((i == 0)); then  # printing takes long: once
        read -r print_s _ print_peak <<<"$("$bin" print "$mb" "$work/out.pdf" 2>/dev/null |
            field printed)"
        rm -f "$work/out.pdf"
    fi
    if [ "$have_mutt" = yes ]; then
        o=$(run_mutt '<exit>')
        f=$(run_mutt '<display-message><exit><exit>')
        e=$(run_mutt '<display-message><bottom><exit><exit>')
        mutt_open+=("$o")
        mutt_first+=("$(awk -v a="$f" -v b="$o" 'BEGIN { print a - b }')")
        mutt_end+=("$(awk -v a="$e" -v b="$o" 'BEGIN { print a - b }')")
    fi
done
printf 'runs %d, a plain message of %s bytes, load %s\n' "$runs" "$(stat -c %s "$big")" \
    "$(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-44s %8s\n' "first part of the source shown: seconds" "$(m "${first_s[@]}")"
printf '%-44s %8s\n' "show it all: seconds" "$(m "${all_s[@]}")"
printf '%-44s %8s\n' "show it all: growth / message, at the end" "$(m "${all_now[@]}")"
printf '%-44s %8s\n' "show it all: growth / message, at the peak" "$(m "${all_peak[@]}")"
printf '%-44s %8s\n' "print to PDF (one run): seconds" "$print_s"
printf '%-44s %8s\n' "print to PDF: growth / message, at the peak" "$print_peak"
if [ "$have_mutt" = yes ]; then
    printf '%-44s %8s\n' "mutt: open + exit" "$(m "${mutt_open[@]}")"
    printf '%-44s %8s\n' "mutt pager, first screen (less open)" "$(m "${mutt_first[@]}")"
    printf '%-44s %8s\n' "mutt pager, to its end (less open)" "$(m "${mutt_end[@]}")"
else
    echo "mutt (or script) is not installed: no comparison with it"
fi
