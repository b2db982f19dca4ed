#!/usr/bin/env bash
# scripts/common.sh's skip rule on a tree of two tiny tests, one that runs
# and one that skips: the skipped test is named; it fails the run only with
# CI=true; a tree without skips passes with CI=true as well.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

tree() {  # tree DIR SKIP-EXIT-CODE
  mkdir -p "$1"
  cat > "$1/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.20)
project(fake NONE)
enable_testing()
add_test(NAME runs COMMAND true)
add_test(NAME maybe_skips COMMAND sh -c "exit $2")
set_tests_properties(maybe_skips PROPERTIES SKIP_RETURN_CODE 77)
CMAKE
  cmake -S "$1" -B "$1/b" > /dev/null || exit 1
}
tree "$work/skips" 77
tree "$work/runs" 0

run() {  # run TREE CI-VALUE: prints the output, returns the status
  CI=$2 bash -c 'set -euo pipefail; source "$1/scripts/common.sh"
    zv_ctest "$2/b" > /dev/null; zv_report_skips' check "$root" "$1" 2>&1
}

fail=0
expect() {  # expect WHAT WANTED-STATUS STATUS OUTPUT [TEXT]
  if [[ $2 != "$3" ]] || [[ -n ${5:-} && $4 != *"$5"* ]]; then
    echo "FAIL: $1: status $3, output: $4"
    fail=1
  fi
}
out=$(run "$work/skips" true); expect "skip under CI=true" 1 $? "$out" "maybe_skips"
out=$(run "$work/skips" ""); expect "skip without CI" 0 $? "$out" "maybe_skips"
out=$(run "$work/runs" true); expect "no skip under CI=true" 0 $? "$out"
exit "$fail"
