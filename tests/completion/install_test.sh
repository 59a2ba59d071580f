#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# zsh after `cmake --install`: the build is installed into a scratch prefix,
# and an interactive zsh with the folder the install put _xpirset in at the
# front of its fpath, as a user's .zshrc puts it there, must load it through
# compinit and complete with it, driving the installed tool.
#
#   install_test.sh CMAKE BUILD PREFIX ZSH_DIR SAMPLE TOOL...
#
# PREFIX is the build's own install prefix, ZSH_DIR the folder it installs
# zsh's completion to, under the prefix; TOOL... the built tool, emulator
# first where there is one, whose installed copy is run the same way. Where
# PREFIX is one zsh knows (/usr/local, or /usr), zsh must search that folder
# under it unaided. Exits 77 (skipped) without zsh, or where ZSH_DIR is
# absolute and so outside any scratch prefix.
set -u
cmake=$1 build=$2 build_prefix=$3 zsh_dir=$4 sample=$5
shift 5
tool=("$@")
here=$(cd "$(dirname "$0")" && pwd)
source_tree=$(cd "$here/../.." && pwd)

command -v zsh >/dev/null 2>&1 || { echo "skipped: zsh is not installed"; exit 77; }
case $zsh_dir in
/*) echo "skipped: zsh's completion goes to $zsh_dir, outside any prefix"; exit 77 ;;
esac

# Installed where it belongs, zsh finds it with no help from the user.
case $build_prefix in
/usr/local | /usr)
    if ! zsh -f -c 'print -rl -- $fpath' | grep -qxF "$build_prefix/$zsh_dir"; then
        echo "FAIL: zsh does not look in $build_prefix/$zsh_dir, where the install puts _xpirset"
        exit 1
    fi
    echo "zsh looks in $build_prefix/$zsh_dir"
    ;;
esac

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
if ! "$cmake" --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1; then
    cat "$work/install.log"
    echo "FAIL: cmake --install into $prefix"
    exit 1
fi
folder=$prefix/$zsh_dir
if ! cmp -s "$folder/_xpirset" "$source_tree/completion/_xpirset"; then
    echo "FAIL: the install put no _xpirset in $zsh_dir; it made:"
    (cd "$prefix" && find . -type f | sort)
    exit 1
fi

# compinit finds the completion in that folder, before any other on the
# machine (an installed package's, say).
loaded=$(cd "$work" && zsh -f -c 'fpath=("$1" $fpath)
    autoload -Uz compinit && compinit -u -d "$2" && found=(${^fpath}/_xpirset(N))
    print -r -- "$_comps[xpirset] $found[1]"' zsh "$folder" "$work/zcompdump")
if [ "$loaded" != "_xpirset $folder/_xpirset" ]; then
    echo "FAIL: with $zsh_dir in fpath, compinit loads for xpirset: '$loaded'"
    exit 1
fi
echo "installed to $zsh_dir; compinit loads _xpirset from there"

exec bash "$here/completion_test.sh" zsh "$folder" "$sample" "${tool[@]:0:${#tool[@]}-1}" "$prefix/bin/xpirset"
