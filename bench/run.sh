#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Times mailscan against `grep -c '^From '` and `cat FILE >/dev/null` on generated mail files
# (made on first use under bench/corpus/), page cache warm, runs interleaved. Prints the median
# wall time of each, the medians of the per-run ratios mailscan/grep and mailscan/cat, and
# mailscan's peak memory. With a commit, that commit's mailscan (built in a scratch worktree)
# runs in the same rounds, and the median ratio of this one to it is printed too.
#   bench/run.sh [RUNS] [COMMIT]        (default 9 runs of each, on every corpus)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-9}
baseCommit=${2:-}

./scripts/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default --target mailscan gencorpus >/dev/null
bin=build/default/bench
corpus=bench/corpus
mkdir -p "$corpus"

# Both write to a real file: GNU grep stops at the first match when its output is /dev/null.
out=$(mktemp)
baseTree=""
cleanup() {
    rm -f "$out"
    if [ -n "$baseTree" ]; then git worktree remove --force "$baseTree"; fi
}
trap cleanup EXIT

baseScan=""
if [ -n "$baseCommit" ]; then
    baseTree=$(mktemp -d "${TMPDIR:-/tmp}/tolvamail-base.XXXXXX")
    git worktree add --detach --force "$baseTree" "$baseCommit" >/dev/null
    (cd "$baseTree" && cmake --preset default >/dev/null &&
        cmake --build --preset default --target mailscan >/dev/null)
    baseScan="$baseTree/build/default/bench/mailscan"
fi

# name, size in MiB, extra generator options
corpora=("mbox-256m-lf 256" "mbox-256m-crlf 256 --crlf" "mbox-1g-lf 1024")
for entry in "${corpora[@]}"; do
    set -- $entry
    [ -f "$corpus/$1.mbox" ] || "$bin/gencorpus" --size "$2" "${@:3}" "$corpus/$1.mbox"
done

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { print (b > 0) ? a / b : 0 }'; }

printf '%-16s %8s %12s %10s %8s %8s %10s %10s %14s' corpus MiB messages mailscan_s grep_s cat_s \
    vs_grep vs_cat mailscan_MiB
[ -z "$baseScan" ] || printf ' %8s %8s' base_s vs_base
printf '\n'
for entry in "${corpora[@]}"; do
    set -- $entry
    file="$corpus/$1.mbox"
    cat "$file" >/dev/null  # warm the page cache
    messages=$("$bin/mailscan" "$file" | wc -l)
    separators=$(grep -c '^From ' "$file")
    [ "$messages" = "$separators" ] || echo "note: $1: mailscan $messages messages, grep $separators lines"
    scan=() grep_=() cat_=() base=() grepRatio=() catRatio=() baseRatio=() rss=()
    for ((i = 0; i < runs; i++)); do
        read -r t m < <({ /usr/bin/time -f '%e %M' "$bin/mailscan" "$file" >"$out"; } 2>&1)
        read -r g _ < <({ /usr/bin/time -f '%e %M' grep -c '^From ' "$file" >"$out"; } 2>&1)
        read -r c _ < <({ /usr/bin/time -f '%e %M' cat "$file" >/dev/null; } 2>&1)
        scan+=("$t") grep_+=("$g") cat_+=("$c") rss+=("$m")
        grepRatio+=("$(ratio "$t" "$g")") catRatio+=("$(ratio "$t" "$c")")
        if [ -n "$baseScan" ]; then
            read -r b _ < <({ /usr/bin/time -f '%e %M' "$baseScan" "$file" >"$out"; } 2>&1)
            base+=("$b") baseRatio+=("$(ratio "$t" "$b")")
        fi
    done
    printf '%-16s %8s %12s %10s %8s %8s %10.2f %10.2f %14.1f' "$1" "$2" "$messages" \
        "$(printf '%s\n' "${scan[@]}" | median)" "$(printf '%s\n' "${grep_[@]}" | median)" \
        "$(printf '%s\n' "${cat_[@]}" | median)" "$(printf '%s\n' "${grepRatio[@]}" | median)" \
        "$(printf '%s\n' "${catRatio[@]}" | median)" \
        "$(printf '%s\n' "${rss[@]}" | sort -g | tail -1 | awk '{ print $1 / 1024 }')"
    if [ -n "$baseScan" ]; then
        printf ' %8s %8.2f' "$(printf '%s\n' "${base[@]}" | median)" \
            "$(printf '%s\n' "${baseRatio[@]}" | median)"
    fi
    printf '\n'
done
