#!/usr/bin/env bash
# tsan_stage_rule.sh CXX-COMPILER
# scripts/common.sh's ThreadSanitizer stage (zv_tsan_build, zv_tsan_tests)
# on a small project that registers its tests with the suite's functions
# (tests/suite.cmake), in a folder other than tests/push:
# - a test labelled push with a data race, outside tests/push, is built by
#   the stage and fails it, named;
# - the same tree without the race passes;
# - a test labelled push whose executable was not built fails the stage;
# - a tree with no test labelled view fails: the selection is empty.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cxx=${1:?usage: tsan_stage_rule.sh CXX-COMPILER}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/src/core"
cat > "$work/src/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.20)
project(tsan_rule CXX)
set(CMAKE_CXX_STANDARD 17)
option(ZVIO_SANITIZE_THREAD "" OFF)
option(RACE "" OFF)
option(VIEWS "" ON)
# Options that scripts/common.sh states for the project.
option(ZVIO_WERROR "" OFF)
option(ZVIO_SANITIZE "" OFF)
option(ZVIO_BUILD_BENCH "" OFF)
if(ZVIO_SANITIZE_THREAD)
  add_compile_options(-fsanitize=thread -g -O1)
  add_link_options(-fsanitize=thread)
endif()
find_package(Threads REQUIRED)
find_package(GTest REQUIRED)
enable_testing()
add_library(zvio_settings INTERFACE)
include("$root/tests/suite.cmake")
add_subdirectory(core)
zvio_tsan_target()
CMAKE
cat > "$work/src/core/CMakeLists.txt" <<CMAKE
zvio_add_test(calm SOURCES "$root/tests/build/tsan_cases.cpp" LABELS push)
if(VIEWS)
  zvio_label_cases(calm REGEX "^Calm\\\\." LABELS view)
endif()
if(RACE)
  zvio_add_test(racy SOURCES "$root/tests/build/tsan_cases.cpp" LABELS push)
  target_compile_definitions(racy PRIVATE ZV_RACE)
endif()
CMAKE

# stage [cmake options...]: the stage as scripts/test.sh runs it; prints
# its output, returns its status.
stage() {
  ZV_SOURCE="$work/src" bash -c 'set -uo pipefail; source "$1/scripts/common.sh"
    zv_tsan_build "$2" -DCMAKE_CXX_COMPILER="$3" "${@:4}" > /dev/null || { echo "build failed"; exit 3; }
    rc=0; zv_tsan_tests "$2" --output-on-failure || rc=$?
    zv_report_failures || rc=1; exit "$rc"' check "$root" "$work/b" "$cxx" "$@" 2>&1
}

fail=0
expect() {  # expect WHAT WANTED-STATUS STATUS OUTPUT TEXT...
  local ok=1 text
  [[ $2 == "$3" ]] || ok=0
  for text in "${@:5}"; do [[ $4 == *"$text"* ]] || ok=0; done
  if ((!ok)); then
    echo "FAIL: $1: status $3, output: $4"
    fail=1
  fi
}

# Not built: configure with the race, build only the calm cases, run the
# stage's tests.
ZV_SOURCE="$work/src" bash -c 'source "$1/scripts/common.sh"
  zv_configure "$2" -DZVIO_SANITIZE_THREAD=ON -DRACE=ON -DCMAKE_CXX_COMPILER="$3" > /dev/null &&
  cmake --build "$2" --target calm > /dev/null' check "$root" "$work/b" "$cxx" || exit 1
out=$(ZV_SOURCE="$work/src" bash -c 'source "$1/scripts/common.sh"
  rc=0; zv_tsan_tests "$2" || rc=$?; zv_report_failures || rc=1; exit "$rc"' check "$root" "$work/b" 2>&1)
expect "a push test not built" 1 $? "$out" "racy_NOT_BUILT (Not Run)"

out=$(stage -DRACE=ON)
expect "a race in a push test outside tests/push" 1 $? "$out" "ThreadSanitizer: data race" \
  "Race.TwoThreadsWriteOneCounter (Failed)"
out=$(stage -DRACE=OFF); expect "no race" 0 $? "$out"
out=$(stage -DRACE=OFF -DVIEWS=OFF); expect "no view test" 1 $? "$out" "no test selected by: ctest -L ^view\$"
exit "$fail"
