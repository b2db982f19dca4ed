#!/bin/sh
# nsrun.sh COMMAND [ARG...]
# Runs COMMAND inside a private network namespace (unshare -rn) with its own
# loopback up, so that a test can bind low ports such as 80 on 127.0.0.0/8
# without touching the host's network. Exits 77, the suite's skip code, when
# the namespace is refused for lack of privilege or a program it needs is
# missing, and says which; any other failure to make it is a failure (1).
# COMMAND's status is passed on, except that a status 0 after a GoogleTest
# case printed "[  SKIPPED ]" becomes 77: the test is skipped only when no
# case failed (a failed case exits 1, which stays a failure).
if [ "$#" -eq 0 ]; then
    echo "usage: nsrun.sh COMMAND [ARG...]" >&2
    exit 2
fi
for prog in unshare ip; do
    if ! command -v "$prog" >/dev/null 2>&1; then
        echo "nsrun: $prog is not installed: test skipped" >&2
        exit 77
    fi
done
if ! err=$(unshare -rn true 2>&1); then
    case $err in
    *"Operation not permitted"* | *"Permission denied"*)
        echo "nsrun: no network namespace without privilege here ($err): test skipped" >&2
        exit 77 ;;
    esac
    echo "nsrun: cannot make a network namespace: $err" >&2
    exit 1
fi
# The namespace this script started from, for tests that must prove they run
# elsewhere before they change interfaces, ARP entries or routes.
ZVIO_OUTER_NETNS=$(readlink /proc/self/ns/net)
export ZVIO_OUTER_NETNS
out=$(mktemp) && status=$(mktemp) || {
    echo "nsrun: cannot make a scratch file" >&2
    exit 1
}
trap 'rm -f "$out" "$status"' EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM
{
    unshare -rn sh -c '
        if ! ip link set lo up; then
            echo "nsrun: cannot bring up lo in the namespace" >&2
            exit 1
        fi
        exec "$@"' nsrun "$@"
    echo $? > "$status"
} | tee "$out"
rc=$(cat "$status")
rc=${rc:-1}
if [ "$rc" -eq 0 ] && grep -q '^\[  SKIPPED \] ' "$out"; then
    echo "nsrun: a case was skipped and none failed: test skipped" >&2
    exit 77
fi
exit "$rc"
