#!/bin/sh
# nsrun.sh COMMAND [ARG...]
# Runs COMMAND inside a private network namespace (unshare -rn) with its own
# loopback up, so that a test can bind low ports such as 80 on 127.0.0.0/8
# without touching the host's network. Exits 77, the suite's skip code, when
# the namespace is refused for lack of privilege or a program it needs is
# missing, and says which; any other failure to make it is a failure (1).
# COMMAND's status is passed on, except that a status 0 after a GoogleTest
# case printed "[  SKIPPED ]", or after GoogleTest counted disabled cases,
# becomes 77: the test is skipped only when no case failed (a failed case
# exits 1, which stays a failure). Colour codes are ignored in that output.
#
# The scratch files live in a folder of their own under
# $TMPDIR/zvio-nsrun.<uid>/, named after this script's process: a run that
# was killed (a ctest time-out sends SIGKILL, which no trap sees) leaves it
# behind, and the next run removes the folders of processes that are gone.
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
base=${TMPDIR:-/tmp}/zvio-nsrun.$(id -u)
mkdir -p -m 700 "$base" 2>/dev/null
if [ ! -d "$base" ] || [ -L "$base" ] || [ ! -O "$base" ]; then
    echo "nsrun: $base is not a folder of this user's" >&2
    exit 1
fi
for old in "$base"/*; do
    pid=${old##*/}
    case $pid in
    '*' | *[!0-9]*) continue ;;
    esac
    kill -0 "$pid" 2>/dev/null || rm -rf "$old"
done
scratch=$base/$$
rm -rf "$scratch"
if ! mkdir -m 700 "$scratch"; then
    echo "nsrun: cannot make the scratch folder $scratch" >&2
    exit 1
fi
out=$scratch/out
status=$scratch/status
trap 'rm -rf "$scratch"' EXIT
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
if [ "$rc" -eq 0 ]; then
    # GTEST_COLOR=yes puts colour codes before the markers.
    esc=$(printf '\033')
    sed "s/$esc\[[0-9;]*m//g" "$out" > "$scratch/plain"
    if grep -q '^\[  SKIPPED \] ' "$scratch/plain"; then
        echo "nsrun: a case was skipped and none failed: test skipped" >&2
        exit 77
    fi
    if disabled=$(grep -o 'YOU HAVE [0-9]* DISABLED TESTS*' "$scratch/plain"); then
        echo "nsrun: $disabled and none failed: test skipped" >&2
        exit 77
    fi
fi
exit "$rc"
