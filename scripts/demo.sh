#!/usr/bin/env bash
# The main job on loopback: installs what is missing and builds (this needs
# the network), then, inside a private network namespace, serves the demo
# site with the device simulator and manages it with hqc_tool
# (scripts/demo_site.sh).
set -euo pipefail
source "$(dirname "$0")/common.sh"
zv_install_packages
# Every option stated: build/ is shared with scripts/test.sh, which builds
# the benchmarks there.
zv_build "$ZV_ROOT/build" -DCMAKE_BUILD_TYPE=Release -DZVIO_SANITIZE=OFF -DZVIO_SANITIZE_THREAD=OFF \
  -DZVIO_BUILD_BENCH=OFF

# Ports 502 and 80 on 127.0.0.2-4: a namespace of our own, or root.
rc=0
"$ZV_ROOT/tests/nsrun.sh" "$ZV_ROOT/scripts/demo_site.sh" "$ZV_ROOT/build" || rc=$?
if (( rc == 77 )) && (( $(id -u) == 0 )); then
  echo "demo: no network namespace here; running as root on the host's loopback" >&2
  rc=0
  "$ZV_ROOT/scripts/demo_site.sh" "$ZV_ROOT/build" || rc=$?
elif (( rc == 77 )); then
  echo "demo: not run: it needs a network namespace (unshare -rn) or root for ports 502 and 80" >&2
fi
exit "$rc"
