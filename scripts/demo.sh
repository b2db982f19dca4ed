#!/usr/bin/env bash
# The main job on loopback: installs what is missing, builds, starts the
# device simulator with the demo site and reads every device.
set -euo pipefail
source "$(dirname "$0")/common.sh"
zv_install_packages
zv_build "$ZV_ROOT/build" -DZVIO_BUILD_BENCH=OFF

work=$(mktemp -d)
sim_pid=
cleanup() {
  [[ -n "$sim_pid" ]] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

"$ZV_ROOT/build/tests/sim/zvsim" "$ZV_ROOT/tests/sim/devices/demo.conf" > "$work/sim.out" &
sim_pid=$!

# Wait for one "ready <addr>:<port>" line per device.
want=$(grep -c '^device' "$ZV_ROOT/tests/sim/devices/demo.conf")
for _ in $(seq 100); do
  (( $(grep -c '^ready ' "$work/sim.out" || true) >= want )) && break
  kill -0 "$sim_pid" 2>/dev/null || { echo "zvsim ended early" >&2; cat "$work/sim.out" >&2; exit 1; }
  sleep 0.1
done
mapfile -t devices < <(sed -n 's/^ready //p' "$work/sim.out")
(( ${#devices[@]} >= want )) || { echo "zvsim did not get ready" >&2; exit 1; }

"$ZV_ROOT/build/tests/demo/zvio_demo" "${devices[@]}"
