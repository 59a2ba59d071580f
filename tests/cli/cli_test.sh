#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# End-to-end checks: runs the built tool on real files in a temporary folder
# and checks its output, its exit status and the file's bytes afterwards.
#
#   cli_test.sh GROUP SYSTEM SAMPLE TOOL...
#
# GROUP picks the checks: a branch of the case statement below. Each branch
# is one CTest test, cli.GROUP; tests/CMakeLists.txt finds the branches by
# their labels, so a new group is a new branch whose label ("name)") stands
# alone at the left margin, and nothing else.
# SYSTEM is the target system's name (Linux, Windows),
# SAMPLE the shipped sample record, and TOOL... the command that runs the tool,
# emulator first where there is one. XPIRSET_LOCK_HOLDER, when set, names the
# test program that holds an edit's lock; it runs the way the tool does.
# Exits 77 when a group cannot run here.
set -u

group=$1 system=$2 sample=$3
shift 3
tool=("$@")
holder=("${tool[@]:0:${#tool[@]}-1}" "${XPIRSET_LOCK_HOLDER:-}")
# Under an emulator every run costs far more; the loops that race runs
# against each other go round fewer times there.
emulated=no
[ ${#tool[@]} -gt 1 ] && emulated=yes
# Wine hands a program its command line in the locale's encoding: UTF-8, so
# that names outside ASCII arrive as typed.
[ "$system" = Windows ] && export LC_ALL=C.UTF-8

work=$(mktemp -d)
trap 'chmod -R u+w "$work"; rm -rf "$work"' EXIT
cd "$work" || exit 1

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
# Skips the rest of the group; checks already made still count.
skip() {
    echo "skipped: $*"
    if [ "$failures" -ne 0 ]; then
        echo "$failures check(s) failed in $group"
        exit 1
    fi
    exit 77
}

# Runs the tool with output to OUT and ERR; sets $status. Under wine a start
# of a program now and then fails before the program runs, with status 1
# and nothing printed, which the tool never gives: such a start is made once
# more, and the note says so.
launch() {  # OUT ERR ARGS...
    local out=$1 err=$2
    shift 2
    "${tool[@]}" "$@" >"$out" 2>"$err" </dev/null
    status=$?
    if [ "$system" = Windows ] && [ "$status" -eq 1 ] && [ ! -s "$out" ] && [ ! -s "$err" ]; then
        echo "note: wine did not start the tool for [$*] (status 1, no output); starting it again"
        "${tool[@]}" "$@" >"$out" 2>"$err" </dev/null
        status=$?
    fi
}

# Runs the tool; sets $status and leaves its output and its standard error,
# line ends made Unix, in $work/out and $work/err. A run that succeeds may
# leave warnings on standard error, and nothing else.
run() {
    launch "$work/stdout" "$work/stderr" "$@"
    tr -d '\r' <"$work/stdout" >"$work/out"
    tr -d '\r' <"$work/stderr" >"$work/err"
    if [ "$status" -eq 0 ] && grep -qv '^xpirset: warning: ' "$work/err"; then
        fail "standard error holds more than warnings for [$*]: $(head -c 200 "$work/err")"
    fi
}

# Standard error, exactly: each line ended by a newline; "" for none.
expect_err() {  # EXPECTED-TEXT WHAT
    if [ -z "$1" ]; then : >"$work/expected_err"; else printf '%s\n' "$1" >"$work/expected_err"; fi
    if ! cmp -s "$work/err" "$work/expected_err"; then
        fail "$2: standard error differs"
        diff "$work/expected_err" "$work/err" | head -20
    fi
}

try_help="Try 'xpirset --help' for more information."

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

# An error run: status 255, the one error line on standard output, and the
# reason beside it on standard error. REASON is a pattern; on Windows the
# system words some reasons its own way, so there only its presence counts.
expect_error() {  # VERB PATH REASON WHAT
    local verb=$1 path=$2 reason=$3 what=$4
    expect_status 255 "$what"
    expect_output "Error $verb lastuser file - <$path>" "$what"
    [ "$system" = Windows ] && reason='?*'
    local err
    err=$(cat "$work/err")
    # A name that is empty or holds a space is quoted on the reason line.
    local shown=$path
    [[ -z $path || $path == *" "* ]] && shown="'$path'"
    # shellcheck disable=SC2053
    if [[ $err != "xpirset: $shown: "$reason ]] || [ "$(wc -l <"$work/err")" -ne 1 ]; then
        fail "$what: standard error is [$err], expected [xpirset: $shown: $reason]"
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

# What the option KX does: sets the top bit of the keys field.
key_x_on() {  # FILE
    poke "$1" 199 "$(printf '%02x' $(($(byte_at "$1" 199) | 0x80)))"
}

sample_report="User's name: Ada Lindqvist
Current priv level: Normal
Current Keys: 12AC
Expiry Action: Demote
To priv level: Disgrace
Expire based on: Date
Expiration date: 12/31/127"

# The usage text with no argument, on stdout, as scripts have always read it
# but for the notice, lines 3 and 4.
usage_text="
xpirset: update expiry info in a maximus lastusxx.bbs file
Copyright 2026 the xpirset developers.
MIT License: free to use, change and redistribute.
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
the current user name and current settings."

case $group in
usage)
    run
    expect_status 255 "no argument"
    # Stdout stays the text scripts have always read; the pointer to --help
    # goes to stderr.
    expect_err "$try_help" "no argument"
    # Lines 3 and 4 are the notice: who holds the copyright, and the licence
    # by name.
    case $(sed -n 3,4p "$work/out") in
    "Copyright "*$'\nMIT License: free to use, change and redistribute.') ;;
    *) fail "usage lines 3 and 4 are not the notice with the MIT License" ;;
    esac
    awk 'length($0) > 80 { print "line " NR " is " length($0) " columns: " $0 }' "$work/out" >"$work/wide"
    [ ! -s "$work/wide" ] || fail "the usage is wider than 80 columns: $(cat "$work/wide")"
    sed 3,4d "$work/out" >"$work/usage"
    printf '%s\n' "$usage_text" | sed 3,4d >"$work/expected"
    cmp -s "$work/usage" "$work/expected" || { fail "usage text"; diff "$work/expected" "$work/usage"; }
    [ "$(wc -l <"$work/out")" -eq 17 ] || fail "usage is not seventeen lines"
    cp "$work/out" "$work/usage_full"

    # --help is the reference card: on stdout, status 0, within 80 columns,
    # every flag, every option letter with its operand forms, every level
    # letter with its level's name, the exit statuses and the manual.
    for ask in --help -h "record.bbs --help" "--jsn -h" "-q --strict -n --json --help"; do
        pattern 300 >record.bbs && cp record.bbs expected
        # shellcheck disable=SC2086
        run $ask
        expect_status 0 "[$ask]"
        expect_err "" "[$ask]"
        expect_bytes record.bbs expected "[$ask]"
        if [ "$ask" = --help ]; then
            cp "$work/out" "$work/help"
        else
            cmp -s "$work/out" "$work/help" || fail "[$ask] does not print the help"
        fi
    done
    awk 'length($0) > 80 { print "line " NR " is " length($0) " columns: " $0 }' "$work/help" >"$work/wide"
    [ ! -s "$work/wide" ] || fail "--help is wider than 80 columns: $(cat "$work/wide")"
    cmp -s "$work/help" "$work/usage_full" && fail "--help prints the usage text"
    help_has() {  # EXTENDED-REGEX WHAT
        grep -qE -- "$1" "$work/help" || fail "--help does not tell $2 (no line matches [$1])"
    }
    help_has '^Usage: xpirset .*FLAG.*LASTUSNN\.BBS.*OPTION' "the synopsis"
    for flag in "-n, --dry-run" "--json" "--strict" "-q, --quiet" "-h, --help" "--version" "-- "; do
        help_has "^ +$flag " "the flag $flag"
    done
    for option in "A " "C " "Dm/d/y .*Dyyyy-mm-dd.*Dyyyy/mm/dd" "D\+n .*0-99999.*today" \
        "Mn .*0 to 2147483647" \
        "K\[\+\|-\]keys .*1-8.*A-X" "Nl " "Pl "; do
        help_has "^  $option" "the option ${option%% *}"
    done
    help_has '^ +y: 0-79 is 2000-2079, 80-999 adds 1900, from 1000 the year$' "the years rule"
    help_has '1980 to 2107' "the years the record holds"
    for level in "T Twit" "D Disgrace" "L Limited" "N Normal" "W Worthy" "P Privil" "F Favored" \
        "C Clerk" "A AsstSysop" "S Sysop" "H Hidden"; do
        help_has "[ :]$level[,;.]" "the level letter ${level%% *} and its level"
    done
    help_has 'Extra has no letter' "that Extra has no letter"
    help_has 'but one: D\+ and digits' "the one old command line that changed"
    help_has '^a line that leaves an expiry that can never fire is now refused too\.$' \
        "that --strict now refuses lines it used to let through"
    for code in 0 2 255; do
        help_has "^  $code +[a-z]" "the exit status $code"
    done
    help_has "See xpirset\(1\)" "where the manual is"

    run --version
    expect_status 0 "--version"
    expect_output "xpirset ${XPIRSET_VERSION:-?}" "--version"
    pattern 300 >record.bbs && cp record.bbs expected
    run record.bbs --version
    expect_status 0 "--version after the file name"
    expect_output "xpirset ${XPIRSET_VERSION:-?}" "--version after the file name"
    expect_bytes record.bbs expected "--version after the file name"
    ;;

open_errors)
    mkdir adir
    for row in "missing.bbs|No such file or directory" "|No such file or directory" \
        "adir|Is a directory"; do
        path=${row%%|*} reason=${row#*|}
        for options in "" "A"; do
            # shellcheck disable=SC2086
            run "$path" $options
            expect_error opening "$path" "$reason" "open of [$path] with [$options]"
        done
    done
    [ ! -e missing.bbs ] || fail "a missing file was created"
    [ -z "$(ls -A adir)" ] || fail "something was created in the directory"
    ;;

read_only)
    # A report needs only to read; an edit needs to write.
    [ "$system" = Windows ] && skip "file modes do not apply on Windows"
    cp "$sample" ro.bbs && chmod 0444 ro.bbs && cp "$sample" expected
    run ro.bbs
    expect_status 0 "report of a read-only file"
    expect_output "$sample_report" "report of a read-only file"
    expect_bytes ro.bbs expected "report of a read-only file"
    [ "$(id -u)" -eq 0 ] && skip "root may write a read-only file (the report was checked)"
    run ro.bbs A
    expect_error opening ro.bbs "Permission denied" "edit of a read-only file"
    expect_bytes ro.bbs expected "edit of a read-only file"
    ;;

report)
    cp "$sample" lastus01.bbs && cp "$sample" expected
    touch -d '2001-02-03 04:05:06' lastus01.bbs
    run lastus01.bbs
    expect_status 0 "report"
    expect_output "$sample_report" "report of the sample"
    expect_bytes lastus01.bbs expected "report"
    [ "$(date -r lastus01.bbs +%Y)" = 2001 ] || fail "report changed the modification time"

    # A stored name must not forge report lines or reach the terminal as
    # control sequences; bytes of the board's code page stay as they are.
    cp "$sample" forged.bbs
    printf 'Eve\nCurrent priv level: Sysop\033[2J\177\351\000' |
        dd of=forged.bbs conv=notrunc status=none
    run forged.bbs
    expect_status 0 "report of a name with control bytes"
    printf 'User%ss name: Eve?Current priv level: Sysop?[2J?\351\n' "'" >"$work/expected_out"
    sed -n 1p "$work/out" | cmp -s - "$work/expected_out" ||
        fail "name with control bytes printed as [$(sed -n 1p "$work/out" | od -c | head -3)]"
    [ "$(grep -c '^Current priv level:' "$work/out")" -eq 1 ] || fail "a name forged a level line"
    ;;

ignored_options)
    # Arguments that name no option change nothing, as they always did, and
    # each gets its warning. After "--", "-A" is such an argument too, and
    # its warning says why it was not read as a flag.
    pattern 300 >record.bbs && cp record.bbs expected
    run record.bbs /A "" xyz Z - -- -A
    expect_status 0 "ignored options"
    expect_output "" "ignored options"
    expect_bytes record.bbs expected "ignored options"
    unknown="unknown option letter: the options are A C D K M N P: ignored; --strict refuses this"
    expect_err "xpirset: warning: '/A': $unknown
xpirset: warning: '': an empty argument is no option: ignored; --strict refuses this
xpirset: warning: 'xyz': $unknown
xpirset: warning: 'Z': $unknown
xpirset: warning: '-': $unknown
xpirset: warning: '-A': unknown option letter: the options are A C D K M N P; flags are not read after '--': ignored; --strict refuses this" "ignored options"
    ;;

long_file)
    pattern 300 >record.bbs && cp record.bbs expected
    flags=$(byte_at expected 190)
    poke expected 190 "$(printf '%02x' $(((flags & 0xF3) | 0x08)))"
    run record.bbs A
    expect_status 0 "axe on a long file"
    expect_output "" "axe on a long file"
    expect_bytes record.bbs expected "axe on a long file"

    # Past 2 GiB, where 32-bit offsets end: a sparse tail, so it costs no disk.
    cp "$sample" huge.bbs
    if ! truncate -s 3G huge.bbs 2>/dev/null; then
        echo "skipped: a sparse 3 GiB file cannot be made here"
    else
        run huge.bbs
        expect_status 0 "report of a 3 GiB file"
        expect_output "$sample_report" "report of a 3 GiB file"
        run huge.bbs KX
        expect_status 0 "edit of a 3 GiB file"
        head -c 240 huge.bbs >huge.head
        cp "$sample" expected
        key_x_on expected
        expect_bytes huge.head expected "edit of a 3 GiB file"
        [ "$(wc -c <huge.bbs)" -eq $((3 * 1024 * 1024 * 1024)) ] || fail "the 3 GiB file changed length"
    fi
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
        run lastus01.bbs D12/31/1995 PL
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
    run -q record.bbs xyz
    expect_status 0 "rewrite of a record of control bytes"
    expect_bytes record.bbs expected "rewrite of a record of control bytes"
    key_x_on expected
    run record.bbs KX
    expect_status 0 "key edit of a record of control bytes"
    expect_bytes record.bbs expected "key edit of a record of control bytes"
    ;;

read_failure)
    # Reading a process's own memory at offset 0 fails with a stream error.
    # An edit never gets that far: the kernel's files are not for editing.
    [ "$system" = Windows ] && skip "there is no /proc on Windows"
    [ -r /proc/self/mem ] || skip "/proc/self/mem is not available"
    run /proc/self/mem
    expect_error reading /proc/self/mem "Input/output error" "read failure"
    run /proc/self/mem A
    expect_error opening /proc/self/mem "not a regular file" "edit of a process's memory"

    # The tool's own setting, which an edit would change if it wrote there.
    filter=/proc/self/coredump_filter
    if [ -r "$filter" ]; then
        run "$filter" KX
        expect_error opening "$filter" "not a regular file" "edit of a kernel setting"
        run "$filter"
        expect_status 0 "report of a kernel setting"
    fi
    ;;

write_failure)
    # A file-size limit stops the write of the record partway (EFBIG) while
    # the file opens and reads as usual: the bytes that were read go back
    # over what the write changed, and a file it made longer is cut back.
    # The tool ignores SIGXFSZ itself, so the limit's signal, left at its
    # default here or ignored, cannot kill it halfway. The limit holds only
    # for the tool: its output goes down a pipe, which no size limit
    # touches, with the exit status as the last line.
    [ "$system" = Windows ] && skip "there is no file-size limit on Windows"
    command -v prlimit >/dev/null || skip "prlimit is not installed"
    limited_edit() {  # LIMIT SIGNAL [WRAPPER...]: edits record.bbs; output sorted in out
        local limit=$1 signal=$2
        shift 2
        {
            (
                [ "$signal" = ignored ] && trap '' XFSZ
                exec "$@" prlimit --fsize="$limit" "${tool[@]}" record.bbs M5 KX </dev/null 2>&1
            )
            echo "status $?"
        } | tr -d '\r' >"$work/combined"
        # Standard error is unbuffered and may come first.
        LC_ALL=C sort "$work/combined" >"$work/out"
    }
    # LIMIT|LENGTH|SIGNAL: the limit in bytes, how much of the sample the
    # file holds, and whether the shell ignores SIGXFSZ.
    for row in "0|0|ignored" "192|240|ignored" "192|100|ignored" "192|240|default"; do
        IFS='|' read -r limit length signal <<<"$row"
        what="edit of $length bytes stopped at $limit, SIGXFSZ $signal"
        head -c "$length" "$sample" >record.bbs && cp record.bbs expected
        limited_edit "$limit" "$signal"
        expect_output "Error writing lastuser file - <record.bbs>
status 255
xpirset: record.bbs: File too large; the old record was put back" "$what"
        expect_bytes record.bbs expected "$what"
    done

    # Putting the old record back fails too: the message must not claim it
    # was put back.
    if [ "$emulated" = no ] && command -v strace >/dev/null &&
        strace -qq -o /dev/null true 2>/dev/null && ! grep -qa __asan_init "${tool[0]}"; then
        head -c 240 "$sample" >record.bbs
        # Writes: the record (192 bytes taken), its remaining 48 (refused),
        # then the old bytes, failed here.
        limited_edit 192 ignored strace -qq -f -o /dev/null -e trace=pwrite64 \
            -e inject=pwrite64:error=EIO:when=3
        expect_output "Error writing lastuser file - <record.bbs>
status 255
xpirset: record.bbs: File too large; the record may be half written: check it before retrying" \
            "edit whose put-back fails"
    else
        echo "skipped: a failed put-back needs strace on a native, unsanitized build"
    fi
    ;;

fault_matrix)
    # One table of the files the tool may be given, each row run twice: with
    # the file name alone (report) and with options (edit). Every run checks
    # the exit status, the output (the single error line where one is due),
    # standard error, the file's bytes and length afterwards, and the row
    # folder's listing before and after: nothing lost, nothing created. A row
    # that cannot be arranged here is skipped with its reason; the others
    # still run.
    edit_options=(D12/31/1995 PL KX)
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
        key_x_on "$2"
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

    # Sets up ROW for MODE in the current folder. Sets path (the argument),
    # file (the file whose bytes are checked, with its expected bytes in
    # $work/expected), want_status, want_out, want_err (a pattern for
    # standard error; "" for none), run_as and skip_reason.
    arrange_row() {  # ROW MODE
        local row=$1 mode=$2 length
        file="" skip_reason="" run_as=() want_err=""
        case $row in
        missing | empty_path | directory)
            path=missing.bbs want_err="No such file or directory"
            [ "$row" = empty_path ] && path=""
            [ "$row" = directory ] && path=adir want_err="Is a directory" && mkdir adir
            want_status=255 want_out="Error opening lastuser file - <$path>"
            ;;
        no_write)
            # Readable, so a report works; an edit may not open it.
            path=ro.bbs file=ro.bbs
            head -c 240 "$work/base" >ro.bbs && chmod 0444 ro.bbs && cp ro.bbs "$work/expected"
            want_status=0 want_out=$report_full
            if [ "$mode" = edit ]; then
                want_status=255 want_out="Error opening lastuser file - <$path>"
                want_err="Permission denied"
            fi
            skip_reason=$no_write_skip
            if [ -z "$skip_reason" ] && [ ${#as_other[@]} -gt 0 ]; then
                run_as=("${as_other[@]}")
                "${run_as[@]}" test -r ro.bbs || skip_reason="nobody cannot read the file here"
            fi
            if [ -z "$skip_reason" ] && "${run_as[@]}" test -w ro.bbs; then
                skip_reason="this user may write a file without write permission"
            fi
            ;;
        dev_full | dev_null)
            # Devices read as they read; an edit is refused before any write.
            path=/dev/${row#dev_}
            if [ "$system" = Windows ]; then
                path=NUL
                [ "$row" = dev_full ] && skip_reason="there is no /dev/full on Windows"
            elif [ ! -w "$path" ]; then
                skip_reason="$path is not available"
            fi
            want_status=0 want_out=$report_zero
            if [ "$mode" = edit ]; then
                want_status=255 want_out="Error opening lastuser file - <$path>"
                want_err="not a regular file"
            fi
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
    }

    rows=(missing empty_path directory no_write dev_full dev_null size_0 size_1 size_141 size_239
        size_240 size_300)
    for row in "${rows[@]}"; do
        for mode in report edit; do
            rm -rf "$work/row" "$work/expected" && mkdir "$work/row" && cd "$work/row" || exit 1
            what="$row, $mode"
            options=()
            [ "$mode" = edit ] && options=("${edit_options[@]}")
            arrange_row "$row" "$mode"
            if [ -n "$skip_reason" ]; then
                echo "skipped row: $what: $skip_reason"
                continue
            fi

            before=$(find . -mindepth 1 | LC_ALL=C sort | tr '\n' ' ')
            saved_tool=("${tool[@]}")
            tool=("${run_as[@]}" "${saved_tool[@]}")
            run "$path" "${options[@]}"
            tool=("${saved_tool[@]}")
            if [ -n "$want_err" ]; then
                verb=${want_out#Error } && verb=${verb%% *}
                expect_error "$verb" "$path" "$want_err" "$what"
            else
                expect_status "$want_status" "$what"
                expect_output "$want_out" "$what"
            fi
            after=$(find . -mindepth 1 | LC_ALL=C sort | tr '\n' ' ')
            [ "$after" = "$before" ] || fail "$what: the folder held [$before], now [$after]"
            [ -z "$file" ] || expect_bytes "$file" "$work/expected" "$what"
        done
    done
    cd "$work" || exit 1
    ;;

lock)
    # Edits are serialised: two scripts adding minutes at once lose none.
    runs=300
    [ "$emulated" = yes ] && runs=60
    cp "$sample" lastus01.bbs
    run lastus01.bbs C A M0
    expect_status 0 "clearing the minutes"
    add_minutes() {  # FAILURES-FILE: the count, then each failure's status and output
        local i failed=0 status
        for ((i = 0; i < runs; i++)); do
            launch "$1.out" "$1.err" lastus01.bbs M1
            if [ "$status" -ne 0 ]; then
                failed=$((failed + 1))
                echo "status $status: $(cat "$1.out" "$1.err" | tr -d '\r' | tr '\n' ' ')" >>"$1.why"
            fi
        done
        echo "$failed" >"$1"
    }
    add_minutes first.failed &
    add_minutes second.failed &
    wait
    [ "$(cat first.failed second.failed)" = "0
0" ] || fail "some concurrent edits failed: $(cat first.failed second.failed | tr '\n' ' ')" \
        "$(cat first.failed.why second.failed.why 2>/dev/null)"
    run lastus01.bbs
    want="Expiration minutes: $((2 * runs))"
    [ "$(tail -1 "$work/out")" = "$want" ] ||
        fail "two writers of $runs M1 each left [$(tail -1 "$work/out")], expected [$want]"

    # Another run's lock: waited for until it is let go, given up on after
    # about ten seconds, with nothing written. The holder keeps the lock
    # until its standard input ends, and says "locked" down a FIFO, so the
    # test decides every moment and no step waits on the clock.
    [ -n "${XPIRSET_LOCK_HOLDER:-}" ] || skip "no lock holder was given"
    hold_lock() {  # FILE: returns once the lock is held; release_lock lets it go
        rm -f holder.in holder.out
        mkfifo holder.in holder.out || return 1
        "${holder[@]}" "$1" <holder.in >holder.out 2>holder.err &
        holder_pid=$!
        exec 5>holder.in 6<holder.out
        local line=""
        read -r line <&6
        [ "${line%$'\r'}" = locked ] && return 0
        fail "the lock holder did not take the lock: [$line] $(cat holder.err)"
        release_lock
        return 1
    }
    release_lock() {
        exec 5>&- 6<&-
        wait "$holder_pid"
    }
    cp "$sample" held.bbs && cp "$sample" expected
    key_x_on expected
    # Let go once the edit has found the lock taken, as its trace shows: the
    # edit waits, goes on and writes. (How it waits, polling, the unit tests
    # show with the clock in hand.) Without a trace to tell when the edit
    # tried, letting go could come first, and the check could not fail.
    if [ "$system" = Windows ] || [ "$emulated" = yes ] || ! command -v strace >/dev/null ||
        ! strace -qq -o /dev/null true 2>/dev/null; then
        echo "skipped: edit while a lock is held, then let go: strace cannot show the edit's try here"
    elif hold_lock held.bbs; then
        rm -f trace.pipe && mkfifo trace.pipe
        # Without the FIFOs' ends, or the holder would never see its input end.
        ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0" \
            strace -qq -o trace.pipe -e trace=fcntl,flock "${tool[@]}" held.bbs KX \
            </dev/null >"$work/stdout" 2>"$work/stderr" 5>&- 6<&- &
        edit_pid=$!
        exec 9<trace.pipe
        tried=no
        while IFS= read -r line <&9; do
            if [[ $line == *F_SETLK*' = -1 '* ]]; then
                tried=yes
                break
            fi
        done
        cat <&9 >/dev/null 5>&- 6<&- &  # the rest of the trace, so strace never blocks
        exec 9<&-
        release_lock
        wait "$edit_pid"
        status=$?
        [ "$tried" = yes ] || fail "edit while a lock is held: the edit never found it taken"
        expect_status 0 "edit while a lock is held, then let go"
        expect_bytes held.bbs expected "edit while a lock is held, then let go"
        wait
    fi
    cp "$sample" held.bbs
    # Held until the edit has given up, however slow this machine is today.
    if hold_lock held.bbs; then
        run held.bbs KX
        expect_error locking held.bbs "locked by another process; gave up after 10 s" \
            "edit while a lock is held until it gives up"
        expect_bytes held.bbs "$sample" "edit while a lock is held until it gives up"
        release_lock
    fi
    ;;

fault_injection)
    # Each system call of an edit and of a report, from the first that names
    # the file on, is failed once in turn under strace: with EIO, with ENOSPC
    # where it writes, with EINTR where it locks, reads or writes, and with a
    # SIGKILL at the call, as a crash. Whatever fails, the file holds exactly
    # the old record or exactly the new one; status 0 comes only with the new
    # one (for a report, with the exact report); a run that was not killed
    # and did not succeed printed its error line; no run hangs; and a close
    # or fsync that fails after the record's write fails the run, with
    # status 255 and, for the record's own descriptor, word that the new
    # record may be on disk. It runs in this folder and again on tmpfs,
    # whose files take flags others refuse.
    [ "$system" = Windows ] && skip "strace does not see into wine's file calls"
    [ "$emulated" = yes ] && skip "strace would trace the emulator, not the tool"
    command -v strace >/dev/null || skip "strace is not installed"
    strace -qq -o /dev/null true 2>/dev/null || skip "strace cannot trace here"
    grep -qa __asan_init "${tool[0]}" &&
        skip "a sanitized build: its leak checker cannot run under a tracer"

    # The edit changes bytes from 140 to 199, so that a record written in
    # two pieces and cut between them shows as neither record.
    edit_options=(NT PL D12/31/2030 M5 KX)
    cp "$sample" new_record
    run new_record "${edit_options[@]}"
    expect_status 0 "the edit without a failure"
    [ "$(byte_at new_record 140)" != "$(byte_at "$sample" 140)" ] &&
        [ "$(byte_at new_record 199)" != "$(byte_at "$sample" 199)" ] ||
        fail "the edit does not change bytes 140 and 199"
    # Checks the run just made on DIR/record.bbs in MODE; sets $now. AFTER
    # says whether CALL is a close or an fsync after the record's write:
    # "record" on its descriptor, "other" on another, "-" when neither.
    check_injected() {  # DIR MODE CALL ERROR AFTER
        local file=$1/record.bbs mode=$2 call=$3 error=$4 after=$5 what="$2: $3 failed with $4 in $1"
        if [ "$status" -eq 124 ]; then
            fail "$what: the run hung"
            return
        fi
        if cmp -s "$file" "$sample"; then
            now=old
        elif cmp -s "$file" new_record; then
            now=new
        else
            fail "$what: the file holds neither record"
            diff <(hex "$sample") <(hex "$file") | head -6
            return
        fi
        if [ "$status" -eq 0 ]; then
            [ "$mode" = report ] || [ "$now" = new ] || fail "$what: status 0 with the old record"
            [ "$mode" = edit ] || [ "$(cat "$work/out")" = "$sample_report" ] ||
                fail "$what: status 0 with another report"
        elif [ "$status" -ne 137 ]; then
            grep -qE '^Error [a-z]+ lastuser file - <record.bbs>$' "$work/out" ||
                grep -q '^xpirset: ' "$work/err" || fail "$what: status $status and no error line"
            # A failed edit says whether the new record may be on disk, and
            # only when it may.
            local says_written=no
            grep -qE '; (the new record may be on disk: run a report before retrying|the record was written)$' \
                "$work/err" && says_written=yes
            if [ "$mode" = edit ] && [ "$now" = new ] && [ "$says_written" = no ]; then
                fail "$what: the new record is on disk, but standard error says nothing of it: $(cat "$work/err")"
            fi
            if [ "$now" = old ] && [ "$says_written" = yes ]; then
                fail "$what: the old record is on disk, but standard error says the new one may be"
            fi
        fi
        if [ "$after" != - ] && [ "$error" != signal=KILL ]; then
            [ "$status" -eq 255 ] ||
                fail "$what: a close or fsync after the write failed, yet the status is $status"
            if [ "$after" = record ] &&
                ! grep -q '; the new record may be on disk: run a report before retrying$' "$work/err"; then
                fail "$what: the record's close or fsync failed, and standard error says [$(cat "$work/err")]"
            fi
        fi
        [ "$mode" = report ] && [ "$now" = new ] && fail "$what: a report changed the file"
        return 0
    }
    inject_in() {  # DIR
        local dir=$1 mode call name nth after error errors calls options
        for mode in report edit; do
            options=()
            [ "$mode" = edit ] && options=("${edit_options[@]}")
            cp "$sample" "$dir/record.bbs"
            (cd "$dir" && exec strace -qq -o "$work/trace" "${tool[@]}" record.bbs "${options[@]}" \
                </dev/null >/dev/null 2>&1)
            # NAME NTH AFTER: every call from the first that names the file
            # on, which call of that name it is, and whether it is a close or
            # an fsync after the record's write (check_injected). brk is left
            # out: the kernel's brk never fails with an error code, it returns
            # the old break, and C libraries take any other answer for the
            # new one.
            mapfile -t calls < <(awk '
                { name = $0; sub(/\(.*/, "", name) }
                name !~ /^[a-z0-9_]+$/ || name ~ /^exit/ || name == "brk" { next }
                { count[name]++; fd = $0; sub(/^[a-z0-9_]+\(/, "", fd); sub(/[,)].*/, "", fd) }
                !touched && name != "execve" && index($0, "\"record.bbs\"") { touched = 1 }
                !touched { next }
                name ~ /^open/ && index($0, "\"record.bbs\"") && / = [0-9]+$/ { record = $NF }
                { after = "-" }
                wrote && name ~ /^(close|fsync|fdatasync)$/ { after = fd == record ? "record" : "other" }
                { print name, count[name], after }
                name ~ /^(write|pwrite64)$/ && fd == record && / = 240$/ { wrote = 1 }' "$work/trace")
            if [ ${#calls[@]} -lt 5 ]; then
                fail "$mode in $dir: the trace shows only ${#calls[@]} calls on the file"
                continue
            fi
            for call in "${calls[@]}"; do
                read -r name nth after <<<"$call"
                errors=(error=EIO signal=KILL)
                case $name in
                write | pwrite64 | writev) errors+=(error=ENOSPC error=EINTR) ;;
                read | pread64 | fcntl | flock) errors+=(error=EINTR) ;;
                esac
                for error in "${errors[@]}"; do
                    cp "$sample" "$dir/record.bbs"
                    # Braced, so that the shell's word of a killed run goes nowhere.
                    {
                        (cd "$dir" && exec timeout 30 strace -qq -o /dev/null -e trace="$name" \
                            -e inject="$name:$error:when=$nth" "${tool[@]}" record.bbs \
                            "${options[@]}" </dev/null >"$work/out" 2>"$work/err")
                        status=$?
                    } 2>/dev/null
                    injected=$((injected + 1))
                    check_injected "$dir" "$mode" "$name#$nth" "$error" "$after"
                done
            done
        done
    }
    injected=0
    folders=("$work")
    mkdir "$work/disk" && inject_in "$work/disk"
    if [ -d /dev/shm ] && shm=$(mktemp -d /dev/shm/xpirset.XXXXXX 2>/dev/null); then
        folders+=(/dev/shm)
        inject_in "$shm"
        rm -rf "$shm"
    else
        echo "skipped: no tmpfs folder in /dev/shm"
    fi
    echo "$injected runs with one system call failed, in ${folders[*]}"
    ;;

fifo)
    [ "$system" = Windows ] && skip "there are no FIFOs on Windows"
    mkfifo pipe.bbs || skip "mkfifo failed here"
    saved_tool=("${tool[@]}")
    tool=(timeout 60 "${saved_tool[@]}")
    # A report reads whatever a writer sends down the pipe.
    head -c 240 "$sample" >pipe.bbs &
    run pipe.bbs
    expect_status 0 "report of a FIFO"
    expect_output "$sample_report" "report of a FIFO"
    wait
    # An edit refuses it at once: nothing waits for a reader or a writer.
    run pipe.bbs KX
    expect_error opening pipe.bbs "not a regular file" "edit of a FIFO"
    [ -p pipe.bbs ] || fail "the FIFO is gone"
    tool=("${saved_tool[@]}")
    ;;

fifo_pieces)
    # A writer that sends the record in pieces: each piece goes down the FIFO
    # only once the kernel tells that the tool has read the one before, so
    # the tool's first read gets no more than the first piece, and the report
    # must wait for the rest. One that stops early leaves the rest of the
    # record zero, as a short regular file does.
    [ "$system" = Windows ] && skip "there are no FIFOs on Windows"
    command -v python3 >/dev/null 2>&1 || skip "python3 is not installed to feed the FIFO"
    events_dir=$(cd "$(dirname "$0")" && pwd)
    mkfifo pipe.bbs || skip "mkfifo failed here"
    python3 "$events_dir/file_events.py" --probe pipe.bbs || skip "the kernel tells no file events here"
    cat >"$work/pieces.py" <<'PY'
import os, sys
sys.path.insert(0, sys.argv[1])
from file_events import Watch
data = open(sys.argv[2], "rb").read()[: int(sys.argv[3])]
cuts = [int(c) for c in sys.argv[4:]]
reads = Watch("pipe.bbs", "access")  # before the tool can open it
out = os.open("pipe.bbs", os.O_WRONLY)
start = 0
for end in cuts:
    os.write(out, data[start:end])
    start = end
    reads.next()  # the tool has taken the piece from the pipe
os.write(out, data[start:])
os.close(out)
PY
    saved_tool=("${tool[@]}")
    tool=(timeout 60 "${saved_tool[@]}")
    # LENGTH|CUTS: how much of the sample the writer sends, and where it
    # pauses.
    for row in "240|1 100 239" "240|36" "141|50 140" "0|"; do
        IFS='|' read -r length cuts <<<"$row"
        what="a FIFO fed $length bytes, paused at $cuts"
        # shellcheck disable=SC2086
        python3 "$work/pieces.py" "$events_dir" "$sample" "$length" $cuts &
        run --json pipe.bbs
        wait $! || fail "$what: the writer failed"
        expect_status 0 "$what"
        mv "$work/out" "$work/fifo_out"
        head -c "$length" "$sample" >short.bbs
        run --json short.bbs
        cmp -s "$work/fifo_out" "$work/out" ||
            fail "$what: report differs from a file of the same bytes: $(cat "$work/fifo_out")"
    done
    tool=("${saved_tool[@]}")
    ;;


swap)
    # The name means a regular file when the tool looks at it, and another
    # thing when it opens it: another program renamed a FIFO, a link to a
    # device or a directory over it in between. A report, a dry run and an
    # edit each refuse what they opened, and read nothing of it. The rename
    # comes from a shim loaded into the tool, right before its open.
    [ "$system" = Linux ] || skip "the shim that swaps the name is Linux's"
    [ -n "${XPIRSET_SWAP_SHIM:-}" ] || skip "no shim was given"
    # Under qemu the shim goes to the emulated program, not to qemu.
    preload=LD_PRELOAD=$XPIRSET_SWAP_SHIM
    [ "$emulated" = yes ] && preload=QEMU_SET_ENV=$preload
    saved_tool=("${tool[@]}")
    tool=(timeout 60 env "$preload" XPIRSET_SWAP_NAME=record.bbs XPIRSET_SWAP_WITH=other
          "${saved_tool[@]}")
    head -c 240 "$sample" >record.head
    for kind in fifo device directory; do
        for line in "report::" "dry run:-n:M60" "edit::M60"; do
            IFS=: read -r access flag option <<<"$line"
            what="a $kind put in place before the $access opens"
            rm -rf record.bbs other
            cp "$sample" record.bbs
            case $kind in
            fifo)
                # Holding a record, its writer this shell: whatever the tool
                # read would be gone from it.
                mkfifo other || skip "mkfifo failed here"
                exec 3<>other
                cat record.head >&3
                ;;
            device) ln -s /dev/zero other ;;
            directory) mkdir other ;;
            esac
            # shellcheck disable=SC2086
            run $flag record.bbs $option
            expect_error opening record.bbs "not a regular file" "$what"
            case $kind in
            fifo)
                [ -p record.bbs ] || fail "$what: the shim did not swap the name"
                dd bs=4096 count=1 iflag=nonblock <&3 >left 2>/dev/null
                exec 3<&-
                cmp -s left record.head || fail "$what: $(wc -c <left) of 240 bytes left in the FIFO"
                ;;
            device) [ -L record.bbs ] || fail "$what: the shim did not swap the name" ;;
            directory) [ -d record.bbs ] || fail "$what: the shim did not swap the name" ;;
            esac
        done
    done
    tool=("${saved_tool[@]}")
    ;;
stdout_failure)
    # A report that could not be written is a failure, whatever the cause.
    [ "$system" = Windows ] && skip "/dev/full, closed descriptors and SIGPIPE are Unix matters"
    cp "$sample" lastus01.bbs
    check_lost() {  # WHAT REASON: the last run lost its output
        [ "$status" -eq 255 ] || fail "$1: exit status $status, expected 255"
        grep -q "^xpirset: standard output: $2\$" err ||
            fail "$1: standard error is [$(cat err)]"
    }
    if [ -w /dev/full ]; then
        "${tool[@]}" lastus01.bbs >/dev/full 2>err </dev/null
        status=$?
        check_lost "report to /dev/full" "No space left on device"
        "${tool[@]}" --version >/dev/full 2>err </dev/null
        status=$?
        check_lost "--version to /dev/full" "No space left on device"
    else
        echo "skipped: /dev/full is not available"
    fi
    "${tool[@]}" lastus01.bbs >&- 2>err </dev/null
    status=$?
    check_lost "report with standard output closed" "Bad file descriptor"
    # The reader is gone before the report is written; SIGPIPE ignored turns
    # the broken pipe into an error the tool must see. A FIFO opened for
    # reading and writing lets the writer open without waiting; closing that
    # leaves the writer with no reader at all, before the tool starts.
    mkfifo broken.pipe
    exec 7<>broken.pipe 8>broken.pipe 7<&-
    (
        trap '' PIPE
        exec "${tool[@]}" lastus01.bbs 2>err </dev/null >&8
    )
    status=$?
    exec 8>&-
    check_lost "report into a broken pipe" "Broken pipe"
    expect_bytes lastus01.bbs "$sample" "reports that lost their output"
    ;;

closed_descriptors)
    # With 0, 1 or 2 closed at start, the record file must not become one
    # of them: an edit still writes the right record, one that fails says so
    # without writing into the record, and a report into a closed standard
    # output still fails (stdout_failure).
    [ "$system" = Windows ] && skip "closed standard descriptors are a Unix matter"
    cp "$sample" expected
    key_x_on expected
    for closed in 0 1 2 all; do
        cp "$sample" lastus01.bbs
        case $closed in
        0) "${tool[@]}" lastus01.bbs KX <&- >/dev/null 2>&1 ;;
        1) "${tool[@]}" lastus01.bbs KX </dev/null >&- 2>/dev/null ;;
        2) "${tool[@]}" lastus01.bbs KX </dev/null >/dev/null 2>&- ;;
        all) "${tool[@]}" lastus01.bbs KX <&- >&- 2>&- ;;
        esac
        status=$?
        expect_status 0 "edit with descriptor $closed closed"
        expect_bytes lastus01.bbs expected "edit with descriptor $closed closed"
    done
    # Nor when the edit fails after its write: an fsync failed under strace
    # makes the tool print its error while the record file is still open, and
    # a message on a descriptor the file had taken would land in the record.
    closed_list=(0 1 2)
    if [ "$emulated" = yes ]; then
        echo "skipped: a failed fsync with a descriptor closed: strace would trace the emulator"
        closed_list=()
    elif ! { command -v strace && strace -qq -o /dev/null true; } >/dev/null 2>&1; then
        echo "skipped: a failed fsync with a descriptor closed: strace cannot fail one here"
        closed_list=()
    fi
    # LeakSanitizer cannot run under a tracer.
    failing_fsync=(env ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0"
        strace -qq -o /dev/null -e trace=fsync -e inject=fsync:error=EIO "${tool[@]}")
    for closed in "${closed_list[@]}"; do
        what="a failed fsync with descriptor $closed closed"
        cp "$sample" lastus01.bbs
        : >out && : >err
        case $closed in
        0) "${failing_fsync[@]}" lastus01.bbs KX <&- >out 2>err ;;
        1) "${failing_fsync[@]}" lastus01.bbs KX </dev/null >&- 2>err ;;
        2) "${failing_fsync[@]}" lastus01.bbs KX </dev/null >out 2>&- ;;
        esac
        status=$?
        expect_status 255 "$what"
        expect_bytes lastus01.bbs expected "$what"
        if [ "$closed" != 1 ] && [ "$(cat out)" != "Error writing lastuser file - <lastus01.bbs>" ]; then
            fail "$what: standard output is [$(cat out)]"
        fi
        if [ "$closed" != 2 ] && ! grep -q '; the new record may be on disk: run a report before retrying$' err; then
            fail "$what: standard error is [$(cat err)]"
        fi
    done
    ;;

fsync)
    # An edit is reported only once the record is on disk: the write of the
    # record is followed by an fsync of the same descriptor, and so is the
    # write that puts the old record back after a failure.
    [ "$system" = Windows ] && skip "strace does not see into wine's file writes"
    command -v strace >/dev/null || skip "strace is not installed"
    strace -f -o /dev/null true 2>/dev/null || skip "strace cannot trace here"
    cp "$sample" lastus01.bbs
    # LeakSanitizer cannot run under a tracer; a sanitized build runs here
    # without it.
    ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0" \
        strace -f -qq -e trace=write,pwrite64,fsync,fdatasync -o trace.txt \
        "${tool[@]}" lastus01.bbs KX </dev/null >/dev/null 2>&1
    status=$?
    expect_status 0 "edit under strace"
    # The descriptor of the last 240-byte write, then an fsync of it that
    # succeeded after that write.
    synced=$(awk '
        / (write|pwrite64)\([0-9]+, .*, 240(, 0)?\) += 240$/ {
            sub(/.*write(64)?\(/, ""); fd = $0; sub(/,.*/, "", fd); written = fd; ok = 0
        }
        / f(data)?sync\([0-9]+\) += 0$/ {
            sub(/.*sync\(/, ""); fd = $0; sub(/\).*/, "", fd); if (fd == written) ok = 1
        }
        END { print (written != "" && ok) ? "yes" : "no" }' trace.txt)
    [ "$synced" = yes ] || fail "no successful fsync after the record was written: $(cat trace.txt)"

    # A write that fails partway, here at a file-size limit of 192 bytes, is
    # undone: the bytes that were read go back, and they too are on disk
    # before standard error says so.
    command -v prlimit >/dev/null ||
        skip "prlimit is not installed: a write that fails partway is not checked"
    cp "$sample" lastus01.bbs
    ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0" \
        strace -qq -e trace=openat,open,write,pwrite64,fsync,fdatasync -o trace.txt \
        prlimit --fsize=192 "${tool[@]}" lastus01.bbs KX </dev/null >out 2>err
    status=$?
    expect_status 255 "an edit stopped by a file-size limit"
    expect_bytes lastus01.bbs "$sample" "an edit stopped by a file-size limit"
    grep -qx 'xpirset: lastus01.bbs: File too large; the old record was put back' err ||
        fail "an edit stopped by a file-size limit: standard error is [$(cat err)]"
    # On the record's descriptor: a write that failed, a write after it,
    # then an fsync of it that succeeded, all before the first message.
    synced=$(awk '
        /^open(at)?\(.*"lastus01\.bbs"/ && / = [0-9]+$/ { fd = $NF }
        fd == "" || said { next }
        $0 ~ "^(write|pwrite64)\\(" fd ", " {
            if ($0 ~ / = -1 /) failed = 1; else if (failed) { restored = 1; ok = 0 }
        }
        restored && $0 ~ "^f(data)?sync\\(" fd "\\) += 0$" { ok = 1 }
        /^write\(2, / { said = 1 }
        END { print ok ? "yes" : "no" }' trace.txt)
    [ "$synced" = yes ] || fail "the old record was put back without an fsync: $(cat trace.txt)"
    ;;

unicode)
    # Names outside ASCII, and outside any one code page, open exactly the
    # file they name. The Greek file differs from its Latin look-alike
    # (level Sysop against Normal), so a report of the wrong one shows.
    cp "$sample" 'Ωmega.bbs' && poke 'Ωmega.bbs' 140 0a 00
    cp "$sample" 'Omega.bbs'
    cp "$sample" '日本.bbs'
    run 'Ωmega.bbs'
    expect_status 0 "report of a Greek name"
    expect_output "${sample_report/Normal/Sysop}" "report of a Greek name"
    run '日本.bbs'
    expect_status 0 "report of a Japanese name"
    expect_output "$sample_report" "report of a Japanese name"

    cp 'Ωmega.bbs' expected
    key_x_on expected
    run 'Ωmega.bbs' KX
    expect_status 0 "edit of a Greek name"
    expect_bytes 'Ωmega.bbs' expected "edit of a Greek name"
    expect_bytes 'Omega.bbs' "$sample" "the Latin look-alike beside it"

    run 'Ωλφα.bbs' KX
    expect_error opening 'Ωλφα.bbs' "No such file or directory" "edit of a missing Greek name"
    [ ! -e 'Ωλφα.bbs' ] || fail "a missing Greek name was created"
    ;;

flags)
    # Flags stand anywhere before a "--". Each row: the arguments, the exit
    # status, what stdout holds (usage, help, version, report, json, nothing)
    # and what stderr holds, its lines joined by '#'.
    cp "$sample" lastus01.bbs && cp "$sample" ./--json && cp "$sample" expected
    touch -d '2001-02-03 04:05:06' lastus01.bbs
    run && cp "$work/out" "$work/usage_full"
    run --help && cp "$work/out" "$work/help"
    run --json -- lastus01.bbs && cp "$work/out" "$work/sample_json"
    no_name="xpirset: no file name after the flags#$try_help"
    rows=(
        "--json --help|0|help|"
        "--jsn -h lastus01.bbs|0|help|"
        "--version --jsn|0|version|"
        "lastus01.bbs --help PT|0|help|"
        "--jsn lastus01.bbs|2|nothing|xpirset: unknown flag '--jsn'#$try_help"
        "--json --strict --x lastus01.bbs -y A|2|nothing|xpirset: unknown flag '--x'#xpirset: unknown flag '-y'#$try_help"
        "lastus01.bbs -A|2|nothing|xpirset: unknown flag '-A'#$try_help"
        "-v lastus01.bbs|2|nothing|xpirset: unknown flag '-v'#$try_help"
        "--json|255|nothing|$no_name"
        "--strict -n --|255|usage|$no_name"
        "-q|255|usage|$no_name"
        "-- --json|0|report|"
        "./--json|0|report|"
        "--strict -- --json|0|report|"
        "lastus01.bbs --json|0|json|"
        "lastus01.bbs -n --json PT D1/1/2100 -- --json|0|dry_json|xpirset: warning: '--json': unknown option letter: the options are A C D K M N P; flags are not read after '--': ignored; --strict refuses this"
        "--strict lastus01.bbs --json|0|json|"
    )
    for row in "${rows[@]}"; do
        IFS='|' read -r words want_status want_out want_err <<<"$row"
        read -ra args <<<"$words"
        run "${args[@]}"
        expect_status "$want_status" "[$words]"
        case $want_out in
        usage) cmp -s "$work/out" "$work/usage_full" || fail "[$words]: not the usage text" ;;
        help) cmp -s "$work/out" "$work/help" || fail "[$words]: not the help" ;;
        version) expect_output "xpirset ${XPIRSET_VERSION:-?}" "[$words]" ;;
        report) expect_output "$sample_report" "[$words]" ;;
        json) cmp -s "$work/out" "$work/sample_json" || fail "[$words]: not the sample's JSON" ;;
        dry_json)
            grep -q '"demote_to":{"code":-2,"name":"Twit"}' "$work/out" ||
                fail "[$words]: not the JSON of the dry run: $(cat "$work/out")"
            ;;
        nothing) expect_output "" "[$words]" ;;
        esac
        expect_err "$(tr '#' '\n' <<<"$want_err")" "[$words]"
        expect_bytes lastus01.bbs expected "[$words]"
        [ "$(date -r lastus01.bbs +%Y)" = 2001 ] || fail "[$words] wrote the file"
    done
    expect_bytes ./--json expected "the file named --json"
    ;;

strict)
    # A run with any rejected argument writes nothing, prints nothing on
    # stdout, gives each rejected argument one line on stderr and ends with 2.
    cp "$sample" lastus01.bbs && cp "$sample" expected
    touch -d '2001-02-03 04:05:06' lastus01.bbs
    rejected=(NE PX D2/29/2028 D13/1/27 D12/31 D2027-12-31x M5x M-1 M99999999999 K+ KZ A1 ""
        Psysop X)
    for dry in "" --dry-run; do
        run --strict $dry lastus01.bbs A "${rejected[@]}" D2027-12-31 PL
        expect_status 2 "rejected arguments $dry"
        expect_output "" "rejected arguments $dry"
        [ "$(wc -l <"$work/err")" -eq $((${#rejected[@]} + 1)) ] ||
            fail "rejected arguments $dry: $(wc -l <"$work/err") lines on stderr for ${#rejected[@]}"
        [ "$(tail -1 "$work/err")" = "$try_help" ] || fail "rejected arguments $dry: no Try line last"
        i=0
        while IFS= read -r line; do
            [[ $line == "xpirset: '${rejected[i]}': "?* ]] ||
                fail "rejected arguments $dry: line $((i + 1)) is [$line], for [${rejected[i]}]"
            i=$((i + 1))
        done < <(head -n -1 "$work/err")
        expect_bytes lastus01.bbs expected "rejected arguments $dry"
        [ "$(date -r lastus01.bbs +%Y)" = 2001 ] || fail "rejected arguments $dry: the file was written"
    done
    grep -q "^xpirset: 'M-1': .*2147483647" "$work/err" || fail "M-1's reason does not say what it adds"
    grep -q "^xpirset: 'NE': level letter 'E' names no level$" "$work/err" || fail "NE's reason is not told"

    # The forms are checked before the file is opened.
    run --strict missing.bbs NE
    expect_status 2 "a rejected argument with a missing file"
    expect_output "" "a rejected argument with a missing file"
    [ ! -e missing.bbs ] || fail "a missing file was created"

    # The minutes add up from what is stored, left to right; C starts them
    # at 0 again. The sample stores 600.
    run --strict lastus01.bbs M2147483000 M47
    expect_status 0 "minutes that reach 2147483647 exactly"
    cp "$sample" lastus01.bbs
    touch -d '2001-02-03 04:05:06' lastus01.bbs
    # The same with a dry run, and with JSON asked for: nothing on stdout.
    for flags in "" "--json" "--dry-run" "--dry-run --json"; do
        for options in "M2147483048" "M2147483000 M48" "C A M2147483647 M1"; do
            what="minutes past 2147483647 with [$flags $options]"
            # shellcheck disable=SC2086
            run --strict $flags lastus01.bbs $options
            expect_status 2 "$what"
            expect_output "" "$what"
            [ "$(wc -l <"$work/err")" -eq 2 ] && [ "$(tail -1 "$work/err")" = "$try_help" ] ||
                fail "$what: stderr [$(cat "$work/err")]"
            expect_bytes lastus01.bbs expected "$what"
            [ "$(date -r lastus01.bbs +%Y)" = 2001 ] || fail "$what: the file was written"
        done
    done

    # A rejected argument is echoed on its one line with control bytes as
    # '?', so that it cannot forge a second line or drive the terminal.
    run --strict lastus01.bbs $'K\nxpirset: forged' $'D12/31/2027\r'
    expect_status 2 "rejected arguments with control bytes"
    [ "$(wc -l <"$work/err")" -eq 3 ] && ! grep -q '^xpirset: forged' "$work/err" &&
        grep -q "^xpirset: 'K?xpirset: forged': " "$work/err" ||
        fail "rejected arguments with control bytes: stderr [$(cat -v "$work/err")]"

    # What --strict accepts stores just what the same options store without it.
    accepted=(C D2027-12-31 PL K+x-2a M60 m+30 NS a D6/30/95 Pt)
    cp "$sample" lenient.bbs
    run lenient.bbs "${accepted[@]}"
    expect_status 0 "the accepted options without --strict"
    run --strict lastus01.bbs "${accepted[@]}"
    expect_status 0 "the accepted options under --strict"
    expect_output "" "the accepted options under --strict"
    expect_bytes lastus01.bbs lenient.bbs "the accepted options under --strict"
    run lastus01.bbs
    expect_output "User's name: Ada Lindqvist
Current priv level: Sysop
Current Keys: 1CX
Expiry Action: Demote
To priv level: Twit
Expire based on: Date
Expiration date: 06/30/95" "report after the accepted options"
    ;;

dry_run)
    # A dry run prints what the edit would store and changes nothing.
    cp "$sample" lastus01.bbs && cp "$sample" edited.bbs
    touch -d '2001-02-03 04:05:06' lastus01.bbs
    options=(D2028-01-15 PL K+x M60)
    run edited.bbs "${options[@]}"
    run edited.bbs && cp "$work/out" "$work/edited_report"
    run --json edited.bbs && cp "$work/out" "$work/edited_json"
    for flag in -n --dry-run; do
        run "$flag" lastus01.bbs "${options[@]}"
        expect_status 0 "$flag"
        cmp -s "$work/out" "$work/edited_report" || fail "$flag does not show what the edit stores"
        run "$flag" --json lastus01.bbs "${options[@]}"
        expect_status 0 "$flag --json"
        cmp -s "$work/out" "$work/edited_json" || fail "$flag --json does not show what the edit stores"
    done
    run -n lastus01.bbs
    expect_status 0 "a dry run without options"
    expect_output "$sample_report" "a dry run without options"
    expect_bytes lastus01.bbs "$sample" "dry runs"
    [ "$(date -r lastus01.bbs '+%F %T')" = "2001-02-03 04:05:06" ] ||
        fail "a dry run changed the modification time"

    # It needs no write permission, and refuses what an edit refuses.
    if [ "$system" != Windows ]; then
        # Root may open any file for writing: the check runs as nobody there.
        chmod 0444 lastus01.bbs
        as_reader=()
        if [ "$(id -u)" -eq 0 ] && command -v setpriv >/dev/null && id nobody >/dev/null 2>&1; then
            as_reader=(setpriv --reuid="$(id -u nobody)" --regid="$(id -g nobody)" --clear-groups --)
            chmod go+rx "$work"
        fi
        if [ "$(id -u)" -eq 0 ] && [ ${#as_reader[@]} -eq 0 ]; then
            echo "skipped: running as root without setpriv, a read-only file proves nothing"
        else
            saved_tool=("${tool[@]}")
            tool=("${as_reader[@]}" "${saved_tool[@]}")
            run -n lastus01.bbs KX
            expect_status 0 "a dry run of a read-only file"
            run lastus01.bbs KX
            expect_status 255 "an edit of a read-only file, beside it"
            tool=("${saved_tool[@]}")
        fi
        chmod 0644 lastus01.bbs
        mkfifo pipe.bbs || skip "mkfifo failed here"
        saved_tool=("${tool[@]}")
        tool=(timeout 60 "${saved_tool[@]}")
        run -n pipe.bbs
        expect_error opening pipe.bbs "not a regular file" "a dry run of a FIFO"
        tool=("${saved_tool[@]}")
        devices=(/dev/null)
    else
        devices=(NUL)
    fi
    for device in "${devices[@]}"; do
        run -n "$device" KX
        expect_error opening "$device" "not a regular file" "a dry run of $device"
    done
    ;;

json)
    # The JSON line, read by a real JSON parser, against the record's bytes
    # and against the text report, for a table of records. Each row keeps
    # its record, report and JSON in a folder of its own; one python3 checks
    # them all at the end, since starting it costs more than a row.
    command -v python3 >/dev/null 2>&1 || skip "python3 is not installed, so the JSON is not parsed"
    cat >"$work/check_json.py" <<'PYTHON'
import datetime, json, os, sys

def check(folder):
    data = open(os.path.join(folder, "record.bbs"), "rb").read()[:240].ljust(240, b"\0")
    raw = open(os.path.join(folder, "json"), "rb").read()
    report = open(os.path.join(folder, "report"), "rb").read().split(b"\n")
    problems = []
    def expect(what, got, want):
        if got != want:
            problems.append(f"{what}: {got!r}, expected {want!r}")
    try:
        check_row(data, raw, report, expect)
    except Exception as error:  # a parse error is one more problem of this row
        problems.append(f"{type(error).__name__}: {error}")
    return problems

def check_row(data, raw, report, expect):
    text = raw.decode("utf-8")  # strict: invalid UTF-8 fails here
    expect("line ends", text.count("\n"), 1)
    expect("last byte", text[-1:], "\n")
    def no_constants(name):
        raise ValueError(f"not JSON: {name}")
    obj = json.loads(text, parse_constant=no_constants)

    levels = ["Disgrace", "Limited", "Normal", "Worthy", "Privil", "Favored", "Extra", "Clerk",
              "AsstSysop", "Invalid", "Sysop", "Hidden", "Invalid", "Invalid", "Invalid", "Invalid"]
    actions = ["None", "Demote", "Axe", "Invalid"]
    bases = ["None", "Date", "Minutes", "Invalid"]
    def number(offset, width, signed):
        return int.from_bytes(data[offset:offset + width], "little", signed=signed)

    # Against the record's bytes.
    name = data[:36].split(b"\0")[0]
    priv, demote = number(140, 2, True), number(180, 2, True)
    flags, packed, keys = data[190], number(182, 2, False), number(196, 4, False)
    year, month, day = 1980 + (packed >> 9), (packed >> 5) & 15, packed & 31
    try:
        iso = datetime.date(year, month, day).isoformat()
    except ValueError:
        iso = None
    expect("keys", sorted(obj), ["expiry", "keys", "priv_level", "user_name"])
    expect("expiry keys", sorted(obj["expiry"]), ["action", "basis", "date", "demote_to", "minutes"])
    expect("user_name", obj["user_name"], name.decode("cp437"))
    expect("priv_level", obj["priv_level"], {"code": priv, "name": levels[priv & 15]})
    expect("keys", obj["keys"], "".join("12345678ABCDEFGHIJKLMNOPQRSTUVWX"[i] for i in range(32) if keys >> i & 1))
    e = obj["expiry"]
    expect("action", e["action"], {"code": flags >> 2 & 3, "name": actions[flags >> 2 & 3]})
    expect("basis", e["basis"], {"code": flags & 3, "name": bases[flags & 3]})
    expect("demote_to", e["demote_to"], {"code": demote, "name": "Twit" if demote == -2 else levels[demote & 15]})
    expect("date", e["date"], {"year": year, "month": month, "day": day, "iso": iso})
    expect("minutes", e["minutes"], number(186, 4, True))

    # Against the text report, line by line.
    shown = bytes(63 if b < 32 or b == 127 else b for b in obj["user_name"].encode("cp437", errors="replace"))
    lines = [b"User's name: " + shown,
             b"Current priv level: " + obj["priv_level"]["name"].encode(),
             b"Current Keys: " + obj["keys"].encode(),
             b"Expiry Action: " + e["action"]["name"].encode()]
    if e["action"]["code"] == 1:
        lines.append(b"To priv level: " + e["demote_to"]["name"].encode())
    if e["action"]["code"] != 0:
        lines.append(b"Expire based on: " + e["basis"]["name"].encode())
        d = e["date"]
        if e["basis"]["code"] == 1:
            lines.append(b"Expiration date: %02d/%02d/%02d" % (d["month"], d["day"], d["year"] - 1900))
        elif e["basis"]["code"] == 2:
            lines.append(b"Expiration minutes: %d" % e["minutes"])
    expect("report", report, lines + [b""])

failed = False
for folder in sys.argv[1:]:
    for problem in check(folder):
        print(f"{os.path.basename(folder)}: {problem}")
        failed = True
sys.exit(1 if failed else 0)
PYTHON
    # Keeps ROW's record, its report and its JSON in $work/rows/ROW for the
    # one python3 run.
    keep_json() {  # FILE ROW
        local kept=$work/rows/$2
        mkdir -p "$kept" && cp "$1" "$kept/record.bbs"
        run "$1"
        expect_status 0 "$2: report"
        cp "$work/out" "$kept/report"
        run --json "$1"
        expect_status 0 "$2: --json"
        cp "$work/out" "$kept/json"
    }
    high() {  # FIRST: 32 bytes of the code page's upper half from FIRST
        local i bytes=""
        for ((i = $1; i < $1 + 32; i++)); do bytes+=$(printf '\\%03o' "$i"); done
        printf '%b' "$bytes"
    }
    set_name() {  # FILE: the name field from stdin, padded with NULs
        { cat && head -c 36 /dev/zero; } | head -c 36 | dd of="$1" conv=notrunc status=none
    }

    rows=(sample zero twit invalid high_80 high_a0 high_c0 high_e0 controls full_name leap_day
        bad_date minutes demote_basis_none none_with_date pattern)
    for row in "${rows[@]}"; do
        cp "$sample" record.bbs
        case $row in
        zero) : >record.bbs ;;
        twit) poke record.bbs 140 fe ff && poke record.bbs 180 fe ff ;;
        invalid) poke record.bbs 140 09 00 && poke record.bbs 180 ff ff && poke record.bbs 190 0f ;;
        high_*) high $((0x${row#high_})) | set_name record.bbs ;;
        controls) printf 'A\001\t\n\033[1m"q"\\\177\037z\000rest' | set_name record.bbs ;;
        full_name) printf 'Abcdefghijklmnopqrstuvwxyz0123456789' | set_name record.bbs ;;
        leap_day) poke record.bbs 182 5d 60 ;;  # 29 February 2028
        bad_date) poke record.bbs 182 5d f0 ;;  # 29 February 2100, no leap day
        minutes) poke record.bbs 186 c4 ff ff ff && poke record.bbs 190 0a ;;
        demote_basis_none) poke record.bbs 190 04 && poke record.bbs 180 1b 00 ;;
        none_with_date) poke record.bbs 190 f1 ;;
        pattern) pattern 300 >record.bbs ;;
        esac
        keep_json record.bbs "$row"
    done

    # After an edit: the record as written; a failure prints no JSON.
    cp "$sample" record.bbs
    run --json record.bbs D2027-06-30 PL K+x
    expect_status 0 "--json after an edit"
    mkdir -p "$work/rows/after_edit"
    cp "$work/out" "$work/rows/after_edit/json"
    cp record.bbs "$work/rows/after_edit/record.bbs"
    run record.bbs && cp "$work/out" "$work/rows/after_edit/report"
    grep -q '"iso":"2027-06-30"' "$work/rows/after_edit/json" ||
        fail "--json after an edit: $(cat "$work/rows/after_edit/json")"
    python3 "$work/check_json.py" "$work"/rows/* >"$work/python.out" 2>&1 ||
        fail "the JSON of some rows: $(cat "$work/python.out")"
    # A failure keeps stdout for JSON: the error line goes to stderr, before
    # the reason.
    run --json missing.bbs KX
    expect_status 255 "--json of a missing file"
    expect_output "" "--json of a missing file"
    reason="No such file or directory"
    [ "$system" = Windows ] && reason=$(sed -n 2p "$work/err" | sed 's/^xpirset: missing.bbs: //')
    expect_err "Error opening lastuser file - <missing.bbs>
xpirset: missing.bbs: $reason" "--json of a missing file"

    # JSON that cannot be written after an edit fails the run, and says the
    # record was written.
    if [ "$system" != Windows ] && [ -w /dev/full ]; then
        cp "$sample" record.bbs && cp "$sample" expected && key_x_on expected
        "${tool[@]}" --json record.bbs KX >/dev/full 2>"$work/err" </dev/null
        status=$?
        expect_status 255 "--json after an edit into /dev/full"
        [ "$(cat "$work/err")" = "xpirset: standard output: No space left on device; the record was written" ] ||
            fail "--json after an edit into /dev/full: stderr [$(cat "$work/err")]"
        expect_bytes record.bbs expected "--json after an edit into /dev/full"
    fi
    ;;

json_edit)
    # --json on an edit, with every combination of -q, --dry-run and
    # --strict: the line printed is the JSON of the record the file then
    # holds, or for a dry run of the record the plain edit stores, and the
    # file holds what the plain edit stores, or its own bytes after a dry run
    # or a refusal. The edits: one with no warning, one with a warning that
    # --strict allows (a date passed), one that --strict refuses. Each
    # changes the record, so JSON of the record as read never passes.
    for edit in "M60" "M60 D1/1/2001" "Mabc"; do
        read -r -a options <<<"$edit"
        cp "$sample" stored.bbs
        "${tool[@]}" stored.bbs "${options[@]}" >/dev/null 2>&1 </dev/null ||
            fail "$edit: the plain edit fails"
        run --json stored.bbs && cp "$work/out" stored.json
        run --json "$sample" && cp "$work/out" read.json
        cmp -s stored.json read.json && fail "$edit: the edit changes nothing, so it shows nothing"
        refused=no
        [ "$edit" = Mabc ] && refused=yes
        for quiet in "" -q; do
            for dry in "" --dry-run; do
                for strict in "" --strict; do
                    # shellcheck disable=SC2206
                    flags=(--json $quiet $dry $strict)
                    what="${flags[*]} $edit"
                    cp "$sample" record.bbs
                    run "${flags[@]}" record.bbs "${options[@]}"
                    if [ -n "$strict" ] && [ "$refused" = yes ]; then
                        expect_status 2 "$what"
                        expect_output "" "$what"
                        expect_bytes record.bbs "$sample" "$what"
                        continue
                    fi
                    expect_status 0 "$what"
                    [ -n "$quiet" ] && expect_err "" "$what"
                    if [ -n "$dry" ]; then
                        expect_bytes record.bbs "$sample" "$what"
                    else
                        expect_bytes record.bbs stored.bbs "$what"
                    fi
                    # stored.json is what --json reads from those bytes.
                    expect_output "$(cat stored.json)" "$what"
                done
            done
        done
    done
    ;;

broken_pipe)
    # A reader that is gone before the tool writes: the tool lives to report
    # the failed write, says after an edit that the record was written, and
    # writes it once. env starts it with SIGPIPE at its default, whatever
    # this shell inherited, as a script or a terminal starts it.
    [ "$system" = Windows ] && skip "SIGPIPE is a Unix matter"
    env --default-signal=PIPE true 2>/dev/null || skip "env cannot set SIGPIPE to its default here"
    cp "$sample" edited
    run edited M5
    expect_status 0 "the edit without a broken pipe"
    # A FIFO opened for reading and writing lets the writer open without
    # waiting; closing that leaves the writer with no reader at all.
    rows=(
        "lastus01.bbs|sample|"
        "--json lastus01.bbs|sample|"
        "--help|sample|"
        "--dry-run lastus01.bbs M5|sample|"
        "--json lastus01.bbs M5|edited|; the record was written"
    )
    for row in "${rows[@]}"; do
        IFS='|' read -r words after suffix <<<"$row"
        read -ra args <<<"$words"
        cp "$sample" lastus01.bbs
        rm -f broken.pipe && mkfifo broken.pipe
        exec 7<>broken.pipe 8>broken.pipe 7<&-
        env --default-signal=PIPE "${tool[@]}" "${args[@]}" 2>err </dev/null >&8
        status=$?
        exec 8>&-
        expect_status 255 "[$words] into a broken pipe"
        [ "$(cat err)" = "xpirset: standard output: Broken pipe$suffix" ] ||
            fail "[$words] into a broken pipe: standard error is [$(cat err)]"
        [ "$after" = sample ] && after=$sample
        expect_bytes lastus01.bbs "$after" "[$words] into a broken pipe"
    done
    ;;

report_order)
    # A report reads, lets go of the file, then prints: no write to standard
    # output comes before the file is closed, so a paused terminal or a
    # reader that stops reading holds no edit off. On a terminal every line
    # is written as it is printed; into a pipe, all of it at the end.
    [ "$system" = Windows ] && skip "strace does not see into wine's file calls"
    [ "$emulated" = yes ] && skip "strace would trace the emulator, not the tool"
    command -v strace >/dev/null || skip "strace is not installed"
    strace -qq -o /dev/null true 2>/dev/null || skip "strace cannot trace here"
    cp "$sample" lastus01.bbs
    # LeakSanitizer cannot run under a tracer; a sanitized build runs here
    # without it.
    traced=(env "ASAN_OPTIONS=${ASAN_OPTIONS:-}:detect_leaks=0" strace -qq -o "$work/trace.txt"
        -e trace=open,openat,close,write "${tool[@]}")
    # "yes" when the trace has writes to standard output, all after the
    # close of the record file's descriptor.
    printed_after_close() {
        awk '
            /open(at)?\(.*"lastus01\.bbs", .*\) = [0-9]+$/ { fd = $NF }
            fd != "" && $0 ~ "^close\\(" fd "\\) " { closed = NR }
            /^write\(1, / { if (!first) first = NR }
            END { print (closed && first > closed) ? "yes" : "no" }' "$work/trace.txt"
    }
    outputs=(pipe)
    if command -v script >/dev/null && script -qec true /dev/null </dev/null >/dev/null 2>&1; then
        outputs+=(terminal)
    else
        echo "skipped: a report to a terminal: script(1) cannot make one here"
    fi
    for output in "${outputs[@]}"; do
        for words in "lastus01.bbs" "--json lastus01.bbs" "--dry-run lastus01.bbs KX"; do
            read -ra args <<<"$words"
            rm -f "$work/trace.txt"
            if [ "$output" = terminal ]; then
                script -qec "$(printf '%q ' "${traced[@]}" "${args[@]}")" /dev/null </dev/null >out 2>&1
            else
                "${traced[@]}" "${args[@]}" </dev/null 2>err | cat >out
            fi
            [ "$(printed_after_close)" = yes ] ||
                fail "[$words] to a $output: printed before the file was closed: $(cat "$work/trace.txt")"
        done
    done
    expect_bytes lastus01.bbs "$sample" "the reports"
    ;;

strict_close)
    # A --strict rejection writes nothing, so it ends with 2 and its line
    # even when closing the file then fails, here with EIO under strace:
    # only the calls on the record file (-P) fail.
    [ "$system" = Windows ] && skip "strace does not see into wine's file calls"
    [ "$emulated" = yes ] && skip "strace would trace the emulator, not the tool"
    command -v strace >/dev/null || skip "strace is not installed"
    strace -qq -o /dev/null true 2>/dev/null || skip "strace cannot trace here"
    cp "$sample" lastus01.bbs
    touch -d '2001-02-03 04:05:06' lastus01.bbs
    for dry in "" --dry-run; do
        what="a rejection $dry whose close fails"
        # shellcheck disable=SC2086
        ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0" \
            strace -qq -o trace.txt -P "$PWD/lastus01.bbs" -e trace=close -e inject=close:error=EIO \
            "${tool[@]}" --strict $dry lastus01.bbs M2147483647 </dev/null >out 2>err
        status=$?
        expect_status 2 "$what"
        [ ! -s out ] || fail "$what: standard output is [$(cat out)]"
        [ "$(wc -l <err)" -eq 2 ] && grep -q "^xpirset: 'M2147483647': " err &&
            [ "$(tail -n 1 err)" = "$try_help" ] || fail "$what: standard error is [$(cat err)]"
        grep -q '^close([0-9]*) .* = -1 EIO (Input/output error) (INJECTED)$' trace.txt ||
            fail "$what: no close of the file failed: $(cat trace.txt)"
        expect_bytes lastus01.bbs "$sample" "$what"
        [ "$(date -r lastus01.bbs +%Y)" = 2001 ] || fail "$what: the file was written"
    done
    ;;

lease)
    # A file server that lets a client hold the file takes a lease on it,
    # and gives it up when another open wants the file. An edit, a preview
    # and a report wait for that instead of failing at once, and give up
    # after the locks' ten seconds on a lease that is never given up.
    [ "$system" = Windows ] && skip "leases are Linux's"
    [ -n "${XPIRSET_LEASE_HOLDER:-}" ] || skip "no lease holder was given"
    lease_holder=("${tool[@]:0:${#tool[@]}-1}" "$XPIRSET_LEASE_HOLDER")
    hold_lease() {  # FILE read|write [keep]: returns once the lease is held
        rm -f lease.in lease.out
        mkfifo lease.in lease.out || return 1
        "${lease_holder[@]}" "$@" <lease.in >lease.out 2>lease.err &
        lease_pid=$!
        exec 5>lease.in 6<lease.out
        local line=""
        read -r line <&6
        [ "${line%$'\r'}" = leased ] && return 0
        exec 5>&- 6<&-
        wait "$lease_pid"
        [ $? -eq 77 ] && skip "no lease can be taken here: $(cat lease.err)"
        fail "the lease holder took no lease: [$line] $(cat lease.err)"
        return 1
    }
    # The holder ends once told to give the lease up, or, never told or told
    # to keep it, once its input ends.
    lease_given_up() {  # WHAT
        exec 5>&- 6<&-
        wait "$lease_pid" || fail "$1: the lease holder was never told: $(cat lease.err)"
    }
    cp "$sample" held.bbs && cp "$sample" expected && key_x_on expected
    if hold_lease held.bbs read; then
        run held.bbs KX 5>&- 6<&-
        expect_status 0 "edit of a file under a read lease"
        expect_bytes held.bbs expected "edit of a file under a read lease"
        lease_given_up "edit of a file under a read lease"
    fi
    cp "$sample" held.bbs
    run --dry-run held.bbs KX && cp "$work/out" preview
    if hold_lease held.bbs write; then
        run --dry-run held.bbs KX 5>&- 6<&-
        expect_status 0 "preview of a file under a write lease"
        expect_output "$(cat preview)" "preview of a file under a write lease"
        expect_bytes held.bbs "$sample" "preview of a file under a write lease"
        lease_given_up "preview of a file under a write lease"
    fi
    if hold_lease held.bbs write; then
        run held.bbs 5>&- 6<&-
        expect_status 0 "report of a file under a write lease"
        expect_output "$sample_report" "report of a file under a write lease"
        lease_given_up "report of a file under a write lease"
    fi
    # Kept until the report has given up, however slow this machine is
    # today; the system itself would wait far longer before taking it back.
    if hold_lease held.bbs write keep; then
        run held.bbs 5>&- 6<&-
        expect_error opening held.bbs "leased by another process; gave up after 10 s" \
            "report of a file under a lease that is kept"
        # Let go first: the lease would keep cmp's own open out too.
        lease_given_up "report of a file under a lease that is kept"
        expect_bytes held.bbs "$sample" "report of a file under a lease that is kept"
    fi
    ;;

lease_rename)
    # A report that waits out a lease never given up may see the name come
    # to mean something else meanwhile: a FIFO, which it would wait on for
    # a writer for ever, or a link to a device, whose bytes are no record.
    # Both are refused at its next try, well within the lease's ten seconds.
    # The holder says when the report's open has reached it, and only then
    # is the name changed, so the report is waiting by then on every run.
    [ "$system" = Windows ] && skip "leases are Linux's"
    [ -n "${XPIRSET_LEASE_HOLDER:-}" ] || skip "no lease holder was given"
    lease_holder=("${tool[@]:0:${#tool[@]}-1}" "$XPIRSET_LEASE_HOLDER")
    for put in fifo device; do
        what="report of a leased file that became a $put"
        cp "$sample" held.bbs
        rm -f lease.in lease.out
        mkfifo lease.in lease.out || exit 1
        "${lease_holder[@]}" held.bbs write keep <lease.in >lease.out 2>lease.err &
        lease_pid=$!
        exec 5>lease.in 6<lease.out
        line=""
        read -r line <&6
        if [ "${line%$'\r'}" != leased ]; then
            exec 5>&- 6<&-
            wait "$lease_pid"
            [ $? -eq 77 ] && skip "no lease can be taken here: $(cat lease.err)"
            fail "$what: the lease holder took no lease: [$line] $(cat lease.err)"
            continue
        fi
        # Bounded only so that a report that waits for ever fails here
        # rather than hanging the suite.
        timeout 60 "${tool[@]}" held.bbs >"$work/stdout" 2>"$work/stderr" </dev/null 5>&- 6<&- &
        report_pid=$!
        line=""
        read -r -t 60 line <&6
        [ "${line%$'\r'}" = told ] || fail "$what: the holder was never told: [$line]"
        if [ $put = fifo ]; then
            mkfifo new.bbs
        else
            ln -s /dev/zero new.bbs
        fi
        mv -fT new.bbs held.bbs
        wait "$report_pid"
        status=$?
        tr -d '\r' <"$work/stdout" >"$work/out"
        tr -d '\r' <"$work/stderr" >"$work/err"
        expect_error opening held.bbs "not a regular file" "$what"
        exec 5>&- 6<&-
        wait "$lease_pid" || fail "$what: the lease holder: $(cat lease.err)"
        if [ $put = fifo ]; then
            [ -p held.bbs ] || fail "$what: the FIFO is gone"
        else
            [ "$(readlink held.bbs)" = /dev/zero ] || fail "$what: the link is gone"
        fi
        rm -f held.bbs
    done
    ;;

slips)
    # Slips of the hand that used to change the record in silence. Each row
    # runs on a fresh copy of the sample, dated 2001, and checks the exit
    # status, stdout and stderr exactly, and the file afterwards: "kept"
    # (the same bytes, never written), "same" (the same bytes, written back)
    # or the file of the bytes expected. The sample holds 600 minutes beside
    # its date; with from=FILE set, a row starts from FILE instead.
    enoent="No such file or directory"
    # The sample, expiring on 31 December 2100 in place of 2027, so that no
    # row's date passes while the tests are in use.
    base=$work/base
    cp "$sample" "$base" && poke "$base" 182 9f f1
    base_report=${sample_report/12\/31\/127/12\/31\/200}
    row() {  # WHAT STATUS STDOUT STDERR AFTER -- ARGS...
        local what=$1 want_status=$2 want_out=$3 want_err=$4 after=$5
        shift 6
        cp "${from:-$base}" lastus01.bbs && cp "$base" ./-v.bbs
        touch -d '2001-02-03 04:05:06' lastus01.bbs
        run "$@"
        # Windows words the reason of a failed open its own way.
        [ "$system" = Windows ] && sed -i "s/^\(xpirset: \(''\|'no [^']*'\|no[^:]*\): \).*/\1$enoent/" "$work/err"
        expect_status "$want_status" "$what"
        expect_output "$want_out" "$what"
        expect_err "$want_err" "$what"
        case $after in
        kept | same)
            expect_bytes lastus01.bbs "${from:-$base}" "$what"
            if [ "$after" = kept ] && [ "$(date -r lastus01.bbs '+%F %T')" != "2001-02-03 04:05:06" ]; then
                fail "$what: the file was written"
            fi
            ;;
        *) expect_bytes lastus01.bbs "$after" "$what" ;;
        esac
    }
    warned() {  # ARG REASON EFFECT: the warning line
        echo "xpirset: warning: '$1': $2: $3; --strict refuses this"
    }
    # Level Disgrace, then the expiry cleared.
    cp "$base" ned_carol && poke ned_carol 140 00 00 && poke ned_carol 180 00 00 00 00 00 00 00 00 00 00 00
    # Demote to Disgrace on the minutes, 601 of them; 28 February 2027 stored.
    cp "$base" slips && poke slips 182 5c 5e && poke slips 186 59 02 00 00 06
    # The minutes wrapped to -2147483648.
    cp "$base" wrapped && poke wrapped 186 00 00 00 80 06
    # 600 minutes and 2147483647 more wrapped to -2147483049.
    cp "$base" wrapped_form && poke wrapped_form 186 57 02 00 80 06
    cp "$base" v_keyed && key_x_on v_keyed
    # The basis Minutes in place of Date; Axe in place of Demote; the level
    # Twit; demotion to Limited.
    cp "$base" on_minutes && poke on_minutes 190 06
    cp "$base" axed && poke axed 190 09
    cp "$base" twit && poke twit 140 fe ff
    cp "$base" limited && poke limited 180 01 00
    unknown="unknown option letter: the options are A C D K M N P"
    ned="level letter 'e' names no level"
    carol="C takes nothing after its letter"
    zero_year="a year with a leading zero: write 2027 (or 27)"
    not_minutes="not a count of minutes: write M and decimal digits"
    to_minutes="the basis went from Date to Minutes"
    never="the board does nothing at expiry"

    row "a dry run after the file name" 0 "${base_report/Disgrace/Twit}" "" kept -- \
        lastus01.bbs --dry-run PT
    row "the same, quiet" 0 "${base_report/Disgrace/Twit}" "" kept -- lastus01.bbs PT -n -q
    row "a dry run warns as the edit would" 0 "$base_report" \
        "$(warned PX "level letter 'X' names no level" "stored Disgrace")" kept -- -n lastus01.bbs PX
    row "a dry run that warns, quiet" 0 "$base_report" "" kept -- -n -q lastus01.bbs PX
    row "more file names" 0 "" "$(warned ned.bbs "$ned" "stored Disgrace")
$(warned carol.bbs "$carol" "cleared the expiry")" ned_carol -- lastus01.bbs ned.bbs carol.bbs
    row "more file names, quiet" 0 "" "" ned_carol -- --quiet lastus01.bbs ned.bbs carol.bbs
    row "more file names, strict" 2 "" "xpirset: 'ned.bbs': $ned
xpirset: 'carol.bbs': $carol
$try_help" kept -- lastus01.bbs ned.bbs carol.bbs --strict
    row "nonsense stored with a word" 0 "" "$(warned D+30x "not a date in the form m/d/y, yyyy-mm-dd or yyyy/mm/dd" "stored 2028-12-30")
$(warned D2027-2-30 "month 2 of 2027 has no day 30" "stored 2027-02-28")
$(warned M4294967297 "more than 2147483647 minutes; the count wraps past 2147483647" "added 1 minute, and $to_minutes")
$(warned PX "level letter 'X' names no level" "stored Disgrace")" slips -- \
        lastus01.bbs D+30x D2027-2-30 M4294967297 PX
    row "minutes past what the record holds" 0 "" "$(warned M48 "the minutes would come to 2147483648, past 2147483647" "added 48 minutes, and the count wrapped to -2147483648 minutes")" \
        wrapped -- lastus01.bbs M2147483000 M48
    row "a badly formed M that wraps says all it did" 0 "" "$(warned M2147483647x "$not_minutes" "added 2147483647 minutes, the count wrapped to -2147483049 minutes, and $to_minutes")" \
        wrapped_form -- lastus01.bbs M2147483647x
    # A warning names every field the option changed, its side effects too.
    row "a second file name read as M names the basis" 0 "" "$(warned mary.bbs "$not_minutes" "added 0 minutes, and $to_minutes")" \
        on_minutes -- lastus01.bbs mary.bbs
    minutes_report=${base_report/based on: Date/based on: Minutes}
    row "the same as a dry run shows the minutes" 0 "${minutes_report/date: 12\/31\/200/minutes: 600}" \
        "$(warned mary.bbs "$not_minutes" "added 0 minutes, and $to_minutes")" kept -- -n lastus01.bbs mary.bbs
    from=axed row "P on an axed user names the action" 0 "" "$(warned PX "level letter 'X' names no level" "stored Disgrace, and the action went from Axe to Demote")" \
        "$base" -- lastus01.bbs PX
    # A level the report names otherwise is told by both names.
    row "Twit, which the report calls Invalid" 0 "" "$(warned Ntwit "give the level as one letter" "stored Twit (code -2, which the report shows as Invalid)")" \
        twit -- lastus01.bbs Ntwit
    row "a count past 2147483647 loses the sign bit" 0 "" "$(warned M2147483648 "more than 2147483647 minutes; the count wraps past 2147483647" "added 0 minutes, and $to_minutes")" \
        on_minutes -- lastus01.bbs M2147483648
    # --strict names every option it refuses, the minutes' total among them,
    # so that one mending is enough.
    row "strict names the form and the total" 2 "" "xpirset: 'PX': level letter 'X' names no level
xpirset: 'M2147483647': the minutes would come to 2147484247, past 2147483647
$try_help" kept -- --strict lastus01.bbs PX M2147483647
    # ... and the record the line leaves: minutes with no action.
    row "strict names every option past the total" 2 "" "xpirset: 'M1': the minutes would come to 2147483648, past 2147483647
xpirset: 'M1': the minutes would come to 2147483649, past 2147483647
xpirset: 'lastus01.bbs': the basis is Minutes (-2147483647) but the action None: $never
$try_help" kept -- --strict lastus01.bbs C M2147483647 M1 M1
    row "the same, a dry run" 2 "" "xpirset: 'M1': the minutes would come to 2147483648, past 2147483647
xpirset: 'M1': the minutes would come to 2147483649, past 2147483647
xpirset: 'lastus01.bbs': the basis is Minutes (-2147483647) but the action None: $never
$try_help" kept -- --strict -n lastus01.bbs C M2147483647 M1 M1
    row "strict names every form when the file cannot be read" 2 "" "xpirset: 'PX': level letter 'X' names no level
xpirset: 'M1x': $not_minutes
$try_help" kept -- --strict nosuch.bbs PX M2147483647 M1x
    row "a flag after -- is an option" 0 "" "$(warned --strict "$unknown; flags are not read after '--'" ignored)" \
        limited -- lastus01.bbs PL -- --strict
    cp "$base" in_2079 && poke in_2079 182 9f c7
    row "a year with a leading zero" 0 "" "$(warned D12/31/0079 "a year with a leading zero: write 2079 (or 79)" "stored 2079-12-31")" in_2079 -- \
        lastus01.bbs D12/31/0079
    row "a year with a leading zero, strict" 2 "" "xpirset: 'D12/31/027': $zero_year
$try_help" kept -- --strict lastus01.bbs D12/31/027
    row "good options print nothing more" 0 "" "" same -- lastus01.bbs D12/31/2100 PD K+1

    # Lines of good options that leave an expiry that can never fire: said
    # of the file, after the options' own warnings, and refused by --strict.
    never_warned() {  # REASON: the warning about the record
        echo "xpirset: warning: 'lastus01.bbs': $1; --strict refuses this"
    }
    minutes_no_action="the basis is Minutes (1440) but the action None: $never"
    demote_no_basis="the action is Demote but the basis None: $never"
    # The expiry cleared; then 1440 minutes, or demotion to Limited.
    cp "$base" cleared && poke cleared 180 00 00 00 00 00 00 00 00 00 00 00
    cp cleared day_minutes && poke day_minutes 186 a0 05 && poke day_minutes 190 02
    cp cleared demote_limited && poke demote_limited 180 01 00 && poke demote_limited 190 04
    row "minutes with no action" 0 "" "$(never_warned "$minutes_no_action")" day_minutes -- \
        lastus01.bbs C M1440
    row "minutes with no action, strict" 2 "" "xpirset: 'lastus01.bbs': $minutes_no_action
$try_help" kept -- --strict lastus01.bbs C M1440
    row "an action with no basis" 0 "" "$(never_warned "$demote_no_basis")" demote_limited -- \
        lastus01.bbs C PL
    row "an action with no basis, strict" 2 "" "xpirset: 'lastus01.bbs': $demote_no_basis
$try_help" kept -- --strict -n lastus01.bbs C PL
    row "a C that clears the date before it" 0 "" "$(never_warned "'C' cleared what 'D12/31/2027' set before it")" \
        cleared -- lastus01.bbs D12/31/2027 C
    row "a C that clears the date before it, strict" 2 "" "xpirset: 'lastus01.bbs': 'C' cleared what 'D12/31/2027' set before it
$try_help" kept -- lastus01.bbs --strict D12/31/2027 C
    row "never-fire warnings, quiet" 0 "" "" demote_limited -- -q lastus01.bbs C PL
    row "never-fire warnings, quiet and strict" 2 "" "xpirset: 'lastus01.bbs': $demote_no_basis
$try_help" kept -- -q --strict lastus01.bbs C PL
    # Each C names what it cleared, the option's own warning first; the
    # argument is shown as it is in the option's warning.
    row "a C names each option it cleared" 0 "" "$(warned 'A?' "A takes nothing after its letter" "stored the action Axe")
$(warned carol.bbs "$carol" "cleared the expiry")
$(never_warned "'C' cleared what 'A?' set before it")
$(never_warned "'carol.bbs' cleared what 'PL' set before it")" cleared -- lastus01.bbs $'A\n' C PL carol.bbs
    # A date already past is said, but --strict lets it through.
    cp "$base" in_1990 && poke in_1990 182 21 14
    passed="xpirset: warning: 'lastus01.bbs': the date 1990-01-01 has passed: the expiry acts at the next logon"
    row "a date already past" 0 "" "$passed" in_1990 -- lastus01.bbs D1/1/1990
    row "a date already past, strict" 0 "" "$passed" in_1990 -- --strict lastus01.bbs D1/1/1990
    row "a date already past, quiet" 0 "" "" in_1990 -- -q lastus01.bbs D1/1/1990
    row "a date already past, with the expiry cleared after" 0 "" "$(never_warned "'C' cleared what 'D1/1/1990' set before it")" \
        cleared -- lastus01.bbs D1/1/1990 C
    # What was stored before is judged only by a line that sets the expiry.
    no_basis_report=${base_report/Disgrace/Limited}
    from=demote_limited row "a report of a record that can never fire" 0 \
        "${no_basis_report/%Expire based on:*/Expire based on: None}" "" kept -- lastus01.bbs
    from=demote_limited row "keys on a record that can never fire" 0 "" "" same -- lastus01.bbs K+1
    cp demote_limited axe_limited && poke axe_limited 190 08
    from=demote_limited row "an action on a record that can never fire" 0 "" \
        "$(never_warned "the action is Axe but the basis None: $never")" axe_limited -- lastus01.bbs A
    # Each form of a date stores that very day, and no form warns.
    cp "$base" june_15 && poke june_15 182 cf c6
    for date in D2079-06-15 D2079/6/15 D6/15/2079 D6/15/79 D06/15/179; do
        row "the date $date" 0 "" "" june_15 -- lastus01.bbs "$date"
    done
    row "a dash before an option letter" 2 "" "xpirset: unknown flag '-A'
$try_help" kept -- lastus01.bbs -A
    row "a flag the tool does not know, first" 2 "" "xpirset: unknown flag '-v'
$try_help" kept -- -v lastus01.bbs
    row "after --, the option -A is ignored" 0 "" "$(warned -A "$unknown; flags are not read after '--'" ignored)" same -- lastus01.bbs -- -A
    row "after --, an option with a slash is ignored" 0 "" "$(warned /A "$unknown" ignored)" same -- lastus01.bbs -- /A
    row "a file name after --" 0 "" "" kept -- -- -v.bbs KX
    expect_bytes ./-v.bbs v_keyed "a file name after --: -v.bbs"
    row "no file name" 255 "" "xpirset: no file name after the flags
$try_help" kept -- --json -n
    row "a failed open" 255 "Error opening lastuser file - <nosuch.bbs>" "xpirset: nosuch.bbs: $enoent" \
        kept -- nosuch.bbs
    # On the reason line, a name that is empty or holds a space is quoted.
    row "an empty file name" 255 "Error opening lastuser file - <>" "xpirset: '': $enoent" kept -- ""
    row "a file name with a space" 255 "Error opening lastuser file - <no such.bbs>" \
        "xpirset: 'no such.bbs': $enoent" kept -- "no such.bbs" KX
    row "no argument points to --help" 255 "$usage_text" "$try_help" kept --
    # Warnings speak of what was stored: a run that stored nothing has none.
    row "a failed edit warns of nothing" 255 "Error opening lastuser file - <nosuch.bbs>" \
        "xpirset: nosuch.bbs: $enoent" kept -- nosuch.bbs PX D+30
    row "a failed open, --json" 255 "" "Error opening lastuser file - <nosuch.bbs>
xpirset: nosuch.bbs: $enoent" kept -- --json nosuch.bbs
    row "a failed edit, --json after the file name" 255 "" "Error opening lastuser file - <nosuch.bbs>
xpirset: nosuch.bbs: $enoent" kept -- nosuch.bbs KX --json
    if [ "$system" != Windows ]; then
        # Control bytes show as '?', on both lines; bytes from 0x80 up stay.
        row "control bytes in a file name" 255 "Error opening lastuser file - <no?such?[2Jfile>" \
            "xpirset: no?such?[2Jfile: $enoent" kept -- $'no\nsuch\033[2Jfile'
        row "control bytes in a file name, --json" 255 "" "Error opening lastuser file - <no?such?[2Jfile>
xpirset: no?such?[2Jfile: $enoent" kept -- --json $'no\nsuch\033[2Jfile'
        row "a UTF-8 name with a DEL" 255 "Error opening lastuser file - <no?Ωmega.bbs>" \
            "xpirset: no?Ωmega.bbs: $enoent" kept -- $'no\177Ωmega.bbs'
        row "a code page byte" 255 $'Error opening lastuser file - <no\351.bbs>' \
            $'xpirset: no\351.bbs: '"$enoent" kept -- $'no\351.bbs'
    fi
    ;;

renew)
    # D+N against the real clock. The expected date is worked out here, in
    # the record's calendar (years of 365 days, no 29 February), from the
    # day that date(1) gives before and after each run: a run that straddles
    # midnight may have counted from either day, and then either is right.
    month_days=(31 28 31 30 31 30 31 31 30 31 30 31)
    day_of() {  # YYYY-MM-DD: the number of the first record date not before it
        local y=$((10#${1:0:4})) m=$((10#${1:5:2})) d=$((10#${1:8:2})) i n
        if [ "$y" -lt 1980 ]; then echo 0; return; fi
        if [ "$y" -gt 2107 ]; then echo 46720; return; fi
        n=$(((y - 1980) * 365))
        for ((i = 0; i < m - 1; i++)); do n=$((n + month_days[i])); done
        [ "$d" -gt "${month_days[m - 1]}" ] && d=$((month_days[m - 1] + 1))
        echo $((n + d - 1))
    }
    date_of() {  # DAY: its date, or the last the record holds
        local n=$1 y m=0
        [ "$n" -gt 46719 ] && n=46719
        y=$((n / 365 + 1980)) n=$((n % 365))
        while [ "$n" -ge "${month_days[m]}" ]; do n=$((n - month_days[m])) m=$((m + 1)); done
        printf '%04d-%02d-%02d\n' "$y" $((m + 1)) $((n + 1))
    }
    renewed() {  # STORED DAYS TODAY: what D+DAYS stores (STORED 1900-01-01 for none)
        local from to
        from=$(day_of "$1") to=$(day_of "$3")
        [ "$to" -gt "$from" ] && from=$to
        date_of $((from + $2))
    }
    with_date() {  # FILE YYYY-MM-DD: the date's two bytes at 182
        local bits=$((((10#${2:0:4} - 1980) << 9) | (10#${2:5:2} << 5) | 10#${2:8:2}))
        poke "$1" 182 "$(printf %02x $((bits & 255)))" "$(printf %02x $((bits >> 8)))"
    }
    # Runs an edit of lastus01.bbs, which must then hold base.bbs with the
    # date a renewal of DAYS from STORED gives, and print nothing.
    renews() {  # WHAT STORED DAYS -- ARGS...
        local what=$1 stored=$2 days=$3 before after want
        shift 4
        before=$(date +%F)
        run "$@"
        after=$(date +%F)
        expect_status 0 "$what"
        expect_output "" "$what"
        expect_err "" "$what"
        for today in "$before" "$after"; do
            want=$(renewed "$stored" "$days" "$today")
            cp base.bbs want.bbs && with_date want.bbs "$want"
            cmp -s lastus01.bbs want.bbs && return
        done
        expect_bytes lastus01.bbs want.bbs "$what: $days days on from $stored or $before"
    }
    # The sample's date, 2027-12-31, on basis Date, action Demote, 600 minutes.
    stored=2027-12-31 none=1900-01-01
    row() { cp "$sample" lastus01.bbs && cp "$sample" base.bbs; }

    row && renews "a date ahead" $stored 30 -- lastus01.bbs D+30
    row && renews "lower case, leading zeros" $stored 30 -- lastus01.bbs d+030
    row && renews "under --strict" $stored 30 -- --strict lastus01.bbs D+30
    row && renews "two on one line add up" $stored 60 -- lastus01.bbs D+30 D+30
    row && renews "from a date set before it" 2030-06-15 30 -- lastus01.bbs D2030-06-15 D+30
    row && renews "from a passed date set before it" 2020-01-01 0 -- lastus01.bbs D2020-01-01 D+0
    row && poke lastus01.bbs 182 21 2a && cp lastus01.bbs base.bbs
    renews "a stored date passed, 2001-01-01" 2001-01-01 30 -- lastus01.bbs D+30
    # Not the expiry, so not counted: minutes (605 now) are the basis when
    # D+1 comes, and C cleared the date. The action and minutes stay.
    # Its warning, that the date moved back, is checked in renew_back.
    row && poke base.bbs 186 5d 02
    renews "after M, from today" $none 1 -- -q lastus01.bbs M5 D+1
    # C clears the action too; A sets one, so the expiry can fire.
    row && poke base.bbs 190 09 && poke base.bbs 180 00 00 && poke base.bbs 186 00 00 00 00
    renews "after C, from today" $none 1 -- lastus01.bbs C A D+1
    row && poke lastus01.bbs 182 5e 5e && cp lastus01.bbs base.bbs
    renews "30 February stored, from today" $none 7 -- lastus01.bbs D+7

    # --dry-run and --json show the renewed date; a dry run keeps the file.
    # The date stored has passed, so the count is from today.
    for flags in "-n" "-n --json" "--json"; do
        row && poke lastus01.bbs 182 21 2a && cp lastus01.bbs base.bbs
        before=$(date +%F)
        # shellcheck disable=SC2086
        run $flags lastus01.bbs D+400
        after=$(date +%F)
        expect_status 0 "$flags D+400"
        want=$(renewed 2001-01-01 400 "$before") other=$(renewed 2001-01-01 400 "$after")
        case $flags in
        -n) shown() {  # the report, its last line the date as it prints dates
            printf '%s\nExpiration date: %s/%s/%d\n' "${sample_report%$'\n'*}" "${1:5:2}" \
                "${1:8:2}" $((10#${1:0:4} - 1900))
        } ;;
        *) shown() {  # the sample's JSON with the date in its place
            local date="\"year\":$((10#${1:0:4})),\"month\":$((10#${1:5:2})),\"day\":$((10#${1:8:2}))"
            "${tool[@]}" --json "$sample" | tr -d '\r' |
                sed "s/\"date\":{[^}]*}/\"date\":{$date,\"iso\":\"$1\"}/"
        } ;;
        esac
        if ! printf '%s\n' "$(shown "$want")" | cmp -s - "$work/out"; then
            printf '%s\n' "$(shown "$other")" | cmp -s - "$work/out" ||
                { fail "$flags D+400: output differs from $want"; diff <(shown "$want") "$work/out"; }
        fi
        if [ "$flags" = --json ]; then
            cp "$sample" want.bbs && with_date want.bbs "$(sed 's/.*"iso":"\([0-9-]*\)".*/\1/' "$work/out")"
            expect_bytes lastus01.bbs want.bbs "--json D+400: the date it gives is the one stored"
        else
            expect_bytes lastus01.bbs base.bbs "$flags D+400: a dry run"
        fi
    done

    # Past 2107-12-31: that date, with a warning; --strict refuses it. These
    # need no clock: the last date is past any count from 2107-12-01.
    past="days on is past 2107-12-31, the last date the record holds"
    row && with_date base.bbs 2107-12-31
    run lastus01.bbs D2107-12-01 D+30
    expect_status 0 "onto the last date"
    expect_err "" "onto the last date"
    expect_bytes lastus01.bbs base.bbs "onto the last date"
    for line in "D+31 31 D2107-12-01" "D+99999 99999" "d+0099999 99999"; do
        read -r arg days before <<<"$line"
        # shellcheck disable=SC2206
        args=($before "$arg")
        row && with_date base.bbs 2107-12-31
        run lastus01.bbs "${args[@]}"
        expect_status 0 "${args[*]}"
        expect_output "" "${args[*]}"
        expect_err "xpirset: warning: '$arg': $days $past: stored 2107-12-31; --strict refuses this" "${args[*]}"
        expect_bytes lastus01.bbs base.bbs "${args[*]}"
        for strict in "--strict" "--strict -n" "--strict --json"; do
            row
            # shellcheck disable=SC2086
            run $strict lastus01.bbs "${args[@]}"
            expect_status 2 "$strict ${args[*]}"
            expect_output "" "$strict ${args[*]}"
            expect_err "xpirset: '$arg': $days $past
$try_help" "$strict ${args[*]}"
            expect_bytes lastus01.bbs "$sample" "$strict ${args[*]}"
        done
    done
    # A refused form has --strict read the record all the same, so that its
    # refusal names the renewal past the last date too.
    row
    run --strict lastus01.bbs PX D+99999
    expect_status 2 "--strict PX D+99999"
    expect_output "" "--strict PX D+99999"
    expect_err "xpirset: 'PX': level letter 'X' names no level
xpirset: 'D+99999': 99999 $past
$try_help" "--strict PX D+99999"
    expect_bytes lastus01.bbs "$sample" "--strict PX D+99999"
    # The warning names every field the renewal changed: here the basis too.
    row && with_date base.bbs 2107-12-31 && poke base.bbs 186 5d 02
    run lastus01.bbs M5 D+99999
    expect_status 0 "M5 D+99999"
    expect_err "xpirset: warning: 'D+99999': 99999 $past: stored 2107-12-31, and the basis went from Minutes to Date; --strict refuses this" "M5 D+99999"
    expect_bytes lastus01.bbs base.bbs "M5 D+99999"
    # Anything else after D+ is a date, as it always was, with its warning.
    row && with_date base.bbs 2107-01-01
    run lastus01.bbs D+100000
    expect_status 0 "D+100000"
    expect_err "xpirset: warning: 'D+100000': not a date in the form m/d/y, yyyy-mm-dd or yyyy/mm/dd: stored 2107-01-01; --strict refuses this" "D+100000"
    expect_bytes lastus01.bbs base.bbs "D+100000"
    ;;

renew_recipe)
    # examples/renew.sh, the renewal a retry cannot apply twice, run with
    # this tool as the xpirset on its PATH. The record's date is far ahead,
    # so that every date here is worked out from it and none from today.
    [ "$system" = Windows ] && skip "the recipe is a POSIX shell script"
    command -v flock >/dev/null || skip "the recipe needs flock(1)"
    recipe=$(cd "$(dirname "$0")/../.." && pwd)/examples/renew.sh
    mkdir bin
    printf '#!/bin/sh\nexec %s "$@"\n' "$(printf '%q ' "${tool[@]}")" >bin/xpirset
    chmod +x bin/xpirset
    recipe() {  # ARGS...: runs the recipe; sets $status, its output in $work/out
        PATH=$work/bin:$PATH sh "$recipe" "$@" >"$work/out" 2>"$work/err" </dev/null
        status=$?
    }
    stored() {  # FILE: the ISO date the record holds
        "${tool[@]}" --json "$1" | sed -n 's/.*"iso":"\([0-9-]*\)".*/\1/p'
    }
    # Runs the recipe for PAYMENT, which must leave the date DATE and print
    # LINE; a run that changes nothing must leave the file's bytes as they
    # were.
    renews() {  # PAYMENT DATE LINE [same]
        cp member.bbs before.bbs
        recipe member.bbs "$1"
        expect_status 0 "payment $1"
        expect_output "$3" "payment $1"
        expect_err "" "payment $1"
        [ "$(stored member.bbs)" = "$2" ] || fail "payment $1: the record holds $(stored member.bbs), expected $2"
        [ "${4:-}" != same ] || expect_bytes member.bbs before.bbs "payment $1, again"
    }
    cp "$sample" member.bbs && "${tool[@]}" member.bbs D2100-12-31 || fail "cannot date the sample"

    renews p1 2101-01-30 "payment p1: renewed to 2101-01-30"
    [ "$(cat renewals/p1)" = 2101-01-30 ] || fail "p1: the date kept is [$(cat renewals/p1)]"
    # The retry: the date moved once.
    renews p1 2101-01-30 "payment p1: already renewed, to 2101-01-30; the record holds 2101-01-30" same
    # The next payment counts from there, and a late retry of the first
    # does not move the date back.
    renews p2 2101-03-01 "payment p2: renewed to 2101-03-01"
    renews p1 2101-03-01 "payment p1: already renewed, to 2101-01-30; the record holds 2101-03-01" same
    # A run that kept its date and stopped before storing it: the retry
    # stores the date kept, not a new count from the record.
    echo 2101-06-15 >renewals/p3
    renews p3 2101-06-15 "payment p3: renewed to 2101-06-15"
    # DAYS given.
    recipe member.bbs p4 7
    expect_status 0 "payment p4, 7 days"
    [ "$(stored member.bbs)" = 2101-06-22 ] || fail "p4: the record holds $(stored member.bbs), expected 2101-06-22"
    # A record whose basis is minutes holds no date that counts, even one
    # later than the date kept: the kept date is stored.
    "${tool[@]}" member.bbs D2102-01-01 M5 || fail "cannot put the sample on minutes"
    echo 2101-09-01 >renewals/p9
    renews p9 2101-09-01 "payment p9: renewed to 2101-09-01"
    # Payment ids that are also the names of the script's own files, its
    # lock and a date being kept: each payment keeps its own date all the
    # same, and its retry stores nothing new.
    renews lock 2101-10-01 "payment lock: renewed to 2101-10-01"
    renews lock 2101-10-01 "payment lock: already renewed, to 2101-10-01; the record holds 2101-10-01" same
    renews q.new 2101-10-31 "payment q.new: renewed to 2101-10-31"
    renews q 2101-11-30 "payment q: renewed to 2101-11-30"
    renews q.new 2101-11-30 "payment q.new: already renewed, to 2101-10-31; the record holds 2101-11-30" same

    # Refused and failed runs keep no date, so that the retry after the
    # mending works the date out afresh.
    cp "$sample" none.bbs && "${tool[@]}" none.bbs C || fail "cannot clear the sample"
    cp none.bbs none.before
    for row in "no action|2|none.bbs p5" "missing file|255|missing.bbs p6" \
        "payment id with a slash|2|member.bbs ../p7" "payment id of a dot file|2|member.bbs .p8" \
        "no payment id|2|member.bbs"; do
        IFS='|' read -r what want args <<<"$row"
        # shellcheck disable=SC2086
        recipe $args
        expect_status "$want" "$what"
        [ -s "$work/err" ] || fail "$what: nothing on standard error"
    done
    expect_bytes none.bbs none.before "no action"
    for payment in p5 p6 p7 .p8; do
        [ ! -e "renewals/$payment" ] || fail "$payment: a date was kept for a run that failed"
    done
    [ ! -e p7 ] || fail "../p7: kept outside the folder"
    ;;

batch)
    # The batch file in the Windows README, run by cmd as a sysop's batch
    # file would run it: a failure must reach IF ERRORLEVEL.
    [ "$system" = Windows ] || skip "batch files are Windows'"
    emulator=("${tool[@]:0:${#tool[@]}-1}")
    cp "${tool[${#tool[@]} - 1]}" xpirset.exe
    readme=$(dirname "$0")/../../packaging/windows/README.txt
    sed -n '/^  @ECHO OFF$/,/^  :DONE$/s/^  //p' "$readme" | sed 's/$/\r/' >RENEW.BAT
    grep -q '^IF ERRORLEVEL 255 ' RENEW.BAT || fail "no batch file with IF ERRORLEVEL in $readme"
    printf '%s\r\n' '@ECHO OFF' 'xpirset.exe %* >NUL 2>NUL' 'ECHO status %ERRORLEVEL%' \
        'IF ERRORLEVEL 1 ECHO caught' >STATUS.BAT
    batch() {  # FILE ARGS...: runs batch FILE under cmd; its output in $work/out
        "${emulator[@]}" cmd /c "$@" >"$work/stdout" 2>"$work/stderr" </dev/null
        tr -d '\r' <"$work/stdout" >"$work/out"
    }
    # What %ERRORLEVEL% shows, and whether IF ERRORLEVEL 1 sees it (each ';'
    # of the output expected is a line end).
    for row in "a report|status 0|try.bbs" "an edit|status 0|try.bbs M60" \
        "a missing file|status 255;caught|nosuch.bbs" "no argument|status 255;caught|" \
        "an unknown flag|status 2;caught|--bogus try.bbs" "a refusal|status 2;caught|--strict try.bbs PX"; do
        IFS='|' read -r what want args <<<"$row"
        want=${want//;/$'\n'}
        cp "$sample" try.bbs
        # shellcheck disable=SC2086
        batch STATUS.BAT $args
        expect_output "$want" "$what"
    done
    # RENEW.BAT's three ways out.
    cp "$sample" try.bbs
    batch RENEW.BAT try.bbs
    expect_output "renewed try.bbs" "RENEW.BAT on the sample"
    ! cmp -s try.bbs "$sample" || fail "RENEW.BAT on the sample left the record as it was"
    batch RENEW.BAT nosuch.bbs
    expect_output "Error opening lastuser file - <nosuch.bbs>
xpirset could not update nosuch.bbs" "RENEW.BAT on a missing file"
    cp "$sample" try.bbs && "${tool[@]}" try.bbs C >/dev/null 2>&1 && cp try.bbs cleared.bbs
    batch RENEW.BAT try.bbs
    expect_output "xpirset refused to renew try.bbs" "RENEW.BAT on a record with no expiry"
    expect_bytes try.bbs cleared.bbs "RENEW.BAT on a record with no expiry"
    ;;

no_clock)
    # A system clock that gives no date, from a shim loaded into the tool:
    # time() fails, or localtime_r() finds no date for the time. A renewal
    # cannot be counted then: the run fails with the reason, prints no
    # record and writes nothing. A line without a renewal needs no date, and
    # does all it does with a working clock. Windows and DOS ask a clock
    # that cannot fail.
    [ "$system" = Linux ] || skip "the shim that stops the clock is Linux's"
    [ -n "${XPIRSET_NO_CLOCK_SHIM:-}" ] || skip "no shim was given"
    # Under qemu the shim goes to the emulated program, not to qemu.
    preload=LD_PRELOAD=$XPIRSET_NO_CLOCK_SHIM
    [ "$emulated" = yes ] && preload=QEMU_SET_ENV=$preload
    saved_tool=("${tool[@]}")
    no_date="xpirset: the system clock gives no date for D+N to count from"
    # Lines without a renewal, as a working clock runs them.
    plain=("record.bbs" "record.bbs M60 KX" "-n record.bbs M60" "--json record.bbs PL"
           "--strict record.bbs D2030-06-15 A")
    for i in "${!plain[@]}"; do
        cp "$sample" record.bbs
        # shellcheck disable=SC2086
        run ${plain[i]}
        expect_status 0 "${plain[i]}, the clock working"
        cp "$work/out" "plain$i.out" && cp "$work/err" "plain$i.err" && cp record.bbs "plain$i.bbs"
        echo "$status" >"plain$i.status"
    done
    for fault in time localtime; do
        tool=(env "$preload" XPIRSET_NO_CLOCK=$fault "${saved_tool[@]}")
        for line in "record.bbs D+30" "record.bbs M60 D+1 A" "-n record.bbs D+30" \
            "--json record.bbs D+0" "--strict record.bbs D+30" "-q record.bbs d+030"; do
            what="$line, $fault failing"
            cp "$sample" record.bbs
            # shellcheck disable=SC2086
            run $line
            expect_status 255 "$what"
            grep -q "User's name\|{" "$work/out" && fail "$what: a record was printed"
            grep -Fxq "$no_date" "$work/err" || fail "$what: standard error is [$(cat "$work/err")]"
            expect_bytes record.bbs "$sample" "$what"
        done
        for i in "${!plain[@]}"; do
            what="${plain[i]}, $fault failing"
            cp "$sample" record.bbs
            # shellcheck disable=SC2086
            run ${plain[i]}
            expect_status "$(cat "plain$i.status")" "$what"
            expect_output "$(cat "plain$i.out")" "$what"
            expect_err "$(cat "plain$i.err")" "$what"
            expect_bytes record.bbs "plain$i.bbs" "$what"
        done
    done
    tool=("${saved_tool[@]}")
    ;;

renew_back)
    # Renewals whose outcome no clock changes. A stored 29 February counts as
    # 1 March, as today's does: a renewal counts on from it, and it has
    # passed once 1 March has. A renewal that counted from today and stored
    # a date before the one the record held says so, naming both, and
    # --strict lets it through. The dates held are far from any today.
    with_date() {  # FILE YYYY-MM-DD: the date's two bytes at 182
        local bits=$((((10#${2:0:4} - 1980) << 9) | (10#${2:5:2} << 5) | 10#${2:8:2}))
        poke "$1" 182 "$(printf %02x $((bits & 255)))" "$(printf %02x $((bits >> 8)))"
    }
    stored_iso() {  # FILE: the date the file holds, as JSON gives it
        "${tool[@]}" --json "$1" | tr -d '\r' | sed 's/.*"iso":"\([0-9-]*\)".*/\1/'
    }
    # The sample, Demote on a date, with DATE stored.
    dated() { cp "$sample" lastus01.bbs && with_date lastus01.bbs "$1" && cp lastus01.bbs want.bbs; }

    dated 2104-02-29 && with_date want.bbs 2104-03-31
    run lastus01.bbs D+30
    expect_status 0 "D+30 from 2104-02-29"
    expect_output "" "D+30 from 2104-02-29"
    expect_err "" "D+30 from 2104-02-29"
    expect_bytes lastus01.bbs want.bbs "D+30 from 2104-02-29"
    dated 2104-02-29
    run --json -n lastus01.bbs D+0
    expect_status 0 "--json -n D+0 from 2104-02-29"
    [[ $(cat "$work/out") == *'"iso":"2104-03-01"'* ]] || fail "D+0 from 2104-02-29: $(cat "$work/out")"
    expect_bytes lastus01.bbs want.bbs "--json -n D+0 from 2104-02-29"
    # The JSON keeps the stored date as it is, a day of a leap year.
    run --json lastus01.bbs
    [[ $(cat "$work/out") == *'"year":2104,"month":2,"day":29,"iso":"2104-02-29"'* ]] ||
        fail "the JSON of 2104-02-29: $(cat "$work/out")"

    for date in 2024-02-28 2024-02-29; do
        dated $date
        run -n lastus01.bbs A
        expect_status 0 "A on $date"
        expect_err "xpirset: warning: 'lastus01.bbs': the date $date has passed: the expiry acts at the next logon" "A on $date"
    done

    # Held 2100-12-31 with the basis Minutes, or moved to Minutes on the line.
    for line in "basis:--:D+30" "basis:--strict:D+30" "basis:--json:D+30" "line:--:M5 D+30" \
        "line:--strict:m0 d+030"; do
        IFS=: read -r held flag args <<<"$line"
        what="$flag $args, the basis Minutes by the $held"
        dated 2100-12-31
        [ "$held" = basis ] && poke lastus01.bbs 190 06
        # shellcheck disable=SC2086
        run $flag lastus01.bbs $args
        expect_status 0 "$what"
        now=$(stored_iso lastus01.bbs)
        [[ $now < 2100-12-31 ]] || fail "$what: stored [$now]"
        expect_err "xpirset: warning: 'lastus01.bbs': a renewal of 30 days stored $now, before the 2100-12-31 the record held: the basis was Minutes, so it counted from today" "$what"
    done
    dated 2100-12-31 && poke lastus01.bbs 190 06
    run -q lastus01.bbs D+30
    expect_status 0 "-q D+30, the basis Minutes"
    expect_err "" "-q D+30, the basis Minutes"
    ;;

warnings)
    # Warnings change nothing but standard error, and say all that was done.
    # Random option lists, drawn from the ways options are written right and
    # wrong, run four times on copies of one record: as they are, with
    # --quiet, as a quiet dry run, and with --strict as a dry run.
    # - The first two store the same bytes, print the same stdout and end
    #   with the same status as the quiet dry run, and the quiet runs print
    #   nothing on stderr. The dry runs write nothing.
    # - --strict refuses exactly the arguments the first run warns about,
    #   each once, in order, with the same reason.
    # - After the options' warnings come those about the record the line
    #   leaves, which quote the file, each in the words of its kind:
    #   --strict refuses exactly those that say so (an expiry that can never
    #   fire), in order, with the same words, and not a date already past.
    # - On every fourth list, every field of the record that differs before
    #   and after the first run is named in one of its warnings, or could
    #   have been changed by an option that --strict accepts. The unit tests
    #   RandomLines.* judge that of these lists and many more through the
    #   options' own functions; here it shows that the tool prints what they
    #   found.
    # The output is read with the shell's own means, so that a list costs
    # its runs of the tool and two other processes.
    # XPIRSET_LISTS sets how many lists are drawn.
    lists=${XPIRSET_LISTS:-120}
    [ "$emulated" = yes ] && lists=${XPIRSET_LISTS:-30}
    words=(A a C Axe carol.bbs ned.bbs mary.bbs NS N Ne Ntwit Pt PX P Psysop D12/31/2027
        D2027-12-31 D6/30/95 D12/31/0027 D12/31/027 D+30x D+99999 D2027-2-30 D2/29/2028 D12/31 D M60 m+30
        M-1 M5x M4294967297 M2147483648 M2147483647 M1 K+x-2 Kabc KZ K+ K "" X - /A "M 45"
        "D 5/10/95")
    warning="xpirset: warning: "
    # Runs the tool; sets $status, and $out and $err to its output and its
    # standard error, line ends made Unix. A run that succeeds may leave
    # warnings on standard error, and nothing else.
    quick_run() {  # ARGS...
        launch "$work/stdout" "$work/stderr" "$@"
        IFS= read -r -d '' out <"$work/stdout"
        IFS= read -r -d '' err <"$work/stderr"
        out=${out//$'\r'/} err=${err//$'\r'/}
        [ "$status" -eq 0 ] && ! only_warnings "$err" &&
            fail "standard error holds more than warnings for [$*]: ${err:0:200}"
    }
    # The lines of TEXT, into $lines: none for no text.
    split_lines() {  # TEXT
        lines=()
        [ -z "$1" ] || mapfile -t lines <<<"${1%$'\n'}"
    }
    only_warnings() {  # TEXT
        local line
        split_lines "$1"
        for line in "${lines[@]}"; do
            [[ $line == "$warning"* ]] || return 1
        done
    }
    # The fields as the JSON report gives them, "name=value " each.
    fields() {  # JSON
        local json=$1 text=""
        [[ $json =~ \"priv_level\":\{\"code\":(-?[0-9]+) ]] && text+="level=${BASH_REMATCH[1]} "
        [[ $json =~ \"keys\":\"([^\"]*)\" ]] && text+="keys=${BASH_REMATCH[1]} "
        [[ $json =~ \"action\":\{\"code\":([0-9]+) ]] && text+="action=${BASH_REMATCH[1]} "
        [[ $json =~ \"basis\":\{\"code\":([0-9]+) ]] && text+="basis=${BASH_REMATCH[1]} "
        [[ $json =~ \"demote_to\":\{\"code\":(-?[0-9]+) ]] && text+="demotion=${BASH_REMATCH[1]} "
        [[ $json =~ \"date\":\{\"year\":([0-9]+),\"month\":([0-9]+),\"day\":([0-9]+) ]] &&
            text+="date=${BASH_REMATCH[1]}-${BASH_REMATCH[2]}-${BASH_REMATCH[3]} "
        [[ $json =~ \"minutes\":(-?[0-9]+) ]] && text+="minutes=${BASH_REMATCH[1]} "
        fields_read=$text
    }
    # Adds to $reachable the fields an option may change, by its letter.
    reach() {  # ARG
        case ${1:0:1} in
        A | a) reachable+="action " ;;
        C | c) reachable+="action basis date minutes demotion " ;;
        D | d) reachable+="basis date " ;;
        K | k) reachable+="keys " ;;
        M | m) reachable+="basis minutes " ;;
        N | n) reachable+="level " ;;
        P | p) reachable+="action demotion " ;;
        esac
    }
    # Adds to $told the fields a warning's words name: what the option says
    # it did, and what else it changed.
    named() {  # ARG EFFECT
        local arg=$1 effect=$2
        case $effect in *"cleared the expiry"*) told+="action basis date minutes demotion " ;; esac
        case $effect in *"stored the action "* | *"the action went from "*) told+="action " ;; esac
        case $effect in *"the basis went from "*) told+="basis " ;; esac
        [[ $effect =~ stored\ [0-9]{4}- || $effect == *"the date went from "* ]] && told+="date "
        case $effect in *"added "*" minute"* | *"the minutes went from "*) told+="minutes " ;; esac
        case $effect in *"turned on "* | *"turned off "* | *"changed no key"* | *"the keys went from "*) told+="keys " ;; esac
        case ${arg:0:1}:$effect in [Nn]:stored\ * | *"the level went from "*) told+="level " ;; esac
        case ${arg:0:1}:$effect in [Pp]:stored\ * | *"the level to demote to went from "*) told+="demotion " ;; esac
    }
    # The kind of a warning about the record, from its words.
    record_kind() {  # LINE
        case $1 in
        *"' cleared what '"*) kind=cleared ;;
        *"but the basis None: "*) kind=no_basis ;;
        *"but the action None: "*) kind=no_action ;;
        *" has passed: the expiry acts at the next logon") kind=passed ;;
        *"': a renewal of "*" the record held: "*) kind=moved_back ;;
        *) kind=unknown ;;
        esac
    }
    # The six records a list may start from: the sample, or every byte value
    # in turn and a tail; every third one axed, so that P's change of the
    # action shows. List n starts from record n % 6. The dry runs are given
    # these files themselves; pristine copies show they wrote nothing.
    declare -a start_fields=()
    pattern 300 >pattern.bbs
    for ((i = 0; i < 6; i++)); do
        if [ $((i % 2)) -eq 0 ]; then head -c 240 "$sample" >"start$i.bbs"; else cp pattern.bbs "start$i.bbs"; fi
        [ $((i % 3)) -eq 0 ] &&
            poke "start$i.bbs" 190 "$(printf '%02x' $((($(byte_at "start$i.bbs" 190) & 0xF3) | 0x08)))"
        cp "start$i.bbs" "pristine$i"
        quick_run --json "start$i.bbs"
        fields "$out"
        start_fields[i]=$fields_read
    done
    declare -A kind_lists=() kind_refused=()
    RANDOM=24
    warned_lists=0 warned_args=0 judged_lists=0 changed_lists=0 changed_fields=0 by_warning=0 by_accepted=0
    for ((n = 0; n < lists; n++)); do
        args=()
        for ((k = RANDOM % 5 + 1; k > 0; k--)); do
            args+=("${words[RANDOM % ${#words[@]}]}")
        done
        what="[${args[*]}]"
        start=start$((n % 6)).bbs
        tee loud.bbs quiet.bbs <"$start" >/dev/null
        quick_run loud.bbs "${args[@]}"
        loud_status=$status loud_out=$out loud_err=$err
        quick_run -q quiet.bbs "${args[@]}"
        [ "$status" -eq "$loud_status" ] || fail "$what: status $loud_status, with --quiet $status"
        [ "$out" = "$loud_out" ] || fail "$what: --quiet changed stdout"
        [ -z "$err" ] || fail "$what: --quiet printed [$err]"
        expect_bytes loud.bbs quiet.bbs "$what: with and without --quiet"
        quick_run -n -q "$start" "${args[@]}"
        [ "$status" -eq "$loud_status" ] || fail "$what: status $loud_status, as a quiet dry run $status"
        [ -z "$err" ] || fail "$what: a quiet dry run printed [$err]"
        only_warnings "$loud_err" || fail "$what: stderr holds more than warnings: $loud_err"

        # --strict names exactly what the plain run warned of, each once:
        # the options first, then the record.
        quick_run --strict -n "$start" "${args[@]}"
        strict_status=$status
        loud_options=() loud_record=() warned=() warned_record=() refused=() refused_record=()
        split_lines "$loud_err"
        for line in "${lines[@]}"; do
            if [[ $line == "${warning}'loud.bbs': "* ]]; then
                loud_record+=("${line#"${warning}'loud.bbs': "}")
            else
                loud_options+=("$line")
                line=${line#"${warning}'"}
                [[ $line =~ ^(.*):\ [^:]*\;\ --strict\ refuses\ this$ ]] && line=${BASH_REMATCH[1]}
                warned+=("$line")
            fi
        done
        split_lines "$err"
        for line in "${lines[@]}"; do
            if [[ $line == "xpirset: '$start': "* ]]; then
                refused_record+=("${line#"xpirset: '$start': "}")
            elif [[ $line == "xpirset: '"* ]]; then
                refused+=("${line#"xpirset: '"}")
            fi
        done
        [ "$(printf '%s\n' "${warned[@]}")" = "$(printf '%s\n' "${refused[@]}")" ] ||
            fail "$what: warned of [$(printf '%s\n' "${warned[@]}")], --strict refuses [$(printf '%s\n' "${refused[@]}")]"
        kinds=" " refused_kinds=" "
        for line in "${loud_record[@]}"; do
            record_kind "$line"
            [ "$kind" = unknown ] && fail "$what: a warning about the record of no kind: $line"
            kinds+="$kind "
            if [[ $line == *"; --strict refuses this" ]]; then
                warned_record+=("${line%"; --strict refuses this"}")
            elif [[ $line != *" has passed: the expiry acts at the next logon" ]]; then
                fail "$what: a warning about the record that --strict lets pass is no date past: $line"
            fi
        done
        [ "$(printf '%s\n' "${warned_record[@]}")" = "$(printf '%s\n' "${refused_record[@]}")" ] ||
            fail "$what: warned of the record [$(printf '%s\n' "${warned_record[@]}")], --strict refuses [$(printf '%s\n' "${refused_record[@]}")]"
        for line in "${refused_record[@]}"; do
            record_kind "$line"
            refused_kinds+="$kind "
        done
        for kind in cleared no_basis no_action passed; do
            [[ $kinds == *" $kind "* ]] || continue
            kind_lists[$kind]=$((${kind_lists[$kind]:-0} + 1))
            [[ $refused_kinds == *" $kind "* ]] && kind_refused[$kind]=$((${kind_refused[$kind]:-0} + 1))
        done
        if [ $((${#refused[@]} + ${#refused_record[@]})) -gt 0 ]; then
            [ "$strict_status" -eq 2 ] || fail "$what: --strict refused with status $strict_status"
            warned_lists=$((warned_lists + 1))
            warned_args=$((warned_args + ${#warned[@]}))
        else
            [ "$strict_status" -eq 0 ] || fail "$what: --strict accepted with status $strict_status"
        fi

        # Every field changed is told, or is an accepted option's to change.
        [ $((n % 4)) -eq 0 ] || continue
        judged_lists=$((judged_lists + 1))
        quick_run --json loud.bbs
        fields "$out"
        told=" "
        for line in "${loud_options[@]}"; do
            arg=${line#"${warning}'"}
            arg=${arg%%\': *}
            effect=${line%; --strict refuses this}
            effect=${effect##*: }
            named "$arg" "$effect"
        done
        # The warnings come in the order of the arguments, one for each
        # argument warned of: any other argument is one --strict accepts.
        reachable=" " next=0
        for arg in "${args[@]}"; do
            if [ "$next" -lt "${#warned[@]}" ] && [[ ${warned[next]} == "$arg': "* ]]; then
                next=$((next + 1))
            else
                reach "$arg"
            fi
        done
        changed=0
        for field in ${fields_read}; do
            [[ " ${start_fields[n % 6]}" == *" $field "* ]] && continue
            field=${field%%=*}
            changed=1 changed_fields=$((changed_fields + 1))
            if [[ $told == *" $field "* ]]; then
                by_warning=$((by_warning + 1))
            elif [[ $reachable == *" $field "* ]]; then
                by_accepted=$((by_accepted + 1))
            else
                fail "$what: $field changed, and no warning names it: $loud_err"
            fi
        done
        changed_lists=$((changed_lists + changed))
    done
    for ((i = 0; i < 6; i++)); do
        expect_bytes "start$i.bbs" "pristine$i" "the dry runs on start$i.bbs"
    done
    echo "$lists random option lists run with and without warnings"
    echo "refusals: $warned_lists lists with warnings, $warned_args arguments warned of and refused alike"
    echo "fields: of $judged_lists lists, $changed_lists changed $changed_fields fields; $by_warning named in a warning, $by_accepted left to accepted options"
    for kind in cleared no_basis no_action passed; do
        echo "record warnings, $kind: in ${kind_lists[$kind]:-0} lists, refused by --strict in ${kind_refused[$kind]:-0}"
    done
    ;;

strict_dry_run)
    # --strict judges the line and shows it, applying each option once: a
    # dry run under --strict shows what a dry run alone shows, and what the
    # edit stores.
    lines=("M60" "D+30" "K+x" "NS" "PL A D12/31/2030" "C A M5 M5" "D+30 D+30 A")
    for words in "${lines[@]}"; do
        read -ra args <<<"$words"
        for json in "" --json; do
            cp "$sample" lastus01.bbs
            run $json -n lastus01.bbs "${args[@]}"
            expect_status 0 "[$json -n $words]"
            cp "$work/out" "$work/plain"
            run --strict $json -n lastus01.bbs "${args[@]}"
            expect_status 0 "[--strict $json -n $words]"
            cmp -s "$work/out" "$work/plain" ||
                fail "[--strict $json -n $words] shows another record than [$json -n $words]" \
                    "$(diff "$work/plain" "$work/out" | head -6)"
            expect_bytes lastus01.bbs "$sample" "[--strict $json -n $words]"
            run --strict lastus01.bbs "${args[@]}"
            expect_status 0 "[--strict $words]"
            run $json lastus01.bbs
            cmp -s "$work/out" "$work/plain" ||
                fail "[--strict $json -n $words] shows another record than the edit stores"
        done
    done
    cp "$sample" lastus01.bbs
    run --strict -n lastus01.bbs M60
    [ "$(tail -1 "$work/out")" = "Expiration minutes: 660" ] ||
        fail "[--strict -n M60] on 600 minutes shows [$(tail -1 "$work/out")]"
    ;;

failure_lets_go)
    # A failed edit lets go of the file before it says so: held up in its
    # output, by a full pipe on its standard error, it keeps no other edit
    # out. A file-size limit makes the edit fail at its write, with the
    # file open and locked. The kernel tells the test when that edit closes
    # the record; only then does the second edit start, and the first is
    # still held up in its output once the second is done. An edit that
    # spoke before it let go would never close the record, and the test
    # would wait until CTest's timeout failed it: how long the edit takes
    # decides nothing.
    [ "$system" = Windows ] && skip "there is no file-size limit on Windows"
    command -v prlimit >/dev/null || skip "prlimit is not installed"
    command -v dd >/dev/null || skip "dd is not installed"
    command -v python3 >/dev/null || skip "python3 is not installed to watch the record"
    events=$(cd "$(dirname "$0")" && pwd)/file_events.py
    cp "$sample" lastus01.bbs
    python3 "$events" --probe lastus01.bbs || skip "the kernel tells no file events here"
    rm -f full.pipe && mkfifo full.pipe || skip "mkfifo failed here"
    # Open for reading and writing, so no open of it waits; filled until a
    # write would block.
    exec 7<>full.pipe
    dd if=/dev/zero of=full.pipe bs=4096 count=4096 oflag=nonblock 2>/dev/null 7>&-
    exec 9< <(python3 "$events" lastus01.bbs close_write close_nowrite 7>&-)
    read -r watching <&9
    [ "$watching" = ready ] || fail "the watch on the record did not start"
    # Its standard output too, which the size limit would fail as a file;
    # buffered, it leaves at the exit, after standard error's line.
    prlimit --fsize=0 "${tool[@]}" lastus01.bbs M5 >full.pipe 2>&1 </dev/null 7>&- 9<&- &
    failing=$!
    read -r closed <&9
    exec 9<&-
    if [ -z "$closed" ]; then
        kill "$failing" 2>/dev/null
        exec 7>&-
        wait "$failing" 2>/dev/null
        fail "the watch on the record ended before the failing edit closed it"
    else
        run lastus01.bbs KX
        expect_status 0 "an edit beside a failed one held up in its standard error"
        expect_err "" "an edit beside a failed one held up in its standard error"
        # Its output cannot leave the full pipe, so it cannot have ended.
        kill -0 "$failing" 2>/dev/null ||
            fail "the failed edit was not held up in its standard error"
        # Drained: the failed edit says what it always said, and ends. The
        # drain's own read end is opened before the test's is closed, so the
        # pipe never lacks a reader.
        exec 8<full.pipe
        cat <&8 >drained 7>&- 8<&- &
        drainer=$!
        exec 7>&- 8<&-
        wait "$failing"
        status=$?
        wait "$drainer"
        expect_status 255 "the failed edit"
        [ "$(tr -d '\0\r' <drained)" = "xpirset: lastus01.bbs: File too large; the old record was put back
Error writing lastuser file - <lastus01.bbs>" ] ||
            fail "the failed edit said [$(tr -d '\0\r' <drained | tr '\n' '|')]"
        run lastus01.bbs
        [[ $(cat "$work/out") == *"Current Keys: 12ACX"* ]] ||
            fail "the second edit did not store its key: $(grep Keys "$work/out")"
    fi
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
