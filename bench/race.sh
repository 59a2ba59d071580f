#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Races edits against programs that rewrite the last-user file, and counts
# how each round ends. These are races on the real clock, so they are
# figures to read, not pass/fail checks: the test suite shows each behaviour
# they depend on with the clock in the test's hands.
#
#   bench/race.sh [ROUNDS [ROWS]]  (default 50 rounds a row; builds Release
#                               in build-bench/, or runs $XPIRSET when it is
#                               set; ROWS, a grep -E pattern, picks the rows
#                               by name, and leaves the report loops out)
#
# Each round starts from the sample record; a rewriter puts another user's
# record in its place while an edit (KX) runs: it truncates the file, pauses,
# then writes, either taking no lock or under flock(1); or, with the file
# holding the first 100 bytes of its record, it empties it after the edit's
# first look and appends the record later, or appends the rest of its record
# in small chunks. The file afterwards is one of:
#   kept      the rewriter's record with key X: the edit came after it;
#   replaced  the rewriter's record without key X: the rewrite came after
#             the edit. This is the order of events, not a loss;
#   wiped     anything else: a record of zeros, one put at the wrong place.
# "false ok" counts the wiped rounds in which the edit still exited 0, and
# "failed" the rounds whose edit exited non-zero.
#
# A last row races renewals against each other: four processes each renew
# one user 25 times by a day (D+1), all at once. Each renewal counts from
# the record its own lock read, so the date must end exactly 100 days on;
# the row prints the days expected and found.
set -euo pipefail
cd "$(dirname "$0")/.."
source .ci/lib.sh

rounds=${1:-50}
rows=${2:-}
seconds() { awk -v ms="$1" 'BEGIN { print ms / 1000 }'; }

work=$(mktemp -d)
trap 'touch "$work/stop"; wait; rm -rf "$work"' EXIT

if [ -n "${XPIRSET:-}" ]; then
    tool=$XPIRSET
else
    need_command cmake cmake
    need_command g++ g++
    need_command perl perl
    install_needed
    build_bench_tool "$work/build.log"
    tool=$PWD/build-bench/xpirset
fi

cp examples/lastus01.bbs "$work/sample"
cd "$work"
# The rewriter's record: the sample under another name, so the file shows
# whose record it holds.
cp sample new
printf 'Bo Ekdahl\0\0\0\0' | dd of=new conv=notrunc status=none
with_x() {  # FILE: what KX makes of it
    cp "$1" "$1.x"
    local byte
    byte=$(od -An -tu1 -j 199 -N1 "$1" | tr -d ' ')
    printf "\\$(printf '%03o' $((byte | 0x80)))" | dd of="$1.x" bs=1 seek=199 conv=notrunc status=none
}
with_x new

printf '%-40s %6s %6s %8s %6s %8s %6s\n' row rounds kept replaced wiped "false ok" failed
row() {  # NAME: counts the rounds that $round_cmd plays out
    local name=$1 i kept=0 replaced=0 wiped=0 false_ok=0 failed=0 status
    [ -z "$rows" ] || grep -qE -- "$rows" <<<"$name" || return 0
    for ((i = 0; i < rounds; i++)); do
        status=0
        $round_cmd || status=$?
        if cmp -s lastus01.bbs new.x; then
            kept=$((kept + 1))
        elif cmp -s lastus01.bbs new; then
            replaced=$((replaced + 1))
        else
            wiped=$((wiped + 1))
            [ "$status" -eq 0 ] && false_ok=$((false_ok + 1))
        fi
        [ "$status" -eq 0 ] || failed=$((failed + 1))
    done
    printf '%-40s %6d %6d %8d %6d %8d %6d\n' "$name" "$rounds" "$kept" "$replaced" "$wiped" \
        "$false_ok" "$failed"
}

# A rewriter that truncates the file, as `cat new > lastus01.bbs` does, and
# writes the new record $pause_ms later; under flock(1) when $locking is yes.
pause_ms=0 locking=no
rewrite_round() {
    cp sample lastus01.bbs
    local rewriter=(sh -c 'exec 3>lastus01.bbs; [ "$1" = 0 ] || sleep "$1"; cat new >&3' sh
        "$(awk -v ms="$pause_ms" 'BEGIN { print ms / 1000 }')")
    [ "$locking" = yes ] && rewriter=(flock lastus01.bbs "${rewriter[@]}")
    "${rewriter[@]}" &
    "$tool" lastus01.bbs KX </dev/null >/dev/null 2>&1
    local status=$?
    wait
    return $status
}

# A rewriter that empties the file and appends the new record $pause_ms
# later, without another truncation: an edit that takes the empty file for
# the record leaves its record at byte 0 and pushes the new one past it.
append_round() {
    cp sample lastus01.bbs
    : >lastus01.bbs
    sh -c 'sleep "$1"; cat new >>lastus01.bbs' sh \
        "$(awk -v ms="$pause_ms" 'BEGIN { print ms / 1000 }')" &
    "$tool" lastus01.bbs KX </dev/null >/dev/null 2>&1
    local status=$?
    wait
    return $status
}

# Writers that take no lock and start by writing the first 100 bytes of
# their record to an empty file, then run PERL-CODE with ARGS, appending to
# it through $out; the edit starts once those 100 bytes are there. One
# process does all of it, so that starting programs adds nothing to a pause.
writer_round() {  # PERL-CODE ARGS...
    rm -f ready && mkfifo ready
    perl -e 'use Time::HiRes qw(sleep);
             open(my $in, "<:raw", "new") or die; local $/; our $record = <$in>;
             open(my $empty, ">", "lastus01.bbs") or die; close($empty);
             open(our $out, ">>:raw", "lastus01.bbs") or die;
             syswrite($out, substr($record, 0, 100));
             print "ready\n"; close(STDOUT);
             '"$1" "${@:2}" >ready &
    read -r _ <ready
    "$tool" lastus01.bbs KX </dev/null >/dev/null 2>&1
    local status=$?
    wait
    return $status
}

# The file emptied 20 ms after the edit's first look, and the record
# appended $pause_ms later. An edit that took the empty file for the record
# would write zeros at byte 0 and push the record past them.
emptied_after_look_round() {
    writer_round 'my ($pause) = @ARGV; sleep(0.02); truncate($out, 0) or die; sleep($pause);
                  syswrite($out, $record);' "$(seconds "$pause_ms")"
}

# The rest of the record appended $chunk bytes every $pause_ms ms. An edit
# that took a growing file for a short record would wipe it.
chunked_round() {
    writer_round 'my ($chunk, $pause) = @ARGV;
                  for (my $at = 100; $at < 240; $at += $chunk) {
                      sleep($pause);
                      syswrite($out, substr($record, $at, $at + $chunk > 240 ? 240 - $at : $chunk));
                  }' "$chunk" "$(seconds "$pause_ms")"
}

round_cmd=rewrite_round
for locking in no yes; do
    for pause_ms in 0 10 60 200 1500; do
        if [ "$locking" = yes ]; then
            row "flock(1) rewriter, pause $pause_ms ms"
        else
            row "unlocked rewriter, pause $pause_ms ms"
        fi
    done
done
round_cmd=append_round
for pause_ms in 20 1500; do
    row "unlocked appender, pause $pause_ms ms"
done
round_cmd=emptied_after_look_round pause_ms=300
row "emptied after a short look, pause $pause_ms ms"
round_cmd=chunked_round
for chunk_and_pause in 10:10 10:20 40:20 40:40; do
    chunk=${chunk_and_pause%:*} pause_ms=${chunk_and_pause#*:}
    row "chunked appender, $chunk bytes every $pause_ms ms"
done

# Renewals at once add up. The date starts at 2050-01-01, ahead of any
# today this runs on, so every renewal counts from the stored date and the
# clock cannot move the result.
renewals_row() {
    local name="renewals, 4 processes x 25 D+1" p found failed
    [ -z "$rows" ] || grep -qE -- "$rows" <<<"$name" || return 0
    cp sample renew.bbs
    printf '\x21\x8c' | dd of=renew.bbs bs=1 seek=182 conv=notrunc status=none
    : >renew.failed
    for p in 1 2 3 4; do
        (for ((i = 0; i < 25; i++)); do
            "$tool" renew.bbs D+1 </dev/null >/dev/null 2>&1 || echo "$p" >>renew.failed
        done) &
    done
    wait
    found=$("$tool" --json renew.bbs | sed 's/.*"iso":"\([0-9-]*\)".*/\1/')
    failed=$(wc -l <renew.failed)
    # Days from 2050-01-01 in the record's calendar, where no year has a
    # 29 February; the renewals stay within 2050.
    local days
    days=$(awk -v d="$found" 'BEGIN {
        split("0 31 59 90 120 151 181 212 243 273 304 334", before, " ")
        split(d, p, "-"); print (p[1] - 2050) * 365 + before[p[2] + 0] + p[3] - 1 }')
    printf '\n%s: expected 100 days on (2050-04-11), found %d (%s); %d runs failed\n' \
        "$name" "$days" "$found" "$failed"
}
renewals_row
[ -z "$rows" ] || exit 0

# Reports of a short file in four loops while edits of it run: the reports
# let go of their lock while a short file settles, so no edit should fail,
# and an edit should take little more than its own settle wait of 50 ms.
head -c 100 sample >short.bbs
rm -f stop
for loop in 1 2 3 4; do
    (while [ ! -e stop ]; do "$tool" short.bbs </dev/null >/dev/null 2>&1; done) &
done
failed=0
began=$(date +%s%N)
for ((i = 0; i < rounds; i++)); do
    truncate -s 100 short.bbs  # an edit leaves it whole
    "$tool" short.bbs KX </dev/null >/dev/null 2>&1 || failed=$((failed + 1))
done
ended=$(date +%s%N)
touch stop
wait
printf '\nedits of a short file among four report loops: %d rounds, %d failed, %.1f ms per edit\n' \
    "$rounds" "$failed" "$(awk -v ns=$((ended - began)) -v n="$rounds" 'BEGIN { print ns / n / 1e6 }')"
