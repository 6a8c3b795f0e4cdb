#!/usr/bin/env bash
# Installs what is missing, builds and starts Tirelo. Without a desktop session (no DISPLAY nor
# WAYLAND_DISPLAY) it starts under Xvfb.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
mkdir -p build
bash scripts/build.sh build/release RelWithDebInfo
program=build/release/Tirelo/tirelo
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && command -v xvfb-run > /dev/null; then
  exec xvfb-run -a "$program" "$@"
fi
exec "$program" "$@"
