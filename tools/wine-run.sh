#!/usr/bin/env bash
# Runs one Windows test executable under Wine for CTest: wine-run.sh WINE EXE ARGS...
#
# Now and then Wine cannot start a process at all: the address it needs for
# the shared user data is already taken by a randomly placed mapping, and the
# process exits 1 before any of our code runs ("failed to map the shared user
# data"). Such a start is retried; every other outcome, and the output of the
# run that counts, is passed on unchanged.
set -u
wine=$1
shift

# Wine's error channel for virtual memory is the one that names the failure;
# everything else stays as quiet as the caller asked.
export WINEDEBUG="${WINEDEBUG:+$WINEDEBUG,}err+virtual"

log=$(mktemp "${TMPDIR:-/tmp}/wine-run.XXXXXX") || exit 1
trap 'rm -f "$log"' EXIT

for attempt in 1 2 3 4 5; do
    "$wine" "$@" >"$log" 2>&1
    status=$?
    if [ "$status" -eq 0 ] || ! grep -q "failed to map the shared user data" "$log"; then
        break
    fi
    echo "wine-run: Wine failed to start the process (attempt $attempt); starting it again" >&2
done
cat "$log"
exit "$status"
