#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the libFuzzer targets in build-fuzz/ and runs each one for SECONDS
# (default 30), starting from the seed corpus in fuzz/corpus/<target>/.
#
#   fuzz/run.sh [SECONDS]
#
# New inputs the fuzzer finds go to build-fuzz/corpus/<target>/, crashes to
# build-fuzz/findings/; the committed seeds are only read. Prints the number
# of executions per target and exits non-zero on a finding. Needs clang and
# libclang-rt-14-dev (libFuzzer and the sanitizer runtimes).
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-30}
if ! [[ $seconds =~ ^[1-9][0-9]*$ ]]; then
    echo "usage: fuzz/run.sh [SECONDS]" >&2
    exit 2
fi
build="build-fuzz"
jobs=$(nproc 2>/dev/null || echo 2)

cmake -S . -B "$build" -DCMAKE_CXX_COMPILER="${FUZZ_CXX:-clang++}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DXPIRSET_FUZZ=ON -DXPIRSET_TESTS=OFF -DXPIRSET_WERROR=ON >/dev/null
cmake --build "$build" --target fuzz_options fuzz_report -j "$jobs"

# The longest input each target reads: the options target takes a 240-byte
# image and its arguments, the report target at most 300 bytes.
declare -A max_len=([options]=1024 [report]=300)

status=0
for target in options report; do
    corpus=$build/corpus/$target
    mkdir -p "$corpus" "$build/findings"
    log=$build/fuzz_$target.log
    echo "fuzzing $target for $seconds s"
    started=$SECONDS
    if "$build/fuzz/fuzz_$target" "$corpus" "fuzz/corpus/$target" \
        -max_total_time="$seconds" -max_len="${max_len[$target]}" -timeout=10 \
        -print_final_stats=1 -artifact_prefix="$build/findings/$target-" >"$log" 2>&1; then
        result="no finding"
    else
        result="FINDING (see $log and $build/findings/)"
        status=1
        tail -40 "$log"
    fi
    elapsed=$((SECONDS - started))
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    echo "fuzz_$target: ${runs:-?} executions in $elapsed s, $result"
done
exit "$status"
