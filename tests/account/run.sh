#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Sending through a provider on the first day, with real parts: gnome-keyring as the secret
# service on a session bus of its own, msmtp, and a provider of the test's own that speaks
# STARTTLS and wants a login. Everything lives in a folder of the test's own (HOME included).
# Usage: run.sh PATH-TO-AccountWalkTest
set -euo pipefail
test_binary="$1"
here="$(cd "$(dirname "$0")" && pwd)"
for tool in dbus-run-session gnome-keyring-daemon secret-tool msmtp openssl; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
/usr/bin/python3 -c 'import aiosmtpd' 2>/dev/null || { echo "SKIP: python3-aiosmtpd"; exit 77; }

work=$(mktemp -d)
sink=
cleanup() {
  [ -n "$sink" ] && kill "$sink" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
export HOME="$work/home"
export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share"
export XDG_STATE_HOME="$HOME/.local/state" XDG_CACHE_HOME="$HOME/.cache"
export XDG_RUNTIME_DIR="$work/run"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$work/sink"
chmod 700 "$XDG_RUNTIME_DIR"

openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=127.0.0.1" \
  -addext "subjectAltName=IP:127.0.0.1" \
  -keyout "$work/key.pem" -out "$work/cert.pem" 2>/dev/null
/usr/bin/python3 "$here/provider_sink.py" "$work/sink" "$work/cert.pem" "$work/key.pem" \
  anna 'pa55 w0rd' 2>"$work/sink.err" &
sink=$!
for _ in $(seq 100); do
  [ -s "$work/sink/port" ] && break
  sleep 0.1
done
[ -s "$work/sink/port" ] || { echo "the provider did not start:"; cat "$work/sink.err"; exit 1; }

export ACCOUNT_PORT="$(cat "$work/sink/port")" ACCOUNT_CA="$work/cert.pem" ACCOUNT_SINK="$work/sink"
export QT_QPA_PLATFORM=offscreen
dbus-run-session -- bash -c '
  printf "keyring" | gnome-keyring-daemon --unlock --components=secrets >/dev/null
  "$0"' "$test_binary"
