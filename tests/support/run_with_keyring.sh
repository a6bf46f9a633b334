#!/bin/sh
# Runs a command inside a private D-Bus session whose secret store is an
# unlocked gnome-keyring of its own, with a temporary HOME and runtime
# directory, so that tests never touch the user's real keyring.
set -eu
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT INT TERM
mkdir -m 700 "$tmp/home" "$tmp/runtime"
# Exported before the bus starts, so that an auto-started daemon uses them too.
export HOME="$tmp/home" XDG_RUNTIME_DIR="$tmp/runtime" XDG_DATA_HOME="$tmp/home/.local/share"
unset DBUS_SESSION_BUS_ADDRESS GNOME_KEYRING_CONTROL || true
status=0
dbus-run-session -- sh -c '
  printf "velmora-test" | gnome-keyring-daemon --foreground --unlock --components=secrets \
      >/dev/null 2>&1 &
  keyring=$!
  # Wait until the store answers on the bus.
  tries=0
  until dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
          org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null |
        grep -q "boolean true"; do
    tries=$((tries + 1))
    if [ "$tries" -gt 100 ]; then echo "the secret store did not start" >&2; kill "$keyring"; exit 1; fi
    sleep 0.05
  done
  code=0
  "$@" || code=$?
  kill "$keyring" 2>/dev/null || true
  wait "$keyring" 2>/dev/null || true
  exit "$code"' sh "$@" || status=$?
exit "$status"
