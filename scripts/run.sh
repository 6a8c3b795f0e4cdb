#!/usr/bin/env bash
# Installs what is missing, builds and starts Tirelo.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
mkdir -p build
bash scripts/build.sh build/release RelWithDebInfo
if [ -x build/release/Tirelo/tirelo ]; then
  exec build/release/Tirelo/tirelo "$@"
fi
echo "Everything is built, but there is no program to start yet: only the libraries (core, store, session, services) and their tests exist."
