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

# zv_build DIR [cmake options...]: a Release build unless the options say
# otherwise (a later -DCMAKE_BUILD_TYPE wins).
zv_build() {
  local dir=$1; shift
  cmake -S "$ZV_ROOT" -B "$dir" -DCMAKE_BUILD_TYPE=Release -DZVIO_WERROR=ON "$@"
  cmake --build "$dir" -j"$(nproc)"
}

# zv_ctest DIR [ctest options...]: runs the tests of a built tree and
# returns ctest's status; the tests it skipped are added to ZV_SKIPPED.
ZV_SKIPPED=()
zv_ctest() {
  local dir=$1; shift
  local log rc=0 name
  log=$(mktemp)
  (cd "$dir" && ctest --output-log "$log" "$@") || rc=$?
  while IFS= read -r name; do
    ZV_SKIPPED+=("$dir: $name")
  done < <(sed -n 's/^[[:space:]]*[0-9]* - \(.*\) (Skipped)$/\1/p' "$log")
  rm -f "$log"
  return "$rc"
}

# zv_report_skips: names every skipped test. With CI=true a skipped test is
# a failure (status 1): CI runs as root, where every test can run.
zv_report_skips() {
  ((${#ZV_SKIPPED[@]})) || return 0
  echo "Skipped tests:"
  printf '  %s\n' "${ZV_SKIPPED[@]}"
  if [[ "${CI:-}" == "true" ]]; then
    echo "CI=true: a skipped test counts as a failure" >&2
    return 1
  fi
  return 0
}
