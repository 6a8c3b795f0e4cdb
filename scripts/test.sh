#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test twice: an optimised build (slow tests
# included) and a Debug build under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
mkdir -p build
jobs=$(nproc)

bash scripts/build.sh build/release RelWithDebInfo -DTIRELO_WERROR=ON
(cd build/release && ctest --output-on-failure -j "$jobs")

bash scripts/build.sh build/asan Debug -DTIRELO_WERROR=ON -DTIRELO_SANITIZE=ON -DTIRELO_BUILD_BENCH=OFF
(cd build/asan && ctest --output-on-failure -j "$jobs" -LE slow)
