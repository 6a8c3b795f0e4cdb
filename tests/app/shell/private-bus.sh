#!/bin/sh
# private-bus.sh <command...>: runs the command on a private session bus that also carries a mock
# logind and mock screen savers (freedesktop and GNOME), then stops them.
set -eu
exec dbus-run-session -- sh -c '
  /usr/bin/python3 -m dbusmock --session --template logind >/dev/null 2>&1 &
  /usr/bin/python3 -m dbusmock --session org.freedesktop.ScreenSaver /org/freedesktop/ScreenSaver \
    org.freedesktop.ScreenSaver >/dev/null 2>&1 &
  /usr/bin/python3 -m dbusmock --session org.gnome.ScreenSaver /org/gnome/ScreenSaver \
    org.gnome.ScreenSaver >/dev/null 2>&1 &
  status=0
  TIRELO_PRIVATE_BUS=1 "$@" || status=$?
  kill $(jobs -p) 2>/dev/null || true
  exit $status' sh "$@"
