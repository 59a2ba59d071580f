#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Compares this tree's tool with the tree before a change on random option
# lists: scripts must keep what they had. Each list runs on two records (the
# sample, and a 300-byte file of every byte value) in each of several ways
# (plain, -q, -n, --json, --json -n, --strict), once with each tool on its
# own copy. The file's bytes afterwards, stdout and the exit status must be
# the same; stderr, which holds the warnings, may differ and is not compared.
#
#   bench/compare_before.sh [COMMIT]     (default: main)
#   LISTS=1000 SEED=7 bench/compare_before.sh c25cf03
#
# The tree at COMMIT is taken with `git archive` and built in a temporary
# folder; this tree is built in build-bench/. Prints the counts and every
# list that differs, and exits 1 when one does.
set -euo pipefail
cd "$(dirname "$0")/.."
source .ci/lib.sh

commit=${1:-main}
lists=${LISTS:-500}
seed=${SEED:-31}

need_command cmake cmake
need_command g++ g++
install_needed

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

build_bench_tool "$work/build.log"
tool=$PWD/build-bench/xpirset
echo "building $commit in a temporary folder"
mkdir "$work/before"
git archive "$commit" | tar -x -C "$work/before"
if ! { cmake -S "$work/before" -B "$work/before/build" -DCMAKE_BUILD_TYPE=Release \
           -DXPIRSET_TESTS=OFF && cmake --build "$work/before/build" --target xpirset; } \
    >"$work/before.log" 2>&1; then
    cat "$work/before.log"
    exit 1
fi
before=$work/before/build/xpirset
sample=$PWD/examples/lastus01.bbs
cd "$work"

# Every byte value once at least, so no field starts out as the sample has it.
for ((i = 0; i < 300; i++)); do printf '%b' "\\$(printf '%03o' $(((i * 37 + 11) % 256)))"; done >pattern.bbs
head -c 240 "$sample" >sample.bbs
# The words options are made of, written right and wrong, and the slips
# seen in use: file names read as options, flags after "--".
words=(A a C Axe carol.bbs ned.bbs mary.bbs NS N Ne Ntwit Pt PX P Psysop PL D12/31/2027
    D2027-12-31 D6/30/95 D12/31/0027 D12/31/027 D+30 D2027-2-30 D2/29/2028 D12/31 D
    D12/31/4294969323 "D 5/10/95" D-5/10/95 M60 m+30 M-1 M5x M4294967297 M2147483648
    M2147483647 M1 "M 45" K+x-2 Kabc KZ K+ K- K Kab- K+ab/cd "" X - /A -- --strict -A)
modes=("" "-q" "-n" "--json" "--json -n" "--strict")

RANDOM=$seed
runs=0 differing=0 changed_files=0 refused=0
for ((n = 0; n < lists; n++)); do
    args=()
    for ((k = RANDOM % 6 + 1; k > 0; k--)); do
        args+=("${words[RANDOM % ${#words[@]}]}")
    done
    # A flag's word counts as an option only after "--": one list in two
    # puts "--" after the file name, so that "-A" and "--strict" are options.
    after=()
    [ $((RANDOM % 2)) -eq 0 ] && after=(--)
    for record in sample.bbs pattern.bbs; do
        for mode in "${modes[@]}"; do
            cp "$record" old.bbs && cp "$record" new.bbs
            # shellcheck disable=SC2086
            "$before" $mode old.bbs "${after[@]}" "${args[@]}" >old.out 2>/dev/null </dev/null &&
                old_status=0 || old_status=$?
            # shellcheck disable=SC2086
            "$tool" $mode new.bbs "${after[@]}" "${args[@]}" >new.out 2>/dev/null </dev/null &&
                new_status=0 || new_status=$?
            runs=$((runs + 1))
            cmp -s old.bbs "$record" || changed_files=$((changed_files + 1))
            [ "$old_status" -eq 2 ] && refused=$((refused + 1))
            if [ "$old_status" -ne "$new_status" ] || ! cmp -s old.bbs new.bbs ||
                ! cmp -s old.out new.out; then
                differing=$((differing + 1))
                echo "differs: $record [$mode] [${after[*]} ${args[*]}]: status $old_status/$new_status"
                diff old.out new.out | head -5 || true
            fi
        done
    done
done
echo "$lists lists, $runs runs against $commit: $changed_files wrote a changed record," \
    "$refused refused with status 2; $differing differ in bytes, stdout or status"
[ "$differing" -eq 0 ]
