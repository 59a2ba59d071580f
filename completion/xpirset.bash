# SPDX-License-Identifier: MIT
# bash completion for xpirset; installed as
# /usr/share/bash-completion/completions/xpirset.
#
#   xpirset [flags] lastusNN.bbs [options]
#
# Flags are taken before and after the file name until "--"; the first word
# that is no flag is the file name (last-user files offered first, then every
# other file), a lone "-" included, and every word after it is an option
# letter with its operand. After N or P come the level letters; after D, K or
# M alone, examples of the operand. Where more than one candidate fits, each
# is shown with its meaning; a single one is put in alone.

_xpirset_flags=(
    '--dry-run:show the record an edit would write, and write nothing'
    '-n:show the record an edit would write, and write nothing'
    '--json:print the record as one line of JSON'
    '--strict:refuse options that would not store what they say'
    '--quiet:print no warnings'
    '-q:print no warnings'
    '--help:print the reference card'
    '-h:print the reference card'
    '--version:print the version'
    '--:end the flags; the file name follows'
)

# The option letters, and the level letters as the tool reads them after N
# and P (Extra has no letter).
_xpirset_options=(
    'A:axe the user on expiry'
    'C:clear the expiry settings'
    'D:expire on a date: Dm/d/y, Dyyyy-mm-dd or Dyyyy/mm/dd'
    'K:turn keys on or off: K+abc-def'
    'M:add minutes to the expiry: M60'
    'N:set the user'"'"'s level: N and a level letter'
    'P:demote to a level on expiry: P and a level letter'
)
# Examples of each operand, shown under the option's own line when its letter
# is all there is of the word. One entry a form; a letter may have several.
_xpirset_operands=(
    'D12/31/2027:a date as month/day/year'
    'D2027-12-31:a date as year-month-day'
    'D+30:renew, 30 days on from the later of today and the date'
    'K+abc-def:keys A, B and C on, D, E and F off'
    'M1440:add 1440 minutes, one day'
)
_xpirset_levels=(
    'A:AsstSysop' 'C:Clerk' 'D:Disgrace' 'F:Favored' 'H:Hidden' 'L:Limited'
    'N:Normal' 'P:Privil' 'S:Sysop' 'T:Twit' 'W:Worthy'
)

# Fills COMPREPLY from PREFIX and "word:meaning" entries whose PREFIX plus
# word starts with CUR, compared without case where FOLD is 1.
_xpirset_described() {  # FOLD CUR PREFIX ENTRY...
    local fold=$1 cur=$2 prefix=$3 entry word width=0
    local -a words=() meanings=()
    shift 3
    ((fold)) && cur=${cur^^}
    for entry in "$@"; do
        word=$prefix${entry%%:*}
        if ((fold)); then
            [[ ${word^^} == "$cur"* ]] || continue
        else
            [[ $word == "$cur"* ]] || continue
        fi
        words+=("$word")
        meanings+=("${entry#*:}")
        ((${#word} > width)) && width=${#word}
    done
    # One alone is whole, and gets its space: the letters D, K and M, whose
    # operand follows without one, always come with examples.
    if ((${#words[@]} == 1)); then
        COMPREPLY=("${words[0]}")
        return
    fi
    # Shown one a line, the words in a column, in the order of the table;
    # none of these lines is put in whole, as all begin with what the word
    # shares.
    local i
    COMPREPLY=()
    compopt -o nosort 2>/dev/null
    for i in "${!words[@]}"; do
        COMPREPLY+=("$(printf '%-*s  %s' "$width" "${words[i]}" "${meanings[i]}")")
    done
}

_xpirset() {
    local cur prev words cword
    _init_completion || return

    # What the words before this one were: flags, the file name, options.
    # A lone "-" is no flag but a file name, as the tool takes it.
    local i ended=0 have_file=0
    for ((i = 1; i < cword; i++)); do
        if ((!ended)) && [[ ${words[i]} == -- ]]; then
            ended=1
        elif ((!ended)) && [[ ${words[i]} == -?* ]]; then
            :
        else
            have_file=1
        fi
    done

    if ((!ended)) && [[ $cur == -* ]]; then
        _xpirset_described 0 "$cur" "" "${_xpirset_flags[@]}"
        return
    fi

    if ((!have_file)); then
        # Last-user files first, then every other file and folder.
        local IFS=$'\n'
        local -a last=() other=()
        last=($(compgen -f -X '!@(*/|)[Ll][Aa][Ss][Tt][Uu][Ss]*.[Bb][Bb][Ss]' -- "$cur" | LC_ALL=C sort))
        other=($(compgen -f -X '@(*/|)[Ll][Aa][Ss][Tt][Uu][Ss]*.[Bb][Bb][Ss]' -- "$cur" | LC_ALL=C sort))
        COMPREPLY=("${last[@]}" "${other[@]}")
        compopt -o filenames -o nosort 2>/dev/null
        return
    fi

    local entry letter=${cur:0:1}
    letter=${letter^^}
    case $cur in
    [NnPp]*) _xpirset_described 1 "$cur" "$letter" "${_xpirset_levels[@]}" ;;
    [DdKkMm])
        # The option's line, then examples of what follows the letter.
        local -a forms=()
        for entry in "${_xpirset_options[@]}" "${_xpirset_operands[@]}"; do
            [[ $entry == "$letter"* ]] && forms+=("$entry")
        done
        _xpirset_described 1 "$cur" "" "${forms[@]}"
        ;;
    '' | [AaCc]) _xpirset_described 1 "$cur" "" "${_xpirset_options[@]}" ;;
    esac
}
complete -F _xpirset xpirset
