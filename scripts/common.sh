# Sourced by the scripts: installs the Debian packages of scripts/packages.txt
# that are missing, and builds a tree.
ZV_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

zv_install_packages() {
  local missing=() p
  while read -r p; do
    [[ -z "$p" || "$p" == \#* ]] && continue
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done < "$ZV_ROOT/scripts/packages.txt"
  if ((${#missing[@]})); then
    local sudo=()
    [[ $(id -u) -ne 0 ]] && sudo=(sudo)
    "${sudo[@]}" apt-get update
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
  fi
}

# zv_configure DIR [cmake options...]: configures DIR from ZV_SOURCE (the
# project unless set), a Release build with warnings as errors unless the
# options say otherwise (a later option wins). Each script states every
# option it needs: the cache keeps what an earlier run set.
zv_configure() {
  local dir=$1; shift
  cmake -S "${ZV_SOURCE:-$ZV_ROOT}" -B "$dir" -DCMAKE_BUILD_TYPE=Release -DZVIO_WERROR=ON "$@"
}

# zv_build DIR [cmake options...]: configures DIR and builds all of it.
zv_build() {
  local dir=$1; shift
  zv_configure "$dir" "$@"
  cmake --build "$dir" -j"$(nproc)"
}

# zv_tsan_build DIR [cmake options...]: a ThreadSanitizer tree in which
# only the executables of the tests labelled push or view are built (the
# target zvio_tsan_tests, tests/labels.cmake).
zv_tsan_build() {
  local dir=$1; shift
  zv_configure "$dir" -DZVIO_SANITIZE=OFF -DZVIO_SANITIZE_THREAD=ON -DZVIO_BUILD_BENCH=OFF "$@"
  cmake --build "$dir" --target zvio_tsan_tests -j"$(nproc)"
}

# zv_ctest DIR [ctest options...]: runs the tests of a built tree and
# returns ctest's status. A selection that matches no test fails. The tests
# it skipped, and the disabled ones, are added to ZV_SKIPPED; the failed
# ones to ZV_FAILED. ZV_CTEST_WRAP, when set, is an array that goes before
# ctest (a program that runs it).
ZV_SKIPPED=()
ZV_FAILED=()
ZV_CTEST_WRAP=()
zv_ctest() {
  local dir=$1; shift
  local log rc=0 name failed=${#ZV_FAILED[@]}
  log=$(mktemp)
  (cd "$dir" && ${ZV_CTEST_WRAP[@]+"${ZV_CTEST_WRAP[@]}"} ctest --no-tests=error --output-log "$log" "$@") || rc=$?
  while IFS= read -r name; do
    ZV_SKIPPED+=("$dir: $name")
  done < <(sed -n 's/^[[:space:]]*[0-9]* - \(.* (\(Skipped\|Disabled\))\)$/\1/p' "$log")
  while IFS= read -r name; do
    ZV_FAILED+=("$dir: $name")
  done < <(sed -n '/^The following tests FAILED:/,$ s/^[[:space:]]*[0-9]* - \(.*\)$/\1/p' "$log")
  if grep -q '^No tests were found' "$log"; then
    ZV_FAILED+=("$dir: no test selected by: ctest $*")
    echo "$dir: no test selected by: ctest $*" >&2
    ((rc)) || rc=1
  elif ((rc && ${#ZV_FAILED[@]} == failed)); then
    ZV_FAILED+=("$dir: ctest $* failed (status $rc)")
  fi
  rm -f "$log"
  return "$rc"
}

# zv_tsan_tests DIR: the tests labelled push, then those labelled view, of
# a ThreadSanitizer tree; each label must select tests. They run without
# address-space randomisation (older runtimes abort under high-entropy
# ASLR), stop at the first report, and no report is suppressed. Further
# arguments go to ctest.
zv_tsan_tests() {
  local dir=$1; shift
  local label rc=0
  ZV_CTEST_WRAP=(setarch "$(uname -m)" -R env TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1)
  for label in push view; do
    zv_ctest "$dir" -L "^$label\$" "$@" || rc=$?
  done
  ZV_CTEST_WRAP=()
  return "$rc"
}

# zv_report_skips: names every skipped or disabled test. With CI=true such
# a test is a failure (status 1): CI runs as root, where every test can run.
zv_report_skips() {
  ((${#ZV_SKIPPED[@]})) || return 0
  echo "Skipped or disabled tests:"
  printf '  %s\n' "${ZV_SKIPPED[@]}"
  if [[ "${CI:-}" == "true" ]]; then
    echo "CI=true: a skipped or disabled test counts as a failure" >&2
    return 1
  fi
  return 0
}

# zv_report_failures: names the failed tests and builds (ZV_FAILED); status
# 1 when there is one.
zv_report_failures() {
  ((${#ZV_FAILED[@]})) || return 0
  echo "Failed:" >&2
  printf '  %s\n' "${ZV_FAILED[@]}" >&2
  return 1
}
