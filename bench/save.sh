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
#   new:   the file saved once, a new message delivered after it was opened, the last old
#          message deleted: only the end changes and the new mail is carried along.
#   first: the first save of a file the transport wrote, no message with a status line: the
#          first message deleted, every other one gets its status line. Against mutt's save of
#          the same change in a pty (<delete-message><quit>; mark_old makes mutt write a
#          status line into every message), less mutt's own opening of the file (<exit>, which
#          saves nothing), against our save (which includes our reading the file again, not
#          our opening). mutt does not sync what it wrote; we do: so mutt is timed also with
#          `sync FILE` after it.
# Each run starts from a fresh copy of the corpus (not timed), page cache warm; the commands are
# interleaved. "save" is mailsave's own clock (the save includes reading in again what it
# rewrote); "rewrite" is the save less one more opening of the saved file. "peak" is the largest resident
# size of the whole mailsave process (open, save, re-read) against that of opening alone.
# Prints medians (seconds, MiB) and the median of the per-run ratios.
#   bench/save.sh [RUNS]        (default 5)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
runs=${1:-5}

./scripts/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default --target mailsave gencorpus >/dev/null
bin=build/default/bench
corpus=bench/corpus
mkdir -p "$corpus"
source="$corpus/mbox-1g-lf.mbox"
[ -f "$source" ] || "$bin/gencorpus" --size 1024 "$source"

# The same mail as the transport wrote it: no status line in any header.
bare="$corpus/mbox-1g-nostatus.mbox"
[ -f "$bare" ] || awk '
    /^From / && blank { header = 1 }
    /^$/ { header = 0 }
    { blank = ($0 == "") }
    header && /^Status:/ { next }
    { print }' blank=1 "$source" >"$bare"

work=$(mktemp -d "$root/$corpus/save.XXXXXX")
trap 'rm -rf "$work"' EXIT
# Our journals and mutt's files stay in the work folder, never the user's own.
mkdir -p "$work/home/Mail" && chmod 700 "$work/home"
export HOME="$work/home" XDG_STATE_HOME="$work/home/state" TMPDIR="$work/home"
cat "$source" "$bare" >/dev/null  # warm the page cache
new_mail="$work/new.mail"
printf 'From amy@example.org Mon Dec  1 10:00:00 2025\nFrom: Amy <amy@example.org>\nSubject: new\n\nnew mail\n\n' >"$new_mail"

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { print (b > 0) ? a / b : 0 }'; }
fresh() { cp "$1" "$work/inbox.mbox" && sync; }
have_mutt=$(command -v mutt >/dev/null && command -v script >/dev/null && echo yes || echo no)
# Seconds mutt takes to open the inbox, do what keys say and leave, in a pty; with a second
# argument, the inbox is then synced to disk (sync FILE) within the time.
run_mutt() {
    local set="set folder=$work/home/Mail spoolfile=$work/inbox.mbox delete=yes quit=yes"
    set+=" mark_old=yes move=no"
    local then=${2:+"; sync '$work/inbox.mbox'"}
    { TERM=xterm /usr/bin/time -f '%e' sh -c "script -qec \"mutt -n -F /dev/null -e '$set' \
        -e 'push $1' -f '$work/inbox.mbox'\" /dev/null >/dev/null $then"; } 2>&1 | tail -1
}
# The corpus saved once: its first message gone, a status line in every message.
saved="$work/saved.mbox"
cp "$source" "$saved"
"$bin/mailsave" --delete 1 "$saved" "$saved" 2>/dev/null

# mailsave says "open A save B reopen C messages N"; time adds "peak KiB".
run_save() {
    { /usr/bin/time -f 'peak %M' "$bin/mailsave" ${2:-} --delete "$1" "$work/inbox.mbox" "$work/inbox.mbox"; } 2>&1 | tr '\n' ' '
}

full_save=() full_rewrite=() durable=() r_full=() r_full_rewrite=()
last_save=() peak_save=() peak_open=() new_save=()
first_save=() first_open=() mutt_first=() mutt_open=() r_first=() mutt_synced=() r_synced=()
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
    read -r _ _ _ s _ <<<"$(run_save last)"
    last_save+=("$s")
    fresh "$saved"
    read -r _ _ _ s _ <<<"$(run_save last "--deliver $new_mail")"
    new_save+=("$s")
    fresh "$bare"
    read -r _ o _ s _ <<<"$(run_save 1)"
    first_save+=("$s") first_open+=("$o")
    if [ "$have_mutt" = yes ]; then
        fresh "$bare"
        mo=$(run_mutt '<exit>')
        fresh "$bare"
        mt=$(run_mutt '<delete-message><quit>')
        if ((i == 0)) && [ "$(grep -c '^Status: ' "$work/inbox.mbox")" -lt 1000 ]; then
            echo "mutt did not save the file; its figures mean nothing" >&2
        fi
        fresh "$bare"
        ms=$(run_mutt '<delete-message><quit>' synced)
        mutt_open+=("$mo") mutt_first+=("$(awk -v t="$mt" -v o="$mo" 'BEGIN { print t - o }')")
        mutt_synced+=("$(awk -v t="$ms" -v o="$mo" 'BEGIN { print t - o }')")
        r_first+=("$(ratio "$s" "${mutt_first[-1]}")")
        r_synced+=("$(ratio "$s" "${mutt_synced[-1]}")")
    fi
    fresh "$source"
    out=$(run_save 1)
    read -r _ _ _ _ _ _ _ p <<<"$out"
    peak_save+=("$((p / 1024))")
    p=$({ /usr/bin/time -f '%M' "$bin/mailsave" --open-only "$work/inbox.mbox" "$work/inbox.mbox"; } 2>&1 | tail -1)
    peak_open+=("$((p / 1024))")
done
m() { printf '%s\n' "$@" | median; }
printf 'runs %d, %s (%s bytes), load %s\n' "$runs" "$source" "$(stat -L -c %s "$source")" \
    "$(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-40s %8s\n' "first deleted: save (incl. re-reading)" "$(m "${full_save[@]}")"
printf '%-40s %8s\n' "first deleted: rewrite (save - re-read)" "$(m "${full_rewrite[@]}")"
printf '%-40s %8s\n' "cp && sync" "$(m "${durable[@]}")"
printf '%-40s %8.2f\n' "ratio save / (cp && sync)" "$(m "${r_full[@]}")"
printf '%-40s %8.2f\n' "ratio rewrite / (cp && sync)" "$(m "${r_full_rewrite[@]}")"
printf '%-40s %8s\n' "last deleted: save (incl. re-reading)" "$(m "${last_save[@]}")"
printf '%-40s %8s\n' "new mail, last deleted: save" "$(m "${new_save[@]}")"
printf '%-40s %8s\n' "first save, status lines: save" "$(m "${first_save[@]}")"
printf '%-40s %8s\n' "first save, status lines: our open" "$(m "${first_open[@]}")"
if [ "$have_mutt" = yes ]; then
    printf '%-40s %8s\n' "mutt: save (open+save+quit - open+exit)" "$(m "${mutt_first[@]}")"
    printf '%-40s %8s\n' "mutt: open + exit" "$(m "${mutt_open[@]}")"
    printf '%-40s %8s\n' "mutt: save, then sync FILE" "$(m "${mutt_synced[@]}")"
    printf '%-40s %8.2f\n' "ratio first save / mutt's save" "$(m "${r_first[@]}")"
    printf '%-40s %8.2f\n' "ratio first save / mutt's save + sync" "$(m "${r_synced[@]}")"
else
    echo "mutt (or script) is not installed: no comparison with it"
fi
printf '%-40s %8s\n' "peak MiB, open + save + re-read" "$(m "${peak_save[@]}")"
printf '%-40s %8s\n' "peak MiB, open alone" "$(m "${peak_open[@]}")"
