#!/usr/bin/env bash
# demo_site.sh BUILD-DIR
# Runs inside a network namespace (tests/nsrun.sh) or as root: starts zvsim
# with the demo site, copies hqc_tool, both plug-ins and their model lists
# into a demo directory, reports the site's firmware over an IP list, then exports
# every configuration and restarts every device over that report. Exits 0
# when every step worked. The ctest "demo_site" runs it too.
set -euo pipefail
build=${1:?usage: demo_site.sh BUILD-DIR}
build=$(cd "$build" && pwd)
root=$(cd "$(dirname "$0")/.." && pwd)
conf="$root/tests/sim/devices/demo.conf"

work=$(mktemp -d "${TMPDIR:-/tmp}/zvio-demo.XXXXXX")
sim_pid=
cleanup() {
  if [[ -n "$sim_pid" ]]; then
    kill "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

fail() { echo "demo: $*" >&2; exit 1; }

# zvsim prints "ready <addr>:<port>" per device, then "ready" once every
# device, search responder and web server is bound.
coproc SIM { exec "$build/tests/sim/zvsim" "$conf" 2>&1; }
sim_pid=$SIM_PID
exec {sim_out}<&"${SIM[0]}"  # bash drops SIM once zvsim has ended
devices=()
while :; do
  IFS= read -r -t 20 line <&"$sim_out" || fail "zvsim did not get ready"
  case "$line" in
    ready) break ;;
    "ready "*) devices+=("${line#ready }") ;;
    *) echo "zvsim: $line" >&2 ;;
  esac
done
echo "zvsim serves: ${devices[*]}"

demo="$work/demo"
mkdir -p "$demo/out"
cp "$build/tool/hqc_tool" "$build/lib/libzvio_hqc.so" "$build/tool/k8355_model.ini" \
  "$build/lib/libzvio_rtu_hqc.so" "$build/tool/u7055_model.ini" "$demo/"
cd "$demo"
# One address per device (a 7085 also prints its controller's line).
for d in "${devices[@]}"; do echo "${d%:*}"; done | awk '!seen[$0]++' > ips.txt
count=$(wc -l < ips.txt)

run() {
  echo
  echo "\$ hqc_tool $*"
  ./hqc_tool "$@"
}

# Every row of an operation ends with its code; 0 is success.
check_rows() {
  local what=$1 file=$2 n
  n=$(grep -c ' 0;$' "$file" || true)
  (( n == count )) || fail "$what: $n of $count devices succeeded"
}

# Each plug-in searches every device; one that does not know a device waits
# out its search rounds: -t keeps them short.
run -fw -r -il ips.txt -o report.txt -l unreachable.txt -t 2
# The PWD column holds the factory password: the file keeps it for the next
# steps, the screen shows it masked.
echo "--- report.txt (PWD masked)"
awk 'BEGIN { FS = OFS = ";" } NF >= 11 { gsub(/[^ ]/, "*", $7) } { print }' report.txt
[[ ! -s unreachable.txt ]] || { cat unreachable.txt; fail "some devices were not found"; }
k8385=$(grep -c '^K8385;' report.txt || true)
u7085=$(grep -c '^U7085;' report.txt || true)
(( k8385 == 3 && u7085 == 1 && k8385 + u7085 == count )) ||
  fail "the report lists $k8385 K8385 and $u7085 U7085 of $count devices"

run -cfg -ex -d report.txt -o out/ -t 5 | tee export.txt
check_rows export export.txt
echo "--- out/"
ls out/
(( $(ls out/ | wc -l) == count )) || fail "export wrote $(ls out/ | wc -l) files"

run -re -de -d report.txt -t 5 | tee restart.txt
check_rows restart restart.txt

kill "$sim_pid"
cat <&"$sim_out" >&2
rc=0
wait "$sim_pid" || rc=$?
sim_pid=
(( rc == 0 )) || fail "zvsim ended with status $rc"
echo
echo "demo: done"
