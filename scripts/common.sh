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
