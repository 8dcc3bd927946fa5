#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Times queueing one message to an alias of 2,000 addresses on 2,000 hosts (2,000 queue
# entries), queue on disk, as Send! does: median seconds of RUNS runs.
#   bench/queuehosts.sh [RUNS] [HOSTS]      (default 5 runs, 2000 hosts)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
hosts=${2:-2000}
cmake --preset default >/dev/null
cmake --build --preset default --target queuehosts >/dev/null
mkdir -p bench/corpus
times=()
for _ in $(seq "$runs"); do
    work=$(mktemp -d "$PWD/bench/corpus/queuehosts.XXXXXX")
    mkdir -m 700 "$work/queue"
    printf '[Mail]\r\nUserName=amy\r\nHostName=pc\r\nDomainName=.example.org\r\nMailQueue=%s\r\n' \
        "$work/queue" >"$work/TOLVASYS.INI"
    times+=("$(TOLVAMAIL_HOME=$work ./build/default/bench/queuehosts "$hosts")")
    rm -rf "$work"
done
printf '%s\n' "${times[@]}" | sort -n | awk -v h="$hosts" '{ t[NR] = $1 }
    END { printf "queueing to %d hosts: median %.3f s of %d runs\n", h, t[int((NR + 1) / 2)], NR }'
