#!/usr/bin/env bash
# Times saving a mail file against copying it: mailsave (open the 1 GiB generated mail file,
# mark one message deleted, save it over a copy, as Save as does) against `cp` of the same
# file, and against `cp` followed by `sync` (a save is on disk when it returns; a plain cp is
# not). Page cache warm, runs interleaved. Prints medians in seconds and the median of the
# per-run ratios. "save" is the save alone (from mailsave's own clock), "rewrite" the save
# less one more opening of the written file (the part a copy compares with).
#   bench/save.sh [RUNS]        (default 7)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-7}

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
cp "$source" "$work/target.mbox"

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { print (b > 0) ? a / b : 0 }'; }

save=() rewrite=() whole=() copy=() durable=() r_save=() r_rewrite=() r_durable=()
for ((i = 0; i < runs; i++)); do
    sync
    # mailsave says "open A save B reopen C messages N"; time adds the whole run's seconds.
    out=$({ /usr/bin/time -f '%e' "$bin/mailsave" --reopen "$source" "$work/target.mbox"; } 2>&1 | tr '\n' ' ')
    read -r _ _ _ s _ r _ _ w <<<"$out"
    sync
    c=$({ /usr/bin/time -f '%e' cp "$source" "$work/copy.mbox"; } 2>&1)
    sync
    d=$({ /usr/bin/time -f '%e' sh -c 'cp "$1" "$2" && sync' sh "$source" "$work/copy.mbox"; } 2>&1)
    rw=$(awk -v s="$s" -v r="$r" 'BEGIN { print s - r }')
    save+=("$s") rewrite+=("$rw") whole+=("$w") copy+=("$c") durable+=("$d")
    r_save+=("$(ratio "$s" "$c")") r_rewrite+=("$(ratio "$rw" "$c")") r_durable+=("$(ratio "$s" "$d")")
done
m() { printf '%s\n' "$@" | median; }
printf 'runs %d, %s (%s bytes)\n' "$runs" "$source" "$(stat -c %s "$source")"
printf '%-28s %8s\n' "mailsave, whole process" "$(m "${whole[@]}")"
printf '%-28s %8s\n' "save (incl. re-reading)" "$(m "${save[@]}")"
printf '%-28s %8s\n' "rewrite (save - re-reading)" "$(m "${rewrite[@]}")"
printf '%-28s %8s\n' "cp" "$(m "${copy[@]}")"
printf '%-28s %8s\n' "cp && sync" "$(m "${durable[@]}")"
printf '%-28s %8.2f\n' "ratio save / cp" "$(m "${r_save[@]}")"
printf '%-28s %8.2f\n' "ratio rewrite / cp" "$(m "${r_rewrite[@]}")"
printf '%-28s %8.2f\n' "ratio save / (cp && sync)" "$(m "${r_durable[@]}")"
