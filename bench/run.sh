#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Measures what a run of xpirset costs next to the plainest commands that do
# the same I/O: a report against `cat` of the record, an edit against a `dd`
# that rewrites the same 240 bytes in place and syncs them to disk, as the
# edit does, so both pay for the same flush. Machines here are noisy, so the
# four commands are timed in one hyperfine run and only their ratios count.
# Peak memory comes from GNU time, as differences in KiB.
#
#   bench/run.sh            (from anywhere; builds Release in build-bench/)
#   ROUNDS=10 RUNS=500 bench/run.sh  (defaults: 6 rounds of 300 runs)
#   XPIRSET_BEFORE=OTHER/xpirset bench/run.sh
#
# With XPIRSET_BEFORE, another build of the tool (the tree before a change)
# is timed beside this one in the same rounds: its report of the same
# 240-byte record, and the ratio of the two. An edit of an empty file, which
# waits a second for the file to stay empty, is timed apart in EMPTY_RUNS
# runs (default 10), beside the other build's when there is one.
#
# A renewal (D+30) is timed against a dated edit (D) in the same rounds,
# both after M0, which leaves the date out of the renewal's count so that
# every run stores the same date, today's and 30 days.
#
# Target: both ratios within 1.05, and no more than 1 MiB of peak memory
# above cat or dd. The script prints whether it is met; it is a measurement,
# not a test, and exits 0 whenever it could measure.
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

need_command hyperfine hyperfine
need_file /usr/bin/time time
need_command cmake cmake
need_command g++ g++
install_needed

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

build_bench_tool "$work/build.log"
tool=$PWD/build-bench/xpirset

cp examples/lastus01.bbs "$work/record.bbs"  # read by the report and by cat
cp examples/lastus01.bbs "$work/edit.bbs"    # rewritten by the edit and by dd
cp examples/lastus01.bbs "$work/image.bbs"   # what dd writes
cp examples/lastus01.bbs "$work/date.bbs"    # given a date by D
cp examples/lastus01.bbs "$work/renew.bbs"   # renewed by D+30
cd "$work"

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

verdict() {  # OK-CONDITION (awk expression that is 1 when met)
    if [ "$(awk "BEGIN { print ($1) ? 1 : 0 }")" = 1 ]; then echo met; else echo MISSED; fi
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
