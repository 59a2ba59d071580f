# SPDX-License-Identifier: MIT
# bash completion for xpirset; installed as
# /usr/share/bash-completion/completions/xpirset.
#
#   xpirset [flags] lastusNN.bbs [options]
#
# Flags are taken before and after the file name until "--"; the first word
# that is no flag is the file name (last-user files offered first), and
# every word after it is an option letter with its operand. After N or P
# come the level letters. Where more than one candidate fits, each is shown
# with its meaning; a single one is put in alone.

_xpirset_flags=(--dry-run -n --json --strict --quiet -q --help -h --version --)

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
_xpirset_levels=(
    'A:AsstSysop' 'C:Clerk' 'D:Disgrace' 'F:Favored' 'H:Hidden' 'L:Limited'
    'N:Normal' 'P:Privil' 'S:Sysop' 'T:Twit' 'W:Worthy'
)

# Fills COMPREPLY from PREFIX and "letter:meaning" entries whose PREFIX plus
# letter starts with CUR, compared without case.
_xpirset_described() {  # CUR PREFIX ENTRY...
    local cur=${1^^} prefix=$2 entry word
    local -a words=() shown=()
    shift 2
    for entry in "$@"; do
        word=$prefix${entry%%:*}
        [[ ${word^^} == "$cur"* ]] || continue
        words+=("$word")
        shown+=("$(printf '%-4s %s' "$word" "${entry#*:}")")
    done
    if ((${#words[@]} == 1)); then
        COMPREPLY=("${words[0]}")
        # The operands of D, K and M follow their letter without a space.
        [[ ${words[0]} != [DKM] ]] || compopt -o nospace 2>/dev/null
    else
        COMPREPLY=("${shown[@]}")
    fi
}

_xpirset() {
    local cur prev words cword
    _init_completion || return

    # What the words before this one were: flags, the file name, options.
    local i ended=0 have_file=0
    for ((i = 1; i < cword; i++)); do
        if ((!ended)) && [[ ${words[i]} == -- ]]; then
            ended=1
        elif ((!ended)) && [[ ${words[i]} == -* ]]; then
            :
        else
            have_file=1
        fi
    done

    if ((!ended)) && [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "${_xpirset_flags[*]}" -- "$cur"))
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

    case $cur in
    [NnPp]*)
        local letter=${cur:0:1}
        _xpirset_described "$cur" "${letter^^}" "${_xpirset_levels[@]}"
        ;;
    '' | [AaCcDdKkMm]) _xpirset_described "$cur" "" "${_xpirset_options[@]}" ;;
    esac
}
complete -F _xpirset xpirset
