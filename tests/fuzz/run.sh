#!/usr/bin/env bash
# Runs the libFuzzer targets of the fuzz preset (cmake --preset fuzz &&
# cmake --build --preset fuzz), each for SECONDS (default 60) on the seeds the
# build made and on a corpus kept in build/fuzz/corpus/<target>, which grows
# from run to run. Prints each target's executions and outcome; a fault leaves
# its input as build/fuzz/crash-<target>-<hash> and the log as
# build/fuzz/fuzz-<target>.log, and makes the script exit 1. Once mended, the
# input goes to tests/fuzz/regressions/<target>/, which every build replays.
#
# Usage: tests/fuzz/run.sh [SECONDS [TARGET...]]
set -euo pipefail
cd "$(dirname "$0")/../.."

seconds=${1:-60}
shift || true
targets=(container_file voxel_rep run_record scene_wire binary_mesh info output_names)
if [ $# -gt 0 ]; then
  targets=("$@")
fi
build=build/fuzz

status=0
for target in "${targets[@]}"; do
  corpus=$build/corpus/$target
  log=$build/fuzz-$target.log
  mkdir -p "$corpus"
  result=ok
  "$build/bin/fuzz_$target" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
      -artifact_prefix="$build/crash-$target-" "$corpus" "$build/tests/fuzz/seeds/$target" \
      >"$log" 2>&1 || result=FAULT
  executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  echo "fuzz $target: ${executions:-?} executions in ${seconds} s, corpus $(ls "$corpus" | wc -l) inputs: $result"
  if [ "$result" != ok ]; then
    status=1
    tail -n 60 "$log"
  fi
done
exit "$status"
