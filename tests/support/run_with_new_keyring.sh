#!/bin/sh
# Runs a command inside a private D-Bus session whose secret store is a
# gnome-keyring of a new account: no keyring exists yet, so storing the first
# password makes it ask "Choose password for new keyring". A scripted prompter
# answers after DELAY_MS, with a password (ok) or by dismissing it (cancel).
# The temporary HOME and runtime directory keep the user's own keyring out of
# reach.
#   run_with_new_keyring.sh PROMPTER DELAY_MS ok|cancel COMMAND [ARG ...]
set -eu
prompter="$1" delay="$2" answer="$3"
shift 3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT INT TERM
mkdir -m 700 "$tmp/home" "$tmp/runtime"
export HOME="$tmp/home" XDG_RUNTIME_DIR="$tmp/runtime" XDG_DATA_HOME="$tmp/home/.local/share"
export VELMORA_PROMPT_DELAY_MS="$delay" VELMORA_PROMPT_ANSWER="$answer"
unset DBUS_SESSION_BUS_ADDRESS GNOME_KEYRING_CONTROL || true
status=0
dbus-run-session -- sh -c '
  prompter="$1" delay="$2" answer="$3" tmp="$4"
  shift 4
  mkfifo "$tmp/prompter-in"
  "$prompter" "$delay" "$answer" <"$tmp/prompter-in" >"$tmp/prompter-out" &
  prompter_pid=$!
  exec 3>"$tmp/prompter-in"
  tries=0
  until grep -q "^PROMPTER " "$tmp/prompter-out" 2>/dev/null; do
    tries=$((tries + 1))
    if [ "$tries" -gt 200 ]; then echo "the prompter did not start" >&2; exit 1; fi
    sleep 0.05
  done
  name=$(sed -n "s/^PROMPTER //p" "$tmp/prompter-out")
  GNOME_KEYRING_TEST_PROMPTER="$name" gnome-keyring-daemon --foreground --components=secrets \
      >/dev/null 2>&1 &
  keyring=$!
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
  exec 3>&-
  wait "$keyring" "$prompter_pid" 2>/dev/null || true
  exit "$code"' sh "$prompter" "$delay" "$answer" "$tmp" "$@" || status=$?
exit "$status"
