#!/usr/bin/env zsh
# SPDX-License-Identifier: MIT
# Completes partial command lines with a zsh completion function, the way a
# user at a terminal does: an interactive zsh on a pseudo-terminal, with
# compinit loading the function from COMPLETION as _xpirset, is given each
# line of standard input followed by Tab. COMPLETION is the completion file,
# or a folder that holds it as _xpirset, which goes into fpath as it is, as
# a user's setup puts an install's folder there. For each line, one line of
# output lists what the completion offered, in the order offered, joined by
# '|': a word alone, or word=meaning where zsh shows a meaning beside it. A
# single word is given alone, as it is put in without its meaning. A tab
# follows, then the line as Tab left it.
#
#   zsh -f zsh_complete.zsh COMPLETION < lines
#
# Runs in the current folder, whose files the completion offers. Exits 77
# where zsh lacks the zsh/zpty module.
zmodload zsh/zpty 2>/dev/null || { print -r -- "zsh has no zsh/zpty module"; exit 77 }

setup=$(mktemp -d) || exit 1
trap 'rm -rf $setup' EXIT
if [[ -d $1 ]]; then
  functions_folder=${1:a}
else
  functions_folder=$setup
  cp -- $1 $setup/_xpirset || exit 1
fi

# Every call of compadd that adds matches is seen, with the words it kept
# after zsh's own matching and the lines it shows for them; calls that only
# ask zsh to match (-O, -A, -D) pass through. The completion widget prints
# what it saw between markers, whatever happened.
cat >$setup/init.zsh <<'EOF'
PS1='' RPS1='' PS2=''
unsetopt prompt_cr prompt_sp beep
fpath=($XPIRSET_FPATH $fpath)
autoload -Uz compinit && compinit -u -d $XPIRSET_SETUP/dump
# Each meaning on its own line of the list, as with a wide enough terminal.
zstyle ':completion:*' list-grouped no
typeset -ga offered
compadd() {
  if [[ ${(j: :)@[1,(i)(-|--)]} == *-[OAD]* ]]; then
    builtin compadd "$@"
    return
  fi
  local -a kept shown prefix_a prefix_p
  local display i
  if (( ${@[(I)-d]} )); then
    display=${@[${@[(i)-d]}+1]}
    if [[ $display == \(* ]]; then eval "shown=$display"; else shown=("${(@P)display}"); fi
  fi
  builtin compadd -A kept -D shown "$@"
  builtin compadd "$@"
  local status_=$?
  zparseopts -E P:=prefix_a p:=prefix_p
  for (( i = 1; i <= $#kept; i++ )); do
    offered+=("$IPREFIX$prefix_a[2]$prefix_p[2]$kept[i]"$'\x01'"${${shown[i]#* -- }:#$shown[i]}")
  done
  return status_
}
_xpirset_capture() {
  offered=()
  {
    _main_complete
  } always {
    # ("words" is the completion's own array of the command line's words.)
    local entry
    local -a listed
    for entry in $offered; do
      if (( $#offered == 1 )) || [[ -z ${entry#*$'\x01'} ]]; then
        listed+=("${entry%%$'\x01'*}")
      else
        listed+=("${entry/$'\x01'/=}")
      fi
    done
    print -rn -- $'\n<offered>'${(j:|:)listed}$'</offered>\n'
  }
}
zle -C xpirset-capture complete-word _xpirset_capture
bindkey '^I' xpirset-capture
# The line as the completion left it.
_xpirset_line() {
  print -rn -- $'\n<line>'$BUFFER$'</line>\n'
}
zle -N xpirset-line _xpirset_line
bindkey '^T' xpirset-line
print -r -- '<''ready>'
EOF

XPIRSET_SETUP=$setup zpty shell zsh -f -i
zpty -w shell "XPIRSET_SETUP=$setup XPIRSET_FPATH=${(q)functions_folder}; source $setup/init.zsh"
zpty -r shell output '*<ready>*' || exit 1
while IFS= read -r line; do
  zpty -w -n shell "$line"$'\t'
  zpty -r shell output '*</offered>*' || exit 1
  output=${output##*<offered>}
  offered=${output%%</offered>*}
  zpty -w -n shell $'\C-t'
  zpty -r shell output '*</line>*' || exit 1
  output=${output##*<line>}
  print -r -- "$offered"$'\t'"${output%%</line>*}"
  # Empty the line for the next one.
  zpty -w -n shell $'\C-u'
done
zpty -d shell
