#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Times saving the 1 GiB generated mail file in place, as File / Save does: the new bytes go to
# a synced journal first, then over the file from its first changed byte.
#   full:  the first message deleted, so the whole file is rewritten (journal and file: twice
#          the bytes of a copy), against `cp && sync` of the same file;
#   last:  the last message deleted from a file saved once before (so every message has its
#          status line already), so only the end of the file changes. The first save of a
#          file the transport wrote adds status lines and rewrites from the first message that
#          lacks one.
# Each run starts from a fresh copy of the corpus (not timed), page cache warm; the commands are
# interleaved. "save" is mailsave's own clock (the save includes reading the file in again);
# "rewrite" is the save less one more opening of the saved file. "peak" is the largest resident
# size of the whole mailsave process (open, save, re-read) against that of opening alone.
# Prints medians (seconds, MiB) and the median of the per-run ratios.
#   bench/save.sh [RUNS]        (default 5)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}

./scripts/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default --target mailsave gencorpus >/dev/null
bin=build/default/bench
corpus=bench/corpus
mkdir -p "$corpus"
source="$corpus/mbox-1g-lf.mbox"
[ -f "$source" ] || "$bin/gencorpus" --size 1024 "$source"

work=$(mktemp -d "$corpus/save.XXXXXX")
trap 'rm -rf "$work"' EXIT
cat "$source" >/dev/null  # warm the page cache

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { print (b > 0) ? a / b : 0 }'; }
fresh() { cp "$1" "$work/inbox.mbox" && sync; }
# The corpus saved once: its first message gone, a status line in every message.
saved="$work/saved.mbox"
cp "$source" "$saved"
"$bin/mailsave" --delete 1 "$saved" "$saved" 2>/dev/null

# mailsave says "open A save B reopen C messages N"; time adds "peak KiB".
run_save() {
    { /usr/bin/time -f 'peak %M' "$bin/mailsave" ${2:-} --delete "$1" "$work/inbox.mbox" "$work/inbox.mbox"; } 2>&1 | tr '\n' ' '
}

full_save=() full_rewrite=() durable=() r_full=() r_full_rewrite=()
last_save=() last_rewrite=() peak_save=() peak_open=()
for ((i = 0; i < runs; i++)); do
    fresh "$source"
    read -r _ _ _ s _ r _ _ _ _ <<<"$(run_save 1 --reopen)"
    full_save+=("$s") full_rewrite+=("$(awk -v s="$s" -v r="$r" 'BEGIN { print s - r }')")
    sync
    d=$({ /usr/bin/time -f '%e' sh -c 'cp "$1" "$2" && sync' sh "$source" "$work/copy.mbox"; } 2>&1)
    rm -f "$work/copy.mbox"
    durable+=("$d")
    r_full+=("$(ratio "$s" "$d")") r_full_rewrite+=("$(ratio "${full_rewrite[-1]}" "$d")")
    fresh "$saved"
    read -r _ _ _ s _ r _ _ _ _ <<<"$(run_save last --reopen)"
    last_save+=("$s") last_rewrite+=("$(awk -v s="$s" -v r="$r" 'BEGIN { print s - r }')")
    fresh "$source"
    out=$(run_save 1)
    read -r _ _ _ _ _ _ _ p <<<"$out"
    peak_save+=("$((p / 1024))")
    p=$({ /usr/bin/time -f '%M' "$bin/mailsave" --open-only "$work/inbox.mbox" "$work/inbox.mbox"; } 2>&1 | tail -1)
    peak_open+=("$((p / 1024))")
done
m() { printf '%s\n' "$@" | median; }
printf 'runs %d, %s (%s bytes)\n' "$runs" "$source" "$(stat -c %s "$source")"
printf '%-40s %8s\n' "first deleted: save (incl. re-reading)" "$(m "${full_save[@]}")"
printf '%-40s %8s\n' "first deleted: rewrite (save - re-read)" "$(m "${full_rewrite[@]}")"
printf '%-40s %8s\n' "cp && sync" "$(m "${durable[@]}")"
printf '%-40s %8.2f\n' "ratio save / (cp && sync)" "$(m "${r_full[@]}")"
printf '%-40s %8.2f\n' "ratio rewrite / (cp && sync)" "$(m "${r_full_rewrite[@]}")"
printf '%-40s %8s\n' "last deleted: save (incl. re-reading)" "$(m "${last_save[@]}")"
printf '%-40s %8s\n' "last deleted: rewrite (save - re-read)" "$(m "${last_rewrite[@]}")"
printf '%-40s %8s\n' "peak MiB, open + save + re-read" "$(m "${peak_save[@]}")"
printf '%-40s %8s\n' "peak MiB, open alone" "$(m "${peak_open[@]}")"
