#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The bash completion, driven the way bash drives it: for each partial
# command line of a table, COMP_WORDS and COMP_CWORD are set, the completion
# function runs, and its COMPREPLY must be the expected list. Then every
# level letter it offers is given to the tool, whose report must name the
# same level, and every other letter must name none.
#
#   completion_test.sh COMPLETION SAMPLE TOOL...
#
# Exits 77 (skipped) where bash-completion is not installed.
set -u
completion=$(realpath "$1") sample=$(realpath "$2")
shift 2
tool=("$@")

bash_completion=${XPIRSET_BASH_COMPLETION:-/usr/share/bash-completion/bash_completion}
if [ ! -f "$bash_completion" ]; then
    echo "skipped: bash-completion is not installed ($bash_completion is missing)"
    exit 77
fi
# bash-completion sets extglob and the helpers the function uses.
# shellcheck source=/dev/null
source "$bash_completion" || { echo "FAIL: cannot source $bash_completion"; exit 1; }
# shellcheck source=/dev/null
source "$completion" || { echo "FAIL: cannot source $completion"; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
mkdir sub
touch lastus01.bbs lastus02.BBS log.txt notes.txt ./-dash sub/lastus09.bbs sub/other

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# The line up to the cursor (the last word is the one completed; a line
# ending in a space completes an empty word) and COMPREPLY, entries joined
# by '|'.
described_options='A    axe the user on expiry|C    clear the expiry settings|D    expire on a date: Dm/d/y, Dyyyy-mm-dd or Dyyyy/mm/dd|K    turn keys on or off: K+abc-def|M    add minutes to the expiry: M60|N    set the user'"'"'s level: N and a level letter|P    demote to a level on expiry: P and a level letter'
levels_after() {  # LETTER: the described level entries after LETTER
    local entry out=()
    for entry in A:AsstSysop C:Clerk D:Disgrace F:Favored H:Hidden L:Limited \
        N:Normal P:Privil S:Sysop T:Twit W:Worthy; do
        out+=("$(printf '%-4s %s' "$1${entry%%:*}" "${entry#*:}")")
    done
    local IFS='|'
    echo "${out[*]}"
}
cases=(
    # The file name: last-user files first, then the rest.
    "xpirset |lastus01.bbs|lastus02.BBS|-dash|log.txt|notes.txt|sub"
    "xpirset l|lastus01.bbs|lastus02.BBS|log.txt"
    "xpirset n|notes.txt"
    "xpirset sub/|sub/lastus09.bbs|sub/other"
    "xpirset --json |lastus01.bbs|lastus02.BBS|-dash|log.txt|notes.txt|sub"
    # Flags, before and after the file name, until "--".
    "xpirset -|--dry-run|-n|--json|--strict|--quiet|-q|--help|-h|--version|--"
    "xpirset --d|--dry-run"
    "xpirset -q|-q"
    "xpirset lastus01.bbs --j|--json"
    "xpirset lastus01.bbs M5 --s|--strict"
    "xpirset -- -|-dash"
    "xpirset -- lastus01.bbs -"
    "xpirset -n -- lastus01.bbs --"
    # Options after the file name, each with its meaning.
    "xpirset lastus01.bbs |$described_options"
    "xpirset --json lastus01.bbs A |$described_options"
    "xpirset -- -dash |$described_options"
    "xpirset lastus01.bbs A|A"
    "xpirset lastus01.bbs c|C"
    "xpirset lastus01.bbs D|D"
    "xpirset lastus01.bbs D2030-01-31"
    "xpirset lastus01.bbs X"
    # Levels after N and P, in either case.
    "xpirset lastus01.bbs N|$(levels_after N)"
    "xpirset lastus01.bbs p|$(levels_after P)"
    "xpirset lastus01.bbs Ps|PS"
    "xpirset lastus01.bbs nw|NW"
    "xpirset lastus01.bbs NE"
    "xpirset lastus01.bbs NSx"
)
for row in "${cases[@]}"; do
    line=${row%%|*}
    expected=${row#"$line"}
    expected=${expected#|}
    read -r -a COMP_WORDS <<<"$line"
    [[ $line == *' ' ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE=$line
    COMP_POINT=${#line}
    COMPREPLY=()
    _xpirset xpirset "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}" 2>/dev/null
    got=$(IFS='|'; echo "${COMPREPLY[*]}")
    [ "$got" = "$expected" ] || fail "'$line': got '$got', expected '$expected'"
done
echo "completion table: ${#cases[@]} command lines"

# The levels offered are the tool's: P with a letter demotes to the level
# the report then names; a letter that names no level stores Disgrace.
declare -A offered=()
for entry in "${_xpirset_levels[@]}"; do offered[${entry%%:*}]=${entry#*:}; done
for letter in {A..Z}; do
    cp "$sample" record.bbs
    chmod u+w record.bbs
    "${tool[@]}" record.bbs "P$letter" >/dev/null 2>&1 || { fail "P$letter: exit status $?"; continue; }
    name=$("${tool[@]}" record.bbs 2>/dev/null | tr -d '\r' | sed -n 's/^To priv level: //p')
    expected=${offered[$letter]:-Disgrace}
    [ "$name" = "$expected" ] || fail "P$letter: the tool names '$name', the completion '$expected'"
done
echo "level letters: ${#offered[@]} offered, each as the tool names it"

# The flags offered are the tool's: each is taken before the file name, and
# every flag the reference card lists is offered.
COMP_WORDS=(xpirset -) COMP_CWORD=1 COMP_LINE="xpirset -" COMP_POINT=9 COMPREPLY=()
_xpirset xpirset - xpirset 2>/dev/null
flags=("${COMPREPLY[@]}")
for flag in "${flags[@]}"; do
    [ "$flag" = -- ] && continue
    cp "$sample" record.bbs
    "${tool[@]}" "$flag" record.bbs >/dev/null 2>&1 || fail "$flag: the tool exits with $?"
done
"${tool[@]}" --help 2>/dev/null | tr -d '\r' | grep -oE '^ +(-[a-z], )?--?[a-z-]*' |
    tr -d ' ' | tr ',' '\n' >listed
while read -r flag; do
    [[ " ${flags[*]} " == *" $flag "* ]] || fail "--help lists $flag, the completion does not offer it"
done <listed
[ -s listed ] || fail "no flag read from --help"
echo "flags: ${#flags[@]} offered, each taken by the tool"

[ "$failures" -eq 0 ] || { echo "$failures failed"; exit 1; }
echo "completion: all passed"
