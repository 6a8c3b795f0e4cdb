#!/bin/sh
# private-bus.sh <command...>: runs the command on a private session bus that also carries a mock
# logind and mock screen savers (freedesktop and GNOME), then stops them. The bus starts no
# service on demand and the command gets a temporary home, so nothing of the user's (keyring,
# settings) is reached.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
exec dbus-run-session --config-file="$here/../../support/dbus/private-bus.conf" -- sh -c '
  home=$(mktemp -d)
  export HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache"
  export XDG_RUNTIME_DIR="$home/run"
  mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
  chmod 700 "$XDG_RUNTIME_DIR"
  /usr/bin/python3 -m dbusmock --session --template logind >/dev/null 2>&1 &
  /usr/bin/python3 -m dbusmock --session org.freedesktop.ScreenSaver /org/freedesktop/ScreenSaver \
    org.freedesktop.ScreenSaver >/dev/null 2>&1 &
  /usr/bin/python3 -m dbusmock --session org.gnome.ScreenSaver /org/gnome/ScreenSaver \
    org.gnome.ScreenSaver >/dev/null 2>&1 &
  status=0
  TIRELO_PRIVATE_BUS=1 "$@" || status=$?
  kill $(jobs -p) 2>/dev/null || true
  rm -rf "$home"
  exit $status' sh "$@"
