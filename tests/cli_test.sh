#!/usr/bin/env bash
# End-to-end checks: runs the built tool on real files in a temporary folder
# and checks its output, its exit status and the file's bytes afterwards.
#
#   cli_test.sh GROUP SYSTEM SAMPLE TOOL...
#
# GROUP picks the checks, SYSTEM is the target system's name (Linux, Windows),
# SAMPLE the shipped sample record, and TOOL... the command that runs the tool,
# emulator first where there is one. Exits 77 when a group cannot run here.
set -u

group=$1 system=$2 sample=$3
shift 3
tool=("$@")

work=$(mktemp -d)
trap 'chmod -R u+w "$work"; rm -rf "$work"' EXIT
cd "$work" || exit 1

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
skip() {
    echo "skipped: $*"
    exit 77
}

# Runs the tool; sets $status and leaves its output, line ends made Unix, in
# $work/out. Standard error must stay empty.
run() {
    "${tool[@]}" "$@" >"$work/stdout" 2>"$work/stderr" </dev/null
    status=$?
    tr -d '\r' <"$work/stdout" >"$work/out"
    if [ -s "$work/stderr" ]; then
        fail "standard error not empty for [$*]: $(head -c 200 "$work/stderr")"
    fi
}

expect_status() {  # EXPECTED WHAT
    [ "$status" -eq "$1" ] || fail "$2: exit status $status, expected $1"
}

expect_output() {  # EXPECTED-TEXT WHAT  (each line ended by a newline; "" for none)
    if [ -z "$1" ]; then : >"$work/expected_out"; else printf '%s\n' "$1" >"$work/expected_out"; fi
    if ! cmp -s "$work/out" "$work/expected_out"; then
        fail "$2: output differs"
        diff "$work/expected_out" "$work/out" | head -20
    fi
}

hex() { od -An -v -tx1 "$1"; }

expect_bytes() {  # FILE EXPECTED-FILE WHAT
    if ! cmp -s "$1" "$2"; then
        fail "$3: file bytes differ (size $(wc -c <"$1"), expected $(wc -c <"$2"))"
        diff <(hex "$2") <(hex "$1") | head -10
    fi
}

# Writes COUNT bytes of a fixed pattern in which every byte value occurs.
pattern() {  # COUNT
    local i byte bytes=""
    for ((i = 0; i < $1; i++)); do
        printf -v byte '\\%03o' $(((i * 37 + 11) % 256))
        bytes+=$byte
    done
    printf '%b' "$bytes"
}

poke() {  # FILE OFFSET HEX-BYTE...
    local file=$1 offset=$2 bytes="" b
    shift 2
    for b in "$@"; do bytes+="\\x$b"; done
    printf '%b' "$bytes" | dd of="$file" bs=1 seek="$offset" conv=notrunc status=none
}

byte_at() {  # FILE OFFSET -> decimal
    od -An -tu1 -j "$2" -N1 "$1" | tr -d ' '
}

sample_report="User's name: Ada Lindqvist
Current priv level: Normal
Current Keys: 12AC
Expiry Action: Demote
To priv level: Disgrace
Expire based on: Date
Expiration date: 12/31/127"

case $group in
usage)
    run
    expect_status 255 "no argument"
    if [ "$(sed -n 3p "$work/out")" = "" ]; then fail "usage line 3 (authorship) is empty"; fi
    sed 3d "$work/out" >"$work/usage"
    cat >"$work/expected" <<'TEXT'

xpirset: update expiry info in a maximus lastusxx.bbs file
Usage: xpirset <lastusNN.bbs> [options]
  Parameters: <lastusNN.bbs> - name of lastuser.bbs file to use.
              A - Axe user on expiration.
              C - Clear expiry information.
              K[+|-]keys - Turn user keys on or off [+abc-def]
                           would turn ABC keys on, and DEF keys off.
              N - New priv level to set for user.
              Mxxx - Add xxx minutes to expiration.
              Dmm/dd/yy - Set date of expiration.
              Ppriv - Set priv level to demote to on expiration.

xpirset <lastusNN.bbs> without other options will print out
the current user name and current settings.
TEXT
    cmp -s "$work/usage" "$work/expected" || { fail "usage text"; diff "$work/expected" "$work/usage"; }
    [ "$(wc -l <"$work/out")" -eq 16 ] || fail "usage is not sixteen lines"
    ;;

open_errors)
    mkdir adir
    for path in missing.bbs "" adir; do
        for options in "" "A"; do
            # shellcheck disable=SC2086
            run "$path" $options
            expect_status 255 "open of [$path] with [$options]"
            expect_output "Error opening lastuser file - <$path>" "open of [$path] with [$options]"
        done
    done
    [ ! -e missing.bbs ] || fail "a missing file was created"
    [ -z "$(ls -A adir)" ] || fail "something was created in the directory"
    ;;

read_only)
    [ "$system" = Windows ] && skip "file modes do not apply on Windows"
    [ "$(id -u)" -eq 0 ] && skip "root may open a read-only file for update"
    cp "$sample" ro.bbs && chmod 0444 ro.bbs && cp "$sample" expected
    for options in "" "A"; do
        # shellcheck disable=SC2086
        run ro.bbs $options
        expect_status 255 "read-only file with [$options]"
        expect_output "Error opening lastuser file - <ro.bbs>" "read-only file with [$options]"
        expect_bytes ro.bbs expected "read-only file with [$options]"
    done
    ;;

report)
    cp "$sample" lastus01.bbs && cp "$sample" expected
    touch -d '2001-02-03 04:05:06' lastus01.bbs
    run lastus01.bbs
    expect_status 0 "report"
    expect_output "$sample_report" "report of the sample"
    expect_bytes lastus01.bbs expected "report"
    [ "$(date -r lastus01.bbs +%Y)" = 2001 ] || fail "report changed the modification time"
    ;;

ignored_options)
    pattern 300 >record.bbs && cp record.bbs expected
    run record.bbs -A /A "" xyz Z
    expect_status 0 "ignored options"
    expect_output "" "ignored options"
    expect_bytes record.bbs expected "ignored options"
    ;;

long_file)
    pattern 300 >record.bbs && cp record.bbs expected
    flags=$(byte_at expected 190)
    poke expected 190 "$(printf '%02x' $(((flags & 0xF3) | 0x08)))"
    run record.bbs A
    expect_status 0 "axe on a long file"
    expect_output "" "axe on a long file"
    expect_bytes record.bbs expected "axe on a long file"
    ;;

short_files)
    for length in 0 1 141 239; do
        pattern "$length" >short.bbs && cp short.bbs expected
        run short.bbs
        expect_status 0 "report of a $length-byte file"
        [ "$(wc -l <"$work/out")" -ge 4 ] || fail "report of a $length-byte file is incomplete"
        expect_bytes short.bbs expected "report of a $length-byte file"

        head -c 240 /dev/zero >>expected && head -c 240 expected >grown && mv grown expected
        run short.bbs xyz
        expect_status 0 "edit of a $length-byte file"
        expect_output "" "edit of a $length-byte file"
        expect_bytes short.bbs expected "edit of a $length-byte file"
    done
    : >empty.bbs
    run empty.bbs A
    head -c 240 /dev/zero >expected && poke expected 190 08
    expect_bytes empty.bbs expected "axe on an empty file"
    : >empty.bbs
    run empty.bbs
    expect_output "User's name: 
Current priv level: Disgrace
Current Keys: 
Expiry Action: None" "report of an empty file"
    ;;

edit)
    for tail in 0 60; do
        cp "$sample" lastus01.bbs && pattern "$tail" >>lastus01.bbs && cp lastus01.bbs expected
        poke expected 180 01 00 9f 1f  # demote to Limited; 31 December 1995
        run lastus01.bbs D12/31/95 PL
        expect_status 0 "typical edit with a $tail-byte tail"
        expect_output "" "typical edit with a $tail-byte tail"
        expect_bytes lastus01.bbs expected "typical edit with a $tail-byte tail"
    done
    run lastus01.bbs
    expect_output "User's name: Ada Lindqvist
Current priv level: Normal
Current Keys: 12AC
Expiry Action: Demote
To priv level: Limited
Expire based on: Date
Expiration date: 12/31/95" "report after the edit"

    cp "$sample" lastus01.bbs && cp "$sample" expected
    poke expected 140 fe ff           # own level Twit
    poke expected 186 00 00 00 00 00  # minutes cleared, action and basis None
    poke expected 180 00 00 00 00     # demote-to and date cleared
    poke expected 196 01 05 00 80     # key 2 off, X on
    run lastus01.bbs NT C K-2+x
    expect_status 0 "clear with level and keys"
    expect_bytes lastus01.bbs expected "clear with level and keys"
    ;;

binary_bytes)
    # Line feeds, carriage returns and end-of-file marks must pass untranslated.
    for ((i = 0; i < 100; i++)); do printf '\n\r\032'; done >record.bbs
    cp record.bbs expected
    run record.bbs
    expect_status 0 "report of a record of control bytes"
    expect_bytes record.bbs expected "report of a record of control bytes"
    run record.bbs -x
    expect_status 0 "rewrite of a record of control bytes"
    expect_bytes record.bbs expected "rewrite of a record of control bytes"
    poke expected 199 "$(printf '%02x' $(($(byte_at expected 199) | 0x80)))"  # key X on
    run record.bbs KX
    expect_status 0 "key edit of a record of control bytes"
    expect_bytes record.bbs expected "key edit of a record of control bytes"
    ;;

read_failure)
    # Reading a process's own memory at offset 0 fails with a stream error.
    [ "$system" = Windows ] && skip "there is no /proc on Windows"
    [ -r /proc/self/mem ] || skip "/proc/self/mem is not available"
    for options in "" "A"; do
        # shellcheck disable=SC2086
        run /proc/self/mem $options
        expect_status 255 "read failure with [$options]"
        expect_output "Error reading lastuser file - </proc/self/mem>" "read failure with [$options]"
    done
    ;;

write_failure)
    [ "$system" = Windows ] && skip "there is no /dev/full on Windows"
    [ -w /dev/full ] || skip "/dev/full is not available"
    run /dev/full A
    expect_status 255 "edit of /dev/full"
    expect_output "Error writing lastuser file - </dev/full>" "edit of /dev/full"
    ;;

fault_matrix)
    # One table of the files the tool may be given, each row run twice: with
    # the file name alone (report) and with options (edit). Every run checks
    # the exit status, the output (the single error line where one is due),
    # the file's bytes and length afterwards, and the row folder's listing
    # before and after: nothing lost, nothing created. A row that cannot be
    # arranged here is skipped with its reason; the others still run.
    edit_options=(D12/31/95 PL KX)
    # A 300-byte record: every byte value in the uninterpreted fields, and a
    # name, level, demotion, date and keys that the report shows.
    pattern 300 >base
    poke base 0 41 64 61 20 4c 69 6e 64 71 76 69 73 74 00  # "Ada Lindqvist"
    poke base 140 02 00                                     # level Normal
    poke base 180 03 00 9f 5f                               # to Worthy; 12/31/2027
    poke base 190 "$(printf '%02x' $((($(byte_at base 190) & 0xF0) | 0x05)))"  # Demote, Date
    poke base 196 03 05 00 00                               # keys 1, 2, A, C
    report_full="User's name: Ada Lindqvist
Current priv level: Normal
Current Keys: 12AC
Expiry Action: Demote
To priv level: Worthy
Expire based on: Date
Expiration date: 12/31/127"
    report_zero="User's name: 
Current priv level: Disgrace
Current Keys: 
Expiry Action: None"

    # What an edit leaves: the image grown to 240 bytes, the options' fields
    # set (Limited, 12/31/1995, basis Date, action Demote, key X), the rest kept.
    edited() {  # FILE EXPECTED
        cp "$1" "$2"
        if [ "$(wc -c <"$2")" -lt 240 ]; then
            head -c 240 /dev/zero >>"$2" && head -c 240 "$2" >"$2.grown" && mv "$2.grown" "$2"
        fi
        poke "$2" 180 01 00 9f 1f
        poke "$2" 190 "$(printf '%02x' $((($(byte_at "$2" 190) & 0xF0) | 0x05)))"
        poke "$2" 199 "$(printf '%02x' $(($(byte_at "$2" 199) | 0x80)))"
    }

    # As root, the row without write permission runs the tool as nobody, if
    # nobody can reach the tool and read the file; otherwise it is skipped.
    as_other=() no_write_skip=""
    if [ "$system" = Windows ]; then
        no_write_skip="file modes do not apply on Windows"
    elif [ "$(id -u)" -eq 0 ]; then
        if ! command -v setpriv >/dev/null || ! id nobody >/dev/null 2>&1; then
            no_write_skip="running as root, and setpriv or the user nobody is missing"
        else
            as_other=(setpriv --reuid="$(id -u nobody)" --regid="$(id -g nobody)" --clear-groups --)
            chmod go+x "$work"
            "${as_other[@]}" "${tool[@]}" </dev/null >/dev/null 2>&1
            [ $? -eq 255 ] || no_write_skip="running as root, and nobody cannot run the tool"
        fi
    fi

    rows=(missing empty_path directory no_write dev_full size_0 size_1 size_141 size_239 size_240
        size_300)
    for row in "${rows[@]}"; do
        for mode in report edit; do
            rm -rf "$work/row" "$work/expected" && mkdir "$work/row" && cd "$work/row" || exit 1
            what="$row, $mode"
            options=()
            [ "$mode" = edit ] && options=("${edit_options[@]}")
            file="" skip_reason="" run_as=()
            case $row in
            missing | empty_path | directory)
                path=missing.bbs
                [ "$row" = empty_path ] && path=""
                [ "$row" = directory ] && path=adir && mkdir adir
                want_status=255 want_out="Error opening lastuser file - <$path>"
                ;;
            no_write)
                path=ro.bbs file=ro.bbs
                head -c 240 "$work/base" >ro.bbs && chmod 0444 ro.bbs && cp ro.bbs "$work/expected"
                want_status=255 want_out="Error opening lastuser file - <$path>"
                skip_reason=$no_write_skip
                if [ -z "$skip_reason" ] && [ ${#as_other[@]} -gt 0 ]; then
                    run_as=("${as_other[@]}")
                    "${run_as[@]}" test -r ro.bbs || skip_reason="nobody cannot read the file here"
                fi
                if [ -z "$skip_reason" ] && "${run_as[@]}" test -w ro.bbs; then
                    skip_reason="this user may write a file without write permission"
                fi
                ;;
            dev_full)
                path=/dev/full
                if [ "$system" = Windows ]; then
                    skip_reason="there is no /dev/full on Windows"
                elif [ ! -w /dev/full ]; then
                    skip_reason="/dev/full is not available"
                fi
                # It reads as zero bytes and accepts no write.
                want_status=0 want_out=$report_zero
                [ "$mode" = edit ] && want_status=255 want_out="Error writing lastuser file - <$path>"
                ;;
            size_*)
                length=${row#size_} path=record.bbs file=record.bbs
                head -c "$length" "$work/base" >record.bbs
                want_status=0 want_out=""
                if [ "$mode" = edit ]; then
                    edited record.bbs "$work/expected"
                else
                    cp record.bbs "$work/expected"
                    case $length in
                    0) want_out=$report_zero ;;
                    1) want_out=${report_zero/#"User's name: "/"User's name: A"} ;;
                    141) want_out="User's name: Ada Lindqvist
Current priv level: Normal
Current Keys: 
Expiry Action: None" ;;
                    *) want_out=$report_full ;;
                    esac
                fi
                ;;
            esac
            if [ -n "$skip_reason" ]; then
                echo "skipped row: $what: $skip_reason"
                continue
            fi

            before=$(find . -mindepth 1 | LC_ALL=C sort | tr '\n' ' ')
            saved_tool=("${tool[@]}")
            tool=("${run_as[@]}" "${saved_tool[@]}")
            run "$path" "${options[@]}"
            tool=("${saved_tool[@]}")
            expect_status "$want_status" "$what"
            expect_output "$want_out" "$what"
            after=$(find . -mindepth 1 | LC_ALL=C sort | tr '\n' ' ')
            [ "$after" = "$before" ] || fail "$what: the folder held [$before], now [$after]"
            [ -z "$file" ] || expect_bytes "$file" "$work/expected" "$what"
        done
    done
    cd "$work" || exit 1
    ;;

*)
    echo "unknown group: $group"
    exit 2
    ;;
esac

if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed in $group"
    exit 1
fi
echo "all $group checks passed"
