#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Times tolvamail-queue delivering 1,000 queued entries through a sendmail that only reads its
# input (sendmailsink; a transport hardly costs less), queue on disk, each entry removed and
# the directory synced as in real use. Then 4 runners at once on 1,000 entries with a
# recording sendmail: every recipient must get every message exactly once. Last, three runners
# on 1,000 entries, killed (SIGKILL) at random moments and replaced: what was lost, what went
# out twice.
#   bench/queue.sh [RUNS]        (default 5)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
entries=1000

./scripts/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default --target tolvamail-queue sendmailsink >/dev/null
runner=$PWD/build/default/tolvamail-queue
sink=$PWD/build/default/bench/sendmailsink
mkdir -p bench/corpus
work=$(mktemp -d "$PWD/bench/corpus/queue.XXXXXX")
trap 'rm -rf "$work"' EXIT
export TOLVAMAIL_HOME=$work

rate() { awk -v s="$1" -v e="$2" -v n="$entries" 'BEGIN { printf "%.0f", n / (e - s) }'; }

# Reads what the recording sendmail kept and prints, over every recipient/message pair, how
# many did not arrive exactly once, how many never arrived and how many arrived more than once.
tally() {
    python3 - "$1" "$entries" <<'PY'
import collections, os, sys
outbox, entries = sys.argv[1], int(sys.argv[2])
count = collections.Counter()
for name in os.listdir(outbox):
    head, _, message = open(os.path.join(outbox, name), encoding="latin-1").read().partition("\n\n")
    args = head.split("\n")
    entry = int(message.split("Subject: entry ")[1].split("\n")[0])
    for recipient in args[args.index("--") + 1:]:
        count[recipient, entry] += 1
pairs = [count[r, n] for n in range(1, entries + 1) for r in ("ann@x.example", "bob@x.example")]
print(sum(1 for c in pairs if c != 1), sum(1 for c in pairs if c == 0), sum(1 for c in pairs if c > 1))
PY
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# N entries of an ordinary size (about 2 KB), two recipients each, as the writer leaves them.
fill() {
    local queue=$1
    rm -rf "$queue" && mkdir -p "$queue"
    local body
    body=$(printf 'A line of an ordinary message, long enough to look like one.\r\n%.0s' {1..30})
    for ((n = 1; n <= entries; n++)); do
        printf 'Date: Sun, 13 Dec 2026 04:00:00 +0000\r\nMessage-Id: <%d.1765598400.1@pc.example.org>\r\nFrom: amy@pc.example.org\r\nTo: ann@x.example,\r\n\tbob@x.example\r\nSubject: entry %d\r\n\r\n%s' \
            "$n" "$n" "$body" >"$queue/$n.txt"
        printf 'x.example\r\namy@pc\r\nann@x.example\r\nbob@x.example\r\n' >"$queue/$n.wrk"
    done
    sync
}

profile() {
    printf '[Mail]\nMailQueue=%s\nSendmailCommand=%s\n' "$1" "$2" >"$work/TOLVASYS.INI"
}

rates=()
for ((i = 0; i < runs; i++)); do
    fill "$work/queue"
    profile "$work/queue" "$sink"
    start=$(date +%s.%N)
    "$runner" --once >/dev/null
    end=$(date +%s.%N)
    left=$(find "$work/queue" -type f | wc -l)
    [ "$left" -eq 0 ] || { echo "$left files left in the queue" >&2; exit 1; }
    rates+=("$(rate "$start" "$end")")
done
printf 'runs %d, %d entries each through sendmailsink\n' "$runs" "$entries"
printf '%-32s %8s entries/s (runs: %s)\n' "one runner, median" "$(printf '%s\n' "${rates[@]}" | median)" "${rates[*]}"

# Four runners at once.
fill "$work/queue"
mkdir -p "$work/outbox"
profile "$work/queue" "$sink --record $work/outbox"
start=$(date +%s.%N)
for r in 1 2 3 4; do "$runner" --once >/dev/null & done
wait
end=$(date +%s.%N)
read -r notonce _ _ <<<"$(tally "$work/outbox")"
delivered=$(ls "$work/outbox" | wc -l)
printf '%-32s %8s entries/s, %d messages handed over, %d recipient/message pairs not exactly once\n' \
    "4 runners, 1,000 entries" "$(rate "$start" "$end")" "$delivered" "$notonce"

# Runners killed (SIGKILL) at random moments while three of them work on 1,000 entries; a
# killed one is replaced at once. Afterwards: nothing lost, and how many went out twice.
fill "$work/queue"
rm -rf "$work/outbox" && mkdir -p "$work/outbox"
pids=()
for r in 0 1 2; do "$runner" --once --stale-lock=0 >/dev/null 2>&1 & pids[$r]=$!; done
kills=0
while [ -n "$(ls "$work/queue")" ] && [ "$kills" -lt 200 ]; do
    sleep "0.0$((RANDOM % 5 + 1))"
    r=$((RANDOM % 3))
    kill -9 "${pids[$r]}" 2>/dev/null && kills=$((kills + 1))
    wait "${pids[$r]}" 2>/dev/null || true
    "$runner" --once --stale-lock=0 >/dev/null 2>&1 & pids[$r]=$!
done
wait
for ((i = 0; i < 100 && $(ls "$work/queue" | wc -l) > 0; i++)); do
    "$runner" --once --stale-lock=0 >/dev/null 2>&1 || true
    sleep 0.05
done
read -r _ lost twice <<<"$(tally "$work/outbox")"
printf '%-32s %d runners killed: %d recipient/message pairs lost, %d delivered more than once, %d files left in the queue\n' \
    "SIGKILL at random moments" "$kills" "$lost" "$twice" "$(ls "$work/queue" | wc -l)"
