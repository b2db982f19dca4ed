#!/bin/sh
# nsrun.sh COMMAND [ARG...]
# Runs COMMAND inside a private network namespace (unshare -rn) with its own
# loopback up, so that a test can bind low ports such as 80 on 127.0.0.0/8
# without touching the host's network. Exits 77, the suite's skip code, when
# no namespace can be made here.
if [ "$#" -eq 0 ]; then
    echo "usage: nsrun.sh COMMAND [ARG...]" >&2
    exit 2
fi
if ! unshare -rn true 2>/dev/null; then
    echo "nsrun: cannot make a network namespace (unshare -rn): test skipped" >&2
    exit 77
fi
# The namespace this script started from, for tests that must prove they run
# elsewhere before they change interfaces, ARP entries or routes.
ZVIO_OUTER_NETNS=$(readlink /proc/self/ns/net)
export ZVIO_OUTER_NETNS
exec unshare -rn sh -c '
    if ! ip link set lo up 2>/dev/null; then
        echo "nsrun: cannot bring up lo in the namespace: test skipped" >&2
        exit 77
    fi
    exec "$@"' nsrun "$@"
