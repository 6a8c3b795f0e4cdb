#!/usr/bin/env bash
# make-screenshot.sh [build dir]: writes docs/main-window.png from the real widgets, offscreen.
set -euo pipefail
root=$(cd "$(dirname "$0")/../../.." && pwd)
build=${1:-$root/build/release}
cmake --build "$build" --target test_app_journeys
QT_QPA_PLATFORM=offscreen LANG=fr_FR.UTF-8 TZ=Europe/Paris \
  bash "$root/tests/app/services/dbus/run-on-private-bus.sh" "$build/tests/test_app_journeys" \
  --gtest_filter='Screenshot.*' --screenshot-to="$root/docs/main-window.png"
