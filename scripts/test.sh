#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test twice: in a build
# with AddressSanitizer and UndefinedBehaviorSanitizer, then in a Release
# build (both with warnings as errors); then the tests labelled push (the
# push services) and view (the views on their connections) under
# ThreadSanitizer. Names the skipped and disabled tests, then the failed
# ones last; with CI=true a skipped or disabled test fails the script.
#
# The tests mostly wait on sockets and time-outs, so each tree's tests run
# while the next tree builds beside them at a lower priority. When a tree's
# tests fail, that build is stopped and no later tree runs.
#
# scripts/test.sh [asan] [release] [tsan] runs only the trees named (in
# this order); CI runs all three.
set -euo pipefail
source "$(dirname "$0")/common.sh"
zv_install_packages

jobs=$(nproc)
# Tests spend most of their time waiting, so twice as many run at once as
# there are cores.
tjobs=$((2 * jobs))

# The options of each tree, stated in full: the cache keeps what another
# script (scripts/demo.sh) or an earlier run set.
asan_options=(-DCMAKE_BUILD_TYPE=Debug -DZVIO_SANITIZE=ON -DZVIO_SANITIZE_THREAD=OFF -DZVIO_BUILD_BENCH=OFF)
release_options=(-DCMAKE_BUILD_TYPE=Release -DZVIO_SANITIZE=OFF -DZVIO_SANITIZE_THREAD=OFF -DZVIO_BUILD_BENCH=ON)

# zv_build_beside DIR COMMAND...: starts COMMAND (a function or program)
# niced in the background in a process group of its own, its output in
# DIR/build.log; zv_build_wait DIR waits for it and shows that log when it
# failed; zv_build_stop DIR ends it with all its compilers.
declare -A zv_build_pid
zv_build_beside() {
  local dir=$1; shift
  mkdir -p "$dir"
  set -m
  (renice -n 10 -p "$BASHPID" > /dev/null; "$@") > "$dir/build.log" 2>&1 &
  zv_build_pid[$dir]=$!
  set +m
}
zv_build_wait() {
  local dir=$1 rc=0
  wait "${zv_build_pid[$dir]}" || rc=$?
  unset "zv_build_pid[$dir]"
  if ((rc)); then
    cat "$dir/build.log" >&2
    echo "build of $dir failed" >&2
    ZV_FAILED+=("build of $dir (its output is above and in $dir/build.log)")
    return 1
  fi
}
zv_build_stop() {
  local dir=$1 pid=${zv_build_pid[$1]}
  kill -TERM -- "-$pid" 2> /dev/null || true
  wait "$pid" 2> /dev/null || true
  unset "zv_build_pid[$dir]"
  echo "stopped the build of $dir" >&2
}
trap 'for d in "${!zv_build_pid[@]}"; do zv_build_stop "$d"; done' EXIT

# zv_finish STATUS: names the skipped and then the failed tests, and exits.
zv_finish() {
  local rc=$1
  zv_report_skips || ((rc)) || rc=1
  zv_report_failures || rc=1
  exit "$rc"
}
# zv_tree_failed DIR: DIR's tests failed; the build beside them stops and
# no later tree runs.
zv_tree_failed() {
  local d
  for d in "${!zv_build_pid[@]}"; do zv_build_stop "$d"; done
  echo "tests of $1 failed: no later tree runs" >&2
  zv_finish 1
}

# The trees in the order they run: the sanitizer tree's tests take the
# longest, so it is built first and the Release tree builds beside them; the
# ThreadSanitizer tree builds only the executables of the tests it runs.
all_trees=(asan release tsan)
declare -A tree_dir=([asan]="$ZV_ROOT/build-asan" [release]="$ZV_ROOT/build" [tsan]="$ZV_ROOT/build-tsan")
build_asan() { zv_build "${tree_dir[asan]}" "${asan_options[@]}"; }
build_release() { zv_build "${tree_dir[release]}" "${release_options[@]}"; }
build_tsan() { zv_tsan_build "${tree_dir[tsan]}"; }
test_asan() {
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    zv_ctest "${tree_dir[asan]}" -j"$tjobs" --output-on-failure
}
test_release() { zv_ctest "${tree_dir[release]}" -j"$tjobs" --output-on-failure; }
test_tsan() { zv_tsan_tests "${tree_dir[tsan]}" -j"$tjobs" --output-on-failure; }

trees=()
for tree in "${all_trees[@]}"; do
  if (($# == 0)) || [[ " $* " == *" $tree "* ]]; then trees+=("$tree"); fi
done
for tree in "$@"; do
  if [[ " ${all_trees[*]} " != *" $tree "* ]]; then
    echo "usage: scripts/test.sh [asan] [release] [tsan]" >&2
    exit 2
  fi
done

prev=
for tree in "${trees[@]}"; do
  if [[ -z "$prev" ]]; then
    "build_$tree"
  else
    zv_build_beside "${tree_dir[$tree]}" "build_$tree"
    "test_$prev" || zv_tree_failed "${tree_dir[$prev]}"
    zv_build_wait "${tree_dir[$tree]}" || zv_finish 1
  fi
  prev=$tree
done
"test_$prev" || zv_tree_failed "${tree_dir[$prev]}"
zv_finish 0
