#!/usr/bin/env bash
# Cross builds the library, the platform and the test suite for 64-bit Windows
# in build/windows and runs the suite under Wine through CTest.
#
# Wine gives stable results only in a fresh 64-bit prefix of its own, with its
# debugger disabled (otherwise a crashing test can exit 0) and with one
# persistent wineserver started first and detached from every output stream:
# a server started by the first test would hold CTest's pipes open.
# Arguments go to CTest (for instance -R ExportList).
set -euo pipefail
cd "$(dirname "$0")/.."

build=build/windows

cmake -S . -B "$build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
    -DCMAKE_BUILD_TYPE=Release -DQELVIZ_WERROR=ON \
    -DQELVIZ_BUILD_TOOLS=OFF -DQELVIZ_BUILD_BENCH=OFF
cmake --build "$build" -j"$(nproc)"

export WINEPREFIX="$PWD/$build/wineprefix"
export WINEARCH=win64
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"

# A server left over from an interrupted run would serve the old prefix.
wineserver -k 2>/dev/null || true
rm -rf "$WINEPREFIX"
mkdir -p "$WINEPREFIX"

# Each run makes its prefix afresh, so none is kept: it weighs some 700 MB.
# The server saves the registry as it stops, hence the wait before removing.
stop_wine() {
    local status=$?
    wineserver -k 2>/dev/null || true
    wineserver -w 2>/dev/null || true
    rm -rf "$WINEPREFIX" || true
    exit "$status"
}
trap stop_wine EXIT
setsid wineserver -p </dev/null >/dev/null 2>&1
wineboot -i </dev/null >/dev/null 2>&1

ctest --test-dir "$build" --output-on-failure -j"$(nproc)" "$@"
