#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs a test command with HOME and the XDG folders pointing at fresh folders, removed
# afterwards, and without TOLVAMAIL_HOME or MAIL, so it never touches the user's own files.
# The test programs in C++ do the same for themselves (TestEnvironment.cpp).
#   isolated.sh COMMAND [ARGS...]
set -u
root=$(mktemp -d "${TMPDIR:-/tmp}/tolvamail-test-env-XXXXXX") || exit 1
trap 'rm -rf "$root"' EXIT
for pair in HOME:home XDG_CONFIG_HOME:config XDG_DATA_HOME:data XDG_STATE_HOME:state \
            XDG_CACHE_HOME:cache XDG_RUNTIME_DIR:runtime; do
  mkdir -m 0700 "$root/${pair#*:}"
  export "${pair%%:*}=$root/${pair#*:}"
done
unset TOLVAMAIL_HOME MAIL
"$@"
