#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Measures what a run of xpirset costs next to the plainest commands that do
# the same job.
#
# First, instructions: callgrind counts every instruction of the whole
# process, the dynamic loader's included, of a report against `cat` of the
# record, and of an edit (M5 KA) against bench/edit_reference.c, a minimal C
# program that does the same safe job (both locks, the read, the second look
# before the write, the write, fsync, close) and must leave the same bytes.
# Counts do not depend on the machine's load, so one run of each is enough.
# The loader reads every environment variable and cat reads the locale, so
# all four run in one fixed environment (PATH, HOME and LANG=C.UTF-8).
# Goals: a report at most 0.5 of cat, an edit at most 1.15 of the reference.
# Then the size of the DOS program, xpirset.com (goal: at most 38,000 bytes),
# built afresh in a temporary folder: a build folder reads the toolchain's
# flags only when it is first configured.
#
# Then time: a report against `cat` of the record, an edit against a `dd`
# that rewrites the same 240 bytes in place and syncs them to disk, as the
# edit does, so both pay for the same flush. Machines here are noisy, so the
# four commands are timed in one hyperfine run and only their ratios count.
# Peak memory comes from GNU time, as differences in KiB.
#
#   bench/run.sh            (from anywhere; builds Release in build-bench/)
#   ROUNDS=10 RUNS=500 bench/run.sh  (defaults: 6 rounds of 300 runs)
#   XPIRSET_BEFORE=OTHER/xpirset bench/run.sh
#   TIMES=0 bench/run.sh    (instructions and the DOS size only)
#
# With XPIRSET_BEFORE, another build of the tool (the tree before a change)
# is counted and timed beside this one: its report of the same 240-byte
# record, and the ratio of the two. An edit of an empty file, which
# waits a second for the file to stay empty, is timed apart in EMPTY_RUNS
# runs (default 10), beside the other build's when there is one.
#
# A renewal (D+30) is timed against a dated edit (D) in the same rounds,
# both after M0, which leaves the date out of the renewal's count so that
# every run stores the same date, today's and 30 days.
#
# Time target: both ratios within 1.05, and no more than 1 MiB of peak
# memory above cat or dd. The script prints whether each goal is met; it is
# a measurement, not a test, and exits 0 whenever it could measure.
set -euo pipefail
cd "$(dirname "$0")/.."
source .ci/lib.sh

rounds=${ROUNDS:-6}
runs=${RUNS:-300}
empty_runs=${EMPTY_RUNS:-10}
before=${XPIRSET_BEFORE:-}
[ -z "$before" ] || before=$(realpath "$before")
warmup=$((runs / 10))
memory_runs=5

times=${TIMES:-1}

need_command hyperfine hyperfine
need_file /usr/bin/time time
need_command cmake cmake
need_command g++ g++
need_command cc gcc
need_command valgrind valgrind
need_command i686-linux-gnu-g++ g++-i686-linux-gnu
install_needed

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

build_bench_tool "$work/build.log"
tool=$PWD/build-bench/xpirset
cc -O2 -o "$work/edit_reference" bench/edit_reference.c
echo "building xpirset.com in a temporary folder"
if ! { cmake -S . -B "$work/dos" -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/dos.cmake &&
       cmake --build "$work/dos" --target xpirset; } >"$work/dos.log" 2>&1; then
    cat "$work/dos.log"
    exit 1
fi
dos_size=$(stat -c %s "$work/dos/xpirset.com")

cp examples/lastus01.bbs "$work/record.bbs"  # read by the report and by cat
cp examples/lastus01.bbs "$work/counted.bbs"   # edited by the tool, counted
cp examples/lastus01.bbs "$work/reference.bbs" # edited by the reference
cp examples/lastus01.bbs "$work/edit.bbs"    # rewritten by the edit and by dd
cp examples/lastus01.bbs "$work/image.bbs"   # what dd writes
cp examples/lastus01.bbs "$work/date.bbs"    # given a date by D
cp examples/lastus01.bbs "$work/renew.bbs"   # renewed by D+30
cd "$work"

# Instructions of the whole process, loader and all, in one fixed
# environment.
instructions() {  # COMMAND...
    env -i PATH=/usr/bin:/bin HOME="$work" LANG=C.UTF-8 valgrind --tool=callgrind \
        --callgrind-out-file=callgrind.out "$@" >/dev/null 2>callgrind.log ||
        { cat callgrind.log; exit 1; }
    awk '/^totals:/ { print $2 }' callgrind.out
}
report_count=$(instructions "$tool" record.bbs)
cat_count=$(instructions cat record.bbs)
edit_count=$(instructions "$tool" counted.bbs M5 KA)
reference_count=$(instructions "$work/edit_reference" reference.bbs)
if ! cmp -s counted.bbs reference.bbs; then
    echo "the reference left other bytes than the edit: it is no yardstick for it" >&2
    exit 1
fi
report_per_cat=$(awk -v a="$report_count" -v b="$cat_count" 'BEGIN { printf "%.3f", a / b }')
edit_per_reference=$(awk -v a="$edit_count" -v b="$reference_count" 'BEGIN { printf "%.3f", a / b }')

verdict() {  # OK-CONDITION (awk expression that is 1 when met)
    if [ "$(awk "BEGIN { print ($1) ? 1 : 0 }")" = 1 ]; then echo met; else echo MISSED; fi
}

echo
echo "instructions, whole process (callgrind):"
printf '  report %9d   cat        %9d   report/cat     %s  (goal <= 0.5)   %s\n' \
    "$report_count" "$cat_count" "$report_per_cat" "$(verdict "$report_per_cat <= 0.5")"
printf '  edit   %9d   reference  %9d   edit/reference %s  (goal <= 1.15)  %s\n' \
    "$edit_count" "$reference_count" "$edit_per_reference" "$(verdict "$edit_per_reference <= 1.15")"
if [ -n "$before" ]; then
    before_count=$(instructions "$before" record.bbs)
    printf '  report of XPIRSET_BEFORE %9d   this/before %.3f\n' "$before_count" \
        "$(awk -v a="$report_count" -v b="$before_count" 'BEGIN { print a / b }')"
fi
echo
printf 'xpirset.com: %d bytes (goal <= 38000)   %s\n' "$dos_size" "$(verdict "$dos_size <= 38000")"
[ "$times" != 0 ] || exit 0

# The edit is the README's: it leaves the record the same on every repeat.
# hyperfine splits each command line into words (--shell=none); the memory
# runs below give the same words as arrays.
report_args=("$tool" record.bbs)
cat_args=(cat record.bbs)
edit_args=("$tool" edit.bbs D6/30/2027 PL K+x-2)
dd_args=(dd if=image.bbs of=edit.bbs bs=240 count=1 conv=notrunc,fsync status=none)
date_args=("$tool" date.bbs M0 D6/30/2027)
renew_args=("$tool" renew.bbs M0 D+30)

# hyperfine times its commands one after another, so a load that comes and
# goes would favour whichever ran in a quiet spell: the commands are timed in
# several rounds, in forward and then reverse order, and each ratio is the
# median of the rounds' ratios of medians.
names=(report cat edit dd date renew)
commands=("${report_args[*]}" "${cat_args[*]}" "${edit_args[*]}" "${dd_args[*]}"
    "${date_args[*]}" "${renew_args[*]}")
if [ -n "$before" ]; then
    names+=(report_before)
    commands+=("$before record.bbs")
fi
: >ratios.txt
: >before.txt
for ((round = 1; round <= rounds; round++)); do
    order=("${!names[@]}")
    if [ $((round % 2)) -eq 0 ]; then
        mapfile -t order < <(printf '%s\n' "${order[@]}" | sort -rn)
    fi
    args=()
    for i in "${order[@]}"; do args+=(-n "${names[i]}" "${commands[i]}"); done
    hyperfine --shell=none --style none --warmup "$warmup" --runs "$runs" \
        --export-csv "round$round.csv" "${args[@]}" >hyperfine.txt 2>&1 ||
        { cat hyperfine.txt; exit 1; }
    # round N.csv: command,mean,stddev,median,user,system,min,max (seconds).
    awk -F, -v round="$round" '
        NR > 1 { median[$1] = $4 }
        END {
            printf "%d %.9f %.9f %.9f %.9f %.4f %.4f %.9f %.9f %.4f\n", round, median["report"],
                   median["cat"], median["edit"], median["dd"], median["report"] / median["cat"],
                   median["edit"] / median["dd"], median["date"], median["renew"],
                   median["renew"] / median["date"]
            if ("report_before" in median) {
                printf "%d %.9f %.9f %.4f\n", round, median["report"], median["report_before"],
                       median["report"] / median["report_before"] >>"before.txt"
            }
        }' "round$round.csv" >>ratios.txt
done

median_of() {  # COLUMN of ratios.txt
    sort -g -k "$1" ratios.txt | awk -v c="$1" '{ v[NR] = $c }
        END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

echo
echo "time: $rounds rounds of $runs runs per command, after $warmup warm-up runs each"
echo "  round   report      cat     edit       dd  (median ms)   report/cat  edit/dd"
awk '{ printf "  %5d %8.3f %8.3f %8.3f %8.3f                %10.3f %8.3f\n",
       $1, $2 * 1e3, $3 * 1e3, $4 * 1e3, $5 * 1e3, $6, $7 }' ratios.txt
report_ratio=$(median_of 6)
edit_ratio=$(median_of 7)
echo
echo "time ratios, median of the rounds (target <= 1.05):"
printf '  report/cat  %.3f   %s\n' "$report_ratio" "$(verdict "$report_ratio <= 1.05")"
printf '  edit/dd     %.3f   %s\n' "$edit_ratio" "$(verdict "$edit_ratio <= 1.05")"

echo
echo "a renewal against a dated edit, both after M0:"
echo "  round        D     D+30  (median ms)   D+30/D"
awk '{ printf "  %5d %8.3f %8.3f                %8.3f\n", $1, $8 * 1e3, $9 * 1e3, $10 }' ratios.txt
printf '  D+30/D, median of the rounds: %.3f\n' "$(median_of 10)"

if [ -n "$before" ]; then
    echo
    echo "report of a 240-byte record, this build against XPIRSET_BEFORE (median ms):"
    echo "  round     this   before   this/before"
    awk '{ printf "  %5d %8.3f %8.3f %13.3f\n", $1, $2 * 1e3, $3 * 1e3, $4 }' before.txt
    printf '  this/before, median of the rounds: %.3f\n' "$(sort -g -k 4 before.txt | awk '{ v[NR] = $4 }
        END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }')"
fi

# An edit of an empty file: the file emptied before each run.
empty_args=(-n edit_empty "$tool empty.bbs D6/30/2027 PL K+x-2")
[ -z "$before" ] || empty_args+=(-n edit_empty_before "$before empty.bbs D6/30/2027 PL K+x-2")
hyperfine --shell=none --style none --runs "$empty_runs" --prepare "truncate -s 0 empty.bbs" \
    --export-csv empty.csv "${empty_args[@]}" >hyperfine.txt 2>&1 ||
    { cat hyperfine.txt; exit 1; }
echo
echo "edit of an empty file, $empty_runs runs each (ms):"
awk -F, 'NR > 1 { mean[$1] = $2; median[$1] = $4; min[$1] = $7; max[$1] = $8; n[NR] = $1 }
    END {
        printf "  %-18s %9s %9s %9s %9s\n", "", "mean", "median", "min", "max"
        for (i = 2; i <= NR; i++) {
            c = n[i]
            printf "  %-18s %9.1f %9.1f %9.1f %9.1f\n", c, mean[c] * 1e3, median[c] * 1e3,
                   min[c] * 1e3, max[c] * 1e3
        }
        if ("edit_empty_before" in median)
            printf "  this/before, medians: %.3f\n", median["edit_empty"] / median["edit_empty_before"]
    }' empty.csv

# Peak resident memory, the largest of a few runs of each command.
peak_kib() {  # COMMAND...
    local i kib peak=0
    for ((i = 0; i < memory_runs; i++)); do
        kib=$(/usr/bin/time -v "$@" 2>&1 >/dev/null |
              awk -F: '/Maximum resident set size/ { gsub(/ /, "", $2); print $2 }')
        [ "$kib" -gt "$peak" ] && peak=$kib
    done
    echo "$peak"
}
report_kib=$(peak_kib "${report_args[@]}")
cat_kib=$(peak_kib "${cat_args[@]}")
edit_kib=$(peak_kib "${edit_args[@]}")
dd_kib=$(peak_kib "${dd_args[@]}")
echo
echo "peak memory, largest of $memory_runs runs (KiB; target: at most 1024 above):"
memory_line() {  # NAME KIB BASE-NAME BASE-KIB
    local diff=$(($2 - $4))
    printf '  %-6s %6d   %-3s %6d   difference %+6d   %s\n' "$1" "$2" "$3" "$4" "$diff" \
        "$(verdict "$diff <= 1024")"
}
memory_line report "$report_kib" cat "$cat_kib"
memory_line edit "$edit_kib" dd "$dd_kib"
