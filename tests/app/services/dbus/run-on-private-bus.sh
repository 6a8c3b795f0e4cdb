#!/usr/bin/env bash
# run-on-private-bus.sh [--no-keyring] <test binary> [arguments...]: runs the binary on a bus of
# its own, never the user's. The bus serves as both session and system bus; a GNOME Keyring
# started on it, with its files in a temporary home, is the Secret Service (none with
# --no-keyring).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

if [ -z "${TIRELO_PRIVATE_BUS_STARTED:-}" ]; then
  export TIRELO_PRIVATE_BUS_STARTED=1
  exec dbus-run-session --config-file="$here/../../../support/dbus/private-bus.conf" -- bash "$0" "$@"
fi
keyring=1
if [ "${1:-}" = "--no-keyring" ]; then
  keyring=""
  shift
fi

home=$(mktemp -d)
keyring_pid=""
cleanup() {
  if [ -n "$keyring_pid" ]; then kill "$keyring_pid" 2> /dev/null || true; fi
  rm -rf "$home"
}
trap cleanup EXIT

export HOME=$home
export XDG_DATA_HOME=$home/data XDG_CONFIG_HOME=$home/config XDG_CACHE_HOME=$home/cache
export XDG_RUNTIME_DIR=$home/run
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
export DBUS_SYSTEM_BUS_ADDRESS=$DBUS_SESSION_BUS_ADDRESS
# No prompter can be shown here; the keyring must not try to start one from the user's desktop.
unset DISPLAY WAYLAND_DISPLAY

# The keyring creates and unlocks its login collection with the password read from stdin. It is
# a throwaway collection in the temporary home; an empty password would leave it uncreated.
if [ -n "$keyring" ]; then
  printf '%s' "tirelo-test-keyring" | gnome-keyring-daemon --unlock --components=secrets --foreground \
    > "$home/keyring.log" 2>&1 &
  keyring_pid=$!
  # Ready once its login collection is the default one.
  ready=""
  for _ in $(seq 200); do
    if gdbus call --session -d org.freedesktop.secrets -o /org/freedesktop/secrets \
      -m org.freedesktop.Secret.Service.ReadAlias default 2> /dev/null | grep -q collection; then
      ready=1
      break
    fi
    sleep 0.05
  done
  if [ -z "$ready" ]; then
    echo "run-on-private-bus: the keyring did not start" >&2
    cat "$home/keyring.log" >&2
    exit 1
  fi
fi

export TIRELO_PRIVATE_BUS=$DBUS_SESSION_BUS_ADDRESS
export TIRELO_KEYRING_PASSWORD=tirelo-test-keyring
"$@"
