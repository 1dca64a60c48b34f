#!/usr/bin/env bash
# The plug-in must run on any x86-64 processor: AVX (VEX-encoded) instructions may appear
# only in the run-time-chosen AVX2 kernel. A shared inline function compiled into the AVX2
# file would leave such code in a function every processor calls.
# Usage: vex_only_in_avx2_kernel.sh LIBRARY
set -euo pipefail
library=$1
outside=$(objdump -d --no-show-raw-insn "$library" |
    awk '/^[0-9a-f]+ <.*>:$/ { fn = $2 } /\tv[a-z0-9]+ / && fn !~ /TwoSidesAvx2/ { print fn }' |
    sort -u)
if [ -n "$outside" ]; then
    echo "AVX instructions outside the AVX2 kernel, in:" >&2
    echo "$outside" >&2
    exit 1
fi
