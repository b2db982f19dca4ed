#!/usr/bin/env bash
# ci_skip_rule.sh SKIP_RULE_CASES
# scripts/common.sh's skip rule on a tree of two tiny tests, one that runs
# and one that skips: the skipped test is named; it fails the run only with
# CI=true; a tree without skips passes with CI=true as well. A disabled test
# is named and fails CI=true as a skipped one does; a selection that matches
# no test fails and says so.
# Then whole-binary tests registered as the suite registers them
# (tests/nsrun.cmake), running the GoogleTest binary SKIP_RULE_CASES: a
# binary with one skipped and one failed case fails the run and is not named
# as skipped; one with a skipped and a passed case is skipped, also when
# GoogleTest prints in colour; one with a disabled and a passed case is
# skipped as well. Exits 77 when no network namespace may be made here (that
# part cannot run).
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cases=${1:?usage: ci_skip_rule.sh SKIP_RULE_CASES}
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
mkdir -p "$work/disabled"
cat > "$work/disabled/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.20)
project(fake NONE)
enable_testing()
add_test(NAME runs COMMAND true)
add_test(NAME turned_off COMMAND true)
set_tests_properties(turned_off PROPERTIES DISABLED TRUE)
CMAKE
cmake -S "$work/disabled" -B "$work/disabled/b" > /dev/null || exit 1

nstree() {  # nstree DIR NAME CASE...: one whole-binary test of those cases
  local filter
  filter=$(IFS=:; echo "${*:3}")
  mkdir -p "$1"
  cat > "$1/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.20)
project(fake NONE)
enable_testing()
include("$root/tests/nsrun.cmake")
zvio_nsrun_test($2 COMMAND "$cases" --gtest_filter=$filter)
CMAKE
  cmake -S "$1" -B "$1/b" > /dev/null || exit 1
}
nstree "$work/mixed" skip_and_fail SkipRule.Skipped SkipRule.Failed
nstree "$work/skip_pass" skip_and_pass SkipRule.Skipped SkipRule.Passed
nstree "$work/disabled_pass" disabled_and_pass SkipRule.DISABLED_Disabled SkipRule.Passed

run() {  # run TREE CI-VALUE [CTEST-ARG...]: prints the output, returns the status (as scripts/test.sh)
  CI=$2 bash -c 'set -uo pipefail; source "$1/scripts/common.sh"
    rc=0; zv_ctest "$2/b" "${@:3}" > /dev/null || rc=$?
    zv_report_skips || ((rc)) || rc=1; zv_report_failures || rc=1; exit "$rc"' check "$root" "$1" "${@:3}" 2>&1
}

fail=0
expect() {  # expect WHAT WANTED-STATUS STATUS OUTPUT [TEXT [ABSENT-TEXT]]; "!0": any failure
  local ok=1
  if [[ $2 == '!0' ]]; then [[ $3 != 0 ]] || ok=0; else [[ $2 == "$3" ]] || ok=0; fi
  [[ -z ${5:-} || $4 == *"$5"* ]] || ok=0
  [[ -z ${6:-} || $4 != *"$6"* ]] || ok=0
  if ((!ok)); then
    echo "FAIL: $1: status $3, output: $4"
    fail=1
  fi
}
out=$(run "$work/skips" true); expect "skip under CI=true" 1 $? "$out" "maybe_skips"
out=$(run "$work/skips" ""); expect "skip without CI" 0 $? "$out" "maybe_skips"
out=$(run "$work/runs" true); expect "no skip under CI=true" 0 $? "$out"
out=$(run "$work/disabled" true); expect "a disabled test under CI=true" 1 $? "$out" "turned_off (Disabled)"
out=$(run "$work/disabled" ""); expect "a disabled test without CI" 0 $? "$out" "turned_off (Disabled)"
out=$(run "$work/runs" "" -L nothing); expect "an empty selection" 1 $? "$out" "no test selected by: ctest -L nothing"

why=$("$root/tests/nsrun.sh" true 2>&1); ns=$?
if ((ns == 77)); then
  echo "no network namespace here ($why): the whole-binary part is skipped"
  ((fail)) && exit 1
  exit 77
elif ((ns)); then
  echo "FAIL: tests/nsrun.sh true: status $ns: $why"
  exit 1
fi
out=$(run "$work/mixed" ""); expect "a skipped and a failed case without CI" '!0' $? "$out" "skip_and_fail (Failed)" "skip_and_fail (Skipped)"
out=$(run "$work/mixed" true); expect "a skipped and a failed case under CI=true" '!0' $? "$out" "skip_and_fail (Failed)" "skip_and_fail (Skipped)"
out=$(run "$work/skip_pass" ""); expect "a skipped and a passed case without CI" 0 $? "$out" "skip_and_pass"
out=$(run "$work/skip_pass" true); expect "a skipped and a passed case under CI=true" 1 $? "$out" "skip_and_pass"
out=$(GTEST_COLOR=yes run "$work/skip_pass" true)
expect "a skipped and a passed case in colour under CI=true" 1 $? "$out" "skip_and_pass"
out=$(run "$work/disabled_pass" true); expect "a disabled and a passed case under CI=true" 1 $? "$out" "disabled_and_pass"
exit "$fail"
