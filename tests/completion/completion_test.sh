#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A shell's completion, driven the way the shell drives it, over one table
# of partial command lines: for each, what the completion offers must be the
# expected list, in the order the user sees it, and for a second table the
# line that one Tab leaves must be the expected one. Then the level letters
# it offers after P must be the ones --help lists, each with --help's name
# for it, and each given to the tool must make its report name that level;
# the flags it offers must be the ones --help lists, each taken by the tool.
#
#   completion_test.sh bash|zsh COMPLETION SAMPLE TOOL...
#
# bash: COMP_WORDS and COMP_CWORD are set and the function is called, with
# bash-completion loaded; what readline then shows and puts in follows from
# COMPREPLY and the options the function gave compopt. zsh: an interactive zsh on a pseudo-terminal is
# given each line and Tab (zsh_complete.zsh beside this script).
# Exits 77 (skipped) where the shell or bash-completion is not installed.
set -u
shell=$1 completion=$(realpath "$2") sample=$(realpath "$3")
shift 3
tool=("$@")
here=$(cd "$(dirname "$0")" && pwd)

case $shell in
bash)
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
    ;;
zsh)
    if ! command -v zsh >/dev/null 2>&1; then
        echo "skipped: zsh is not installed"
        exit 77
    fi
    ;;
*)
    echo "usage: completion_test.sh bash|zsh COMPLETION SAMPLE TOOL..."
    exit 2
    ;;
esac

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

# compopt works only while bash itself runs a completion: here it keeps the
# options the completion asks readline for.
declare -A asked=()
compopt() {
    local turn=on arg
    for arg; do
        case $arg in
        -o) turn=on ;;
        +o) turn=off ;;
        *) if [ $turn = on ]; then asked[$arg]=1; else unset "asked[$arg]"; fi ;;
        esac
    done
}

# bash: what the user sees after Tab on LINE, as zsh_complete.zsh gives it:
# the list in the order readline shows it, sorted unless the completion
# asked for nosort, a line shown as "word  meaning" as word=meaning; a tab;
# then the line as Tab leaves it. Tab puts in a single candidate with a
# space after it, but a folder with a slash (with the option filenames) and
# a word with nothing (with nospace); of several, what they all begin with.
complete_bash() {  # LINE
    local line=$1 entry word put
    local -a COMP_WORDS=() out=() shown=()
    read -r -a COMP_WORDS <<<"$line"
    [[ $line == *' ' || -z $line ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE=$line
    COMP_POINT=${#line}
    COMPREPLY=()
    asked=()
    word=${COMP_WORDS[COMP_CWORD]}
    _xpirset xpirset "$word" "${COMP_WORDS[COMP_CWORD - 1]}" 2>/dev/null
    shown=("${COMPREPLY[@]}")
    if [ ${#shown[@]} -gt 1 ] && [ -z "${asked[nosort]-}" ]; then
        mapfile -t shown < <(printf '%s\n' "${COMPREPLY[@]}" | sort)
    fi
    for entry in "${shown[@]}"; do
        if [[ $entry =~ ^([^ ]+)\ {2,}(.+)$ ]]; then
            out+=("${BASH_REMATCH[1]}=${BASH_REMATCH[2]}")
        else
            out+=("$entry")
        fi
    done
    case ${#COMPREPLY[@]} in
    0) put=$word ;;
    1)
        put=${COMPREPLY[0]}
        if [ -n "${asked[filenames]-}" ] && [ -d "$put" ]; then
            [[ $put == */ ]] || put+=/
        elif [ -z "${asked[nospace]-}" ]; then
            put+=' '
        fi
        ;;
    *)
        put=${COMPREPLY[0]}
        for entry in "${COMPREPLY[@]}"; do
            while [[ $entry != "$put"* ]]; do put=${put%?}; done
        done
        [ -n "$put" ] || put=$word
        ;;
    esac
    local IFS='|'
    printf '%s\t%s\n' "${out[*]}" "${line%"$word"}$put"
}

# What the completion offers for each line of standard input, one line of
# output each.
offered_for() {
    if [ "$shell" = bash ]; then
        local line
        while IFS= read -r line; do complete_bash "$line"; done
    else
        # A safety net only: a completion that never returns would hang
        # the pseudo-terminal's reader.
        timeout 120 zsh -f "$here/zsh_complete.zsh" "$completion"
    fi
}

# The line up to the cursor (the last word is the one completed; a line
# ending in a space completes an empty word), then what is offered, entries
# joined by '|', each "word" or "word=meaning".
options='A=axe the user on expiry|C=clear the expiry settings|D=expire on a date: Dm/d/y, Dyyyy-mm-dd or Dyyyy/mm/dd|K=turn keys on or off: K+abc-def|M=add minutes to the expiry: M60|N=set the user'"'"'s level: N and a level letter|P=demote to a level on expiry: P and a level letter'
dry_run='show the record an edit would write, and write nothing'
flags="--dry-run=$dry_run|-n=$dry_run|--json=print the record as one line of JSON|--strict=refuse options that would not store what they say|--quiet=print no warnings|-q=print no warnings|--help=print the reference card|-h=print the reference card|--version=print the version|--=end the flags; the file name follows"
files='lastus01.bbs|lastus02.BBS|-dash|log.txt|notes.txt|sub'
levels_after() {  # LETTER: the described level entries after LETTER
    local entry out=()
    for entry in A:AsstSysop C:Clerk D:Disgrace F:Favored H:Hidden L:Limited \
        N:Normal P:Privil S:Sysop T:Twit W:Worthy; do
        out+=("$1${entry%%:*}=${entry#*:}")
    done
    local IFS='|'
    echo "${out[*]}"
}
cases=(
    # The file name: last-user files first, then every other file.
    "xpirset |$files"
    "xpirset l|lastus01.bbs|lastus02.BBS|log.txt"
    "xpirset n|notes.txt"
    "xpirset sub/|sub/lastus09.bbs|sub/other"
    "xpirset --json |$files"
    "xpirset -n --strict |$files"
    # Flags, before and after the file name, until "--".
    "xpirset -|$flags"
    "xpirset --d|--dry-run"
    "xpirset -q|-q"
    "xpirset lastus01.bbs --j|--json"
    "xpirset lastus01.bbs M5 --s|--strict"
    "xpirset -- -|-dash"
    "xpirset -- lastus01.bbs -"
    "xpirset -n -- lastus01.bbs --"
    # Options after the file name, each with its meaning; a lone "-" is the
    # file name.
    "xpirset lastus01.bbs |$options"
    "xpirset --json lastus01.bbs A |$options"
    "xpirset -- -dash |$options"
    "xpirset - |$options"
    "xpirset --json - M60 |$options"
    "xpirset lastus01.bbs A|A"
    "xpirset lastus01.bbs c|C"
    "xpirset lastus01.bbs X"
    # After D, K or M alone, the option and examples of its operand; none
    # once the operand has begun.
    "xpirset lastus01.bbs D|D=expire on a date: Dm/d/y, Dyyyy-mm-dd or Dyyyy/mm/dd|D12/31/2027=a date as month/day/year|D2027-12-31=a date as year-month-day|D+30=renew, 30 days on from the later of today and the date"
    "xpirset lastus01.bbs k|K=turn keys on or off: K+abc-def|K+abc-def=keys A, B and C on, D, E and F off"
    "xpirset lastus01.bbs M|M=add minutes to the expiry: M60|M1440=add 1440 minutes, one day"
    "xpirset lastus01.bbs D2030-01-31"
    "xpirset lastus01.bbs D1"
    "xpirset lastus01.bbs D+"
    "xpirset lastus01.bbs M60"
    # Levels after N and P, in either case.
    "xpirset lastus01.bbs N|$(levels_after N)"
    "xpirset lastus01.bbs p|$(levels_after P)"
    "xpirset lastus01.bbs Ps|PS"
    "xpirset lastus01.bbs nw|NW"
    "xpirset lastus01.bbs NE"
    "xpirset lastus01.bbs NSx"
)
# The line, then what one Tab leaves of it: a whole file name, flag or
# option is put in with its space after it, a folder with its slash; a word
# that is not yet whole gets no space, as its letter's operand or the rest
# of a name follows it.
tabbed=(
    "xpirset lastus01|xpirset lastus01.bbs "
    "xpirset su|xpirset sub/"
    "xpirset sub/o|xpirset sub/other "
    "xpirset lastus0|xpirset lastus0"
    "xpirset --js|xpirset --json "
    "xpirset -q|xpirset -q "
    "xpirset lastus01.bbs a|xpirset lastus01.bbs A "
    "xpirset lastus01.bbs Ps|xpirset lastus01.bbs PS "
    "xpirset lastus01.bbs D|xpirset lastus01.bbs D"
    "xpirset lastus01.bbs k|xpirset lastus01.bbs K"
    "xpirset lastus01.bbs M|xpirset lastus01.bbs M"
    "xpirset lastus01.bbs N|xpirset lastus01.bbs N"
    "xpirset lastus01.bbs D1|xpirset lastus01.bbs D1"
    "xpirset lastus01.bbs M60|xpirset lastus01.bbs M60"
)
lines=()
for row in "${cases[@]}" "${tabbed[@]}"; do lines+=("${row%%|*}"); done
# The two lines the checks below ask about go last.
mapfile -t got < <(printf '%s\n' "${lines[@]}" "xpirset lastus01.bbs P" "xpirset -" | offered_for)
[ ${#got[@]} -eq $((${#lines[@]} + 2)) ] ||
    fail "$shell: ${#got[@]} results for $((${#lines[@]} + 2)) command lines"
for i in "${!cases[@]}"; do
    row=${cases[i]}
    line=${row%%|*}
    expected=${row#"$line"}
    expected=${expected#|}
    offered=${got[i]-}
    offered=${offered%%$'\t'*}
    [ "$offered" = "$expected" ] || fail "$shell: '$line': got '$offered', expected '$expected'"
done
echo "$shell: completion table: ${#cases[@]} command lines"
for i in "${!tabbed[@]}"; do
    line=${tabbed[i]%%|*}
    expected=${tabbed[i]#*|}
    left=${got[${#cases[@]} + i]-}
    left=${left#*$'\t'}
    [ "$left" = "$expected" ] || fail "$shell: '$line': Tab leaves '$left', expected '$expected'"
done
echo "$shell: what Tab leaves: ${#tabbed[@]} command lines"
offered_levels=${got[${#lines[@]}]-}
offered_levels=${offered_levels%%$'\t'*}
offered_flags=${got[${#lines[@]} + 1]-}
offered_flags=${offered_flags%%$'\t'*}

# The levels offered after P are the ones --help lists, each with the name
# --help gives it ("Level letters: T Twit, D Disgrace, ..." and the lines
# after it, up to the one that ends the list).
"${tool[@]}" --help 2>/dev/null | tr -d '\r' |
    sed -n '/^Level letters:/,/no letter/p' | sed 's/^Level letters://' |
    grep -oE '(^|,) *[A-Z] [A-Za-z]+' | sed -E 's/^,? *//' | sort >help_levels
[ -s help_levels ] || fail "no level letter read from --help"
tr '|' '\n' <<<"$offered_levels" | sed -E 's/^P(.)=/\1 /' | sort >completion_levels
diff help_levels completion_levels >/dev/null ||
    fail "$shell: the levels offered after P are not those of --help:"$'\n'"$(diff help_levels completion_levels)"

# P with each letter offered demotes to the level the report then names; a
# letter that names no level stores Disgrace.
declare -A named=()
while read -r letter name; do [ -n "$letter" ] && named[$letter]=$name; done <completion_levels
for letter in {A..Z}; do
    cp "$sample" record.bbs
    chmod u+w record.bbs
    "${tool[@]}" record.bbs "P$letter" >/dev/null 2>&1 || { fail "P$letter: exit status $?"; continue; }
    name=$("${tool[@]}" record.bbs 2>/dev/null | tr -d '\r' | sed -n 's/^To priv level: //p')
    expected=${named[$letter]:-Disgrace}
    [ "$name" = "$expected" ] || fail "P$letter: the tool names '$name', the $shell completion '$expected'"
done
echo "$shell: level letters: ${#named[@]} offered, each as --help and the tool name it"

# The flags offered are the tool's: each is taken before the file name, and
# every flag the reference card lists is offered.
IFS='|' read -r -a flags <<<"$offered_flags"
flags=("${flags[@]%%=*}")
for flag in "${flags[@]}"; do
    [ "$flag" = -- ] && continue
    cp "$sample" record.bbs
    "${tool[@]}" "$flag" record.bbs >/dev/null 2>&1 || fail "$flag: the tool exits with $?"
done
"${tool[@]}" --help 2>/dev/null | tr -d '\r' | grep -oE '^ +(-[a-z], )?--?[a-z-]*' |
    tr -d ' ' | tr ',' '\n' >listed
while read -r flag; do
    [[ " ${flags[*]} " == *" $flag "* ]] || fail "--help lists $flag, the $shell completion does not offer it"
done <listed
[ -s listed ] || fail "no flag read from --help"
echo "$shell: flags: ${#flags[@]} offered, each taken by the tool"

[ "$failures" -eq 0 ] || { echo "$failures failed"; exit 1; }
echo "$shell completion: all passed"
