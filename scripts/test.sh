#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test twice: in a Release
# build with warnings as errors, then in a build with AddressSanitizer and
# UndefinedBehaviorSanitizer; then the push tests and the connection views
# under ThreadSanitizer. Names the skipped tests at the end of each run;
# with CI=true any skipped test fails the script.
set -euo pipefail
source "$(dirname "$0")/common.sh"
zv_install_packages

jobs=$(nproc)
rc=0
zv_build "$ZV_ROOT/build"
zv_ctest "$ZV_ROOT/build" -j"$jobs" --output-on-failure || rc=$?

if ((rc == 0)); then
  zv_build "$ZV_ROOT/build-asan" -DZVIO_SANITIZE=ON -DZVIO_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    zv_ctest "$ZV_ROOT/build-asan" -j"$jobs" --output-on-failure || rc=$?
fi
# Third tree: ThreadSanitizer over the push services and the views on
# their connections, without address-space randomisation (older runtimes
# abort under high-entropy ASLR), no suppressions.
# Only the executables of those tests are built: the folder tests/push and
# the core tests.
if ((rc == 0)); then
  cmake -S "$ZV_ROOT" -B "$ZV_ROOT/build-tsan" -DCMAKE_BUILD_TYPE=Release -DZVIO_WERROR=ON \
    -DZVIO_SANITIZE_THREAD=ON -DZVIO_BUILD_BENCH=OFF -G "Unix Makefiles"
  make -C "$ZV_ROOT/build-tsan/tests/push" -j"$jobs"
  cmake --build "$ZV_ROOT/build-tsan" --target core_tests -j"$jobs"
  ctest() { setarch "$(uname -m)" -R ctest "$@"; }
  export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
  zv_ctest "$ZV_ROOT/build-tsan" -L push -j"$jobs" --output-on-failure || rc=$?
  zv_ctest "$ZV_ROOT/build-tsan" -R '^View\.' -j"$jobs" --output-on-failure || rc=$?
  unset -f ctest
  unset TSAN_OPTIONS
fi
zv_report_skips || ((rc)) || rc=1
exit "$rc"
