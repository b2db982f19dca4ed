#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test twice: in a build
# with AddressSanitizer and UndefinedBehaviorSanitizer, then in a Release
# build (both with warnings as errors); then the push tests and the
# connection views under ThreadSanitizer. Names the skipped tests at the
# end; with CI=true any skipped test fails the script.
#
# The tests mostly wait on sockets and time-outs, so each tree's tests run
# while the next tree builds beside them at a lower priority.
set -euo pipefail
source "$(dirname "$0")/common.sh"
zv_install_packages

jobs=$(nproc)
# Tests spend most of their time waiting, so twice as many run at once as
# there are cores.
tjobs=$((2 * jobs))
rc=0

# zv_build_beside DIR COMMAND...: starts COMMAND (a function or program)
# niced in the background, its output in DIR/build.log; zv_build_wait DIR
# waits for it and shows that log when it failed.
declare -A zv_build_pid
zv_build_beside() {
  local dir=$1; shift
  mkdir -p "$dir"
  (renice -n 10 -p "$BASHPID" > /dev/null; "$@") > "$dir/build.log" 2>&1 &
  zv_build_pid[$dir]=$!
}
zv_build_wait() {
  local dir=$1
  if ! wait "${zv_build_pid[$dir]}"; then
    cat "$dir/build.log" >&2
    echo "build of $dir failed" >&2
    return 1
  fi
}

# Third tree: ThreadSanitizer over the push services and the views on
# their connections, without address-space randomisation (older runtimes
# abort under high-entropy ASLR), no suppressions.
# Only the executables of those tests are built: the folder tests/push, the
# other push-labelled tests and the core tests.
tsan_build() {
  cmake -S "$ZV_ROOT" -B "$ZV_ROOT/build-tsan" -DCMAKE_BUILD_TYPE=Release -DZVIO_WERROR=ON \
    -DZVIO_SANITIZE_THREAD=ON -DZVIO_BUILD_BENCH=OFF -G "Unix Makefiles"
  make -C "$ZV_ROOT/build-tsan/tests/push" -j"$jobs"
  cmake --build "$ZV_ROOT/build-tsan" --target core_tests -j"$jobs"
  # The message listeners' and relay directory's tests carry the push label too.
  cmake --build "$ZV_ROOT/build-tsan" --target k3_messages k73_message_tests v0k_message_tests v0k_directory_tests \
    -j"$jobs"
}

# The sanitizer tree's tests take the longest, so it is built first and the
# Release tree builds beside them.
zv_build "$ZV_ROOT/build-asan" -DZVIO_SANITIZE=ON -DZVIO_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug
zv_build_beside "$ZV_ROOT/build" zv_build "$ZV_ROOT/build"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  zv_ctest "$ZV_ROOT/build-asan" -j"$tjobs" --output-on-failure || rc=$?
zv_build_wait "$ZV_ROOT/build" || rc=1

if ((rc == 0)); then
  zv_build_beside "$ZV_ROOT/build-tsan" tsan_build
  zv_ctest "$ZV_ROOT/build" -j"$tjobs" --output-on-failure || rc=$?
  zv_build_wait "$ZV_ROOT/build-tsan" || rc=1
fi
if ((rc == 0)); then
  ctest() { setarch "$(uname -m)" -R ctest "$@"; }
  export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
  zv_ctest "$ZV_ROOT/build-tsan" -L push -j"$tjobs" --output-on-failure || rc=$?
  zv_ctest "$ZV_ROOT/build-tsan" -R '^View\.' -j"$tjobs" --output-on-failure || rc=$?
  unset -f ctest
  unset TSAN_OPTIONS
fi
zv_report_skips || ((rc)) || rc=1
exit "$rc"
