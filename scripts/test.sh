#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test twice: in a normal
# build, then in a build with AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
source "$(dirname "$0")/common.sh"
zv_install_packages

jobs=$(nproc)
zv_build "$ZV_ROOT/build"
(cd "$ZV_ROOT/build" && ctest -j"$jobs" --output-on-failure)

zv_build "$ZV_ROOT/build-asan" -DZVIO_SANITIZE=ON -DZVIO_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug
(cd "$ZV_ROOT/build-asan" && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest -j"$jobs" --output-on-failure)
