#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Makes every release file in OUTDIR (default dist/ at the top of the tree):
#   xpirset_<version>_{amd64,i386,arm64,armhf}.deb
#                                  one Debian package a host, each built from
#                                  the source package in debian/ with
#                                  dpkg-buildpackage (-a ARCH, nocheck) and
#                                  that host's compiler
#   xpirset-<version>-windows-x86_64.zip
#                                  one folder xpirset-<version>/: xpirset.exe
#                                  with its version resource, the manual as
#                                  HTML as it reads on Windows, README.txt for
#                                  Windows, LICENSE.txt
#                                  and CHANGES.txt (CRLF), the sample record
#                                  as SAMPLE.BBS
#   xpirset-<version>-dos.zip      at its top level, in 8.3 names: XPIRSET.COM,
#                                  README.TXT for DOS with XPIRSET.COM's size,
#                                  LICENSE.TXT (CR LF) and the sample record
#                                  as SAMPLE.BBS
#   xpirset-<version>.tar.gz       the source, as git archive gives it
#   SHA256SUMS                     over all of these (sha256sum -c)
#
#   bash packaging/release.sh [OUTDIR]
#
# The same source gives the same bytes, from any folder, at any time, under
# any umask. Every time stamp is SOURCE_DATE_EPOCH; unset, it is the last
# commit's time, and in a tree without .git (an unpacked source tarball) the
# time of the changelog's latest entry. In a git tree the packages are built
# from the source tarball's contents, that is from the last commit; in a tree
# without .git, from the tree itself, and there is no source tarball to make.
#
# Needs dpkg-dev, debhelper, cmake, g++, g++-i686-linux-gnu,
# g++-aarch64-linux-gnu, g++-arm-linux-gnueabihf,
# g++-mingw-w64-x86-64-posix, groff (groff-base has no HTML output), zip,
# file and python3, and for each foreign architecture its libc6 and
# libstdc++6 in dpkg's database (dh_shlibdeps reads them); it names what is
# missing and the commands that install it, and stops before it makes
# anything, OUTDIR included.
set -euo pipefail
# The C locale sorts file names the same everywhere; a zip holds local times.
export LC_ALL=C TZ=UTC
# dh_fixperms sets the packages' modes; the zip's are set below. The same
# umask all the same, for whatever neither sets.
umask 022
# The same generator and flags for every release, whatever the caller's
# environment: the packages take dpkg-buildflags' flags and nothing else,
# and the compilers are named below.
unset CFLAGS CXXFLAGS CPPFLAGS LDFLAGS CMAKE_GENERATOR CMAKE_TOOLCHAIN_FILE MAKEFLAGS
while read -r variable; do unset "$variable"; done < <(compgen -e | grep -E '^(DEB|DH|DPKG)_' || true)

root=$(cd "$(dirname "$0")/.." && pwd)

die() {
    echo "release: $*" >&2
    exit 1
}

# OUTDIR is made only once every release file is: a run that stops early,
# for a missing tool or a failed build, leaves nothing behind. Here it is
# only checked that it can be made, or written to where it exists.
outdir=${1:-$root/dist}
[ -n "$outdir" ] || die "the output folder's name is empty"
case $outdir in /*) ;; *) outdir=$PWD/$outdir ;; esac
check_outdir() {
    local folder=$outdir
    while [ ! -e "$folder" ]; do folder=$(dirname "$folder"); done
    [ -d "$folder" ] || die "cannot make $outdir: $folder is not a folder"
    [ -w "$folder" ] && [ -x "$folder" ] || die "cannot write in $folder"
}

# Host: Debian architecture, what `file` calls its machine. amd64 is this
# machine's; the others are cross-built.
hosts=("amd64|x86-64" "i386|Intel 80386" "arm64|ARM aarch64" "armhf|ARM, EABI5")

check_tools() {
    local missing=() architecture arch_missing=() commands=()
    need() { command -v "$1" >/dev/null 2>&1 || missing+=("$2"); }
    need cmake cmake
    need x86_64-linux-gnu-g++ g++
    need i686-linux-gnu-g++ g++-i686-linux-gnu
    need aarch64-linux-gnu-g++ g++-aarch64-linux-gnu
    need arm-linux-gnueabihf-g++ g++-arm-linux-gnueabihf
    need x86_64-w64-mingw32-g++-posix g++-mingw-w64-x86-64-posix
    need x86_64-w64-mingw32-windres binutils-mingw-w64-x86-64
    need zip zip
    need dpkg-buildpackage dpkg-dev
    need dh debhelper
    need file file
    need python3 python3
    need sha256sum coreutils
    if ! command -v groff >/dev/null 2>&1 || ! groff -Thtml </dev/null >/dev/null 2>&1; then
        missing+=(groff)
    fi
    [ ! -e "$root/.git" ] || need git git
    [ ${#missing[@]} -eq 0 ] || die "missing tools; install the Debian packages: ${missing[*]}"
    [ "$(dpkg --print-architecture)" = amd64 ] ||
        die "the amd64 package is built by this machine's compiler, and this is $(dpkg --print-architecture)"
    # dh_shlibdeps computes a cross-built package's Depends from the
    # target's libraries in dpkg's database, and stops deep in the build
    # ("cannot find library libc.so.6") where they are missing.
    for host in "${hosts[@]:1}"; do
        architecture=${host%%|*}
        if ! grep -qx "$architecture" <<<"$(dpkg --print-foreign-architectures)"; then
            commands+=("dpkg --add-architecture $architecture")
            arch_missing+=("libc6:$architecture" "libstdc++6:$architecture")
            continue
        fi
        # Unpacked is enough: while dpkg processes triggers, a library that
        # is installed may read as waiting for them.
        for package in libc6 libstdc++6; do
            case "$(dpkg-query -W -f='${db:Status-Status}' "$package:$architecture" 2>/dev/null)" in
            installed | unpacked | half-configured | triggers-awaited | triggers-pending) ;;
            *) arch_missing+=("$package:$architecture") ;;
            esac
        done
    done
    if [ ${#arch_missing[@]} -gt 0 ]; then
        commands+=("apt-get update" "apt-get install ${arch_missing[*]}")
        die "the cross builds need ${arch_missing[*]} in dpkg's database; as root, run:"$'\n'"$(printf '  %s\n' "${commands[@]}")"
    fi
}

# SOURCE_DATE_EPOCH, else the last commit's time, else the changelog's.
choose_epoch() {
    if [ -n "${SOURCE_DATE_EPOCH:-}" ]; then
        epoch_source="SOURCE_DATE_EPOCH"
    elif [ -e "$root/.git" ]; then
        SOURCE_DATE_EPOCH=$(git -C "$root" log -1 --format=%ct)
        epoch_source="the last commit, $(git -C "$root" rev-parse --short HEAD)"
    else
        SOURCE_DATE_EPOCH=$(dpkg-parsechangelog -l "$root/debian/changelog" -S Timestamp)
        epoch_source="debian/changelog"
    fi
    [[ "$SOURCE_DATE_EPOCH" =~ ^[0-9]+$ ]] || die "time stamp '$SOURCE_DATE_EPOCH' is not seconds since 1970"
    export SOURCE_DATE_EPOCH
}

# The source tarball and the tree the packages are built from: in a git
# tree, the last commit's contents; otherwise the tree itself.
prepare_source() {
    if [ ! -e "$root/.git" ]; then
        src=$root
        echo "no .git: building from this tree; there is no source tarball to make"
        return
    fi
    if [ -n "$(git -C "$root" status --porcelain --untracked-files=no)" ]; then
        echo "note: uncommitted changes are not in the release, which is made from commit" \
            "$(git -C "$root" rev-parse --short HEAD)"
    fi
    git -C "$root" archive --format=tar --prefix="xpirset-$version/" HEAD >"$work/source.tar"
    gzip -9n <"$work/source.tar" >"$staged/xpirset-$version.tar.gz"
    tar -xf "$work/source.tar" -C "$work"
    src=$work/xpirset-$version
}

# Runs a step with its output in a log, shown only when the step fails.
quietly() {
    local log=$work/step.log
    "$@" >"$log" 2>&1 || { cat "$log" >&2; die "failed: $*"; }
}

configure_and_build() {  # FOLDER TOOLCHAIN
    quietly cmake -S "$src" -B "$1" -G "Unix Makefiles" -DCMAKE_TOOLCHAIN_FILE="$src/cmake/toolchains/$2.cmake" \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo -DXPIRSET_TESTS=OFF
    quietly cmake --build "$1" --target xpirset -j "$jobs"
}

cache_value() {  # FOLDER NAME: a value from the folder's CMake cache
    sed -n "s/^$2:[A-Z]*=//p" "$1/CMakeCache.txt"
}

# The source package, built in a copy of the source of its own, for one
# host: no tests (they run in CI and in .ci/release's own build), no
# debugging symbols package.
make_deb() {  # ARCHITECTURE MACHINE
    local folder=$work/deb-$1 deb=xpirset_${version}_$1.deb binary description cross=()
    [ "$1" = amd64 ] || cross=(-a "$1")
    mkdir "$folder"
    cp -a "$src" "$folder/xpirset-$version"
    (cd "$folder/xpirset-$version" &&
        DEB_BUILD_OPTIONS="nocheck noddebs parallel=$jobs" quietly dpkg-buildpackage "${cross[@]}" \
            -Pnocheck -us -uc -b)
    [ -f "$folder/$deb" ] || die "dpkg-buildpackage made no $deb: $(cd "$folder" && echo *.deb)"
    [ "$(dpkg-deb -f "$folder/$deb" Architecture)" = "$1" ] ||
        die "$deb: Architecture is '$(dpkg-deb -f "$folder/$deb" Architecture)'"
    binary=$work/xpirset-$1
    dpkg-deb --fsys-tarfile "$folder/$deb" | tar -xO ./usr/bin/xpirset >"$binary"
    description=$(file -b "$binary")
    case "$description" in
    *"$2"*", stripped") ;;
    *) die "$deb: its binary is not a stripped $2 executable: $description" ;;
    esac
    mv "$folder/$deb" "$staged/"
    echo "$deb: $(dpkg-deb -f "$staged/$deb" Depends)"
}

# The HTML manual, as it reads on Windows: the manual's own source with its
# Windows register set, which gives Windows' exit status, paths and commands.
# grohtml writes helper files into the current folder.
make_manual_html() {  # OUTPUT
    (cd "$work" && groff -man -Thtml -ww -rwindows=1 "$src/xpirset.1" >"$1" 2>"$work/groff.log") ||
        { cat "$work/groff.log" >&2; die "groff -Thtml failed"; }
    [ ! -s "$work/groff.log" ] || { cat "$work/groff.log" >&2; die "groff -Thtml warned"; }
}

# The Windows binary must run on a bare Windows: it may import only the
# system's own DLLs, never a MinGW runtime beside it.
check_windows_imports() {  # EXE OBJDUMP
    local headers dll dlls=() bad=()
    headers=$("$2" -p "$1") || die "$2 -p cannot read xpirset.exe"
    mapfile -t dlls < <(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$headers")
    [ ${#dlls[@]} -gt 0 ] || die "$2 -p lists no DLL that xpirset.exe imports"
    for dll in "${dlls[@]}"; do
        case "${dll,,}" in
        kernel32.dll | msvcrt.dll | ucrtbase.dll | api-ms-win-crt-*.dll) ;;
        *) bad+=("$dll") ;;
        esac
    done
    [ ${#bad[@]} -eq 0 ] || die "xpirset.exe imports ${bad[*]}, which Windows does not ship"
}

# The PE header's TimeDateStamp (4 bytes at 8 past the offset at 0x3C).
check_windows_timestamp() {  # EXE
    local header stamp
    header=$(od -An -tu4 -j60 -N4 "$1" | tr -d ' ')
    stamp=$(od -An -tu4 -j$((header + 8)) -N4 "$1" | tr -d ' ')
    [ "$stamp" = "$((SOURCE_DATE_EPOCH % 4294967296))" ] ||
        die "xpirset.exe's header time is $stamp, not $SOURCE_DATE_EPOCH"
}

# The version resource must carry the project's version, which is also
# what --version prints.
check_windows_version() {  # EXE
    local resource
    resource=$(python3 "$src/packaging/pe_version.py" "$1") || die "no version resource in xpirset.exe"
    grep -qx "FileVersion(fixed) $version.0" <<<"$resource" &&
        grep -qx "ProductVersion $version" <<<"$resource" &&
        grep -qx "LegalCopyright .*MIT License.*" <<<"$resource" ||
        die "xpirset.exe's version resource is not version $version:"$'\n'"$resource"
}

# Text for Windows: CRLF line ends.
crlf() {  # SOURCE TARGET
    sed 's/\r$//; s/$/\r/' "$1" >"$2"
}

# The sample record goes into the zips under a name that is no board's, so
# that unzipping into a board's folder cannot overwrite its LASTUSnn.BBS.
sample() {  # TARGET
    cp "$src/examples/lastus01.bbs" "$1"
}

make_windows_zip() {
    local build=$work/build-windows-x86_64 stage=$work/windows folder files zip objdump
    zip=xpirset-$version-windows-x86_64.zip
    folder=xpirset-$version
    configure_and_build "$build" windows-x86_64
    quietly cmake --install "$build" --strip --prefix "$work/windows-install"
    objdump=$(cache_value "$build" CMAKE_OBJDUMP)
    mkdir -p "$stage/$folder"
    cp "$work/windows-install/bin/xpirset.exe" "$stage/$folder/"
    check_windows_imports "$stage/$folder/xpirset.exe" "$objdump"
    check_windows_timestamp "$stage/$folder/xpirset.exe"
    check_windows_version "$stage/$folder/xpirset.exe"
    make_manual_html "$stage/$folder/xpirset.html"
    sed "s/@VERSION@/$version/g" "$src/packaging/windows/README.txt" >"$work/README.txt"
    crlf "$work/README.txt" "$stage/$folder/README.txt"
    crlf "$src/LICENSE" "$stage/$folder/LICENSE.txt"
    crlf "$src/debian/changelog" "$stage/$folder/CHANGES.txt"
    sample "$stage/$folder/SAMPLE.BBS"
    # Fixed order, modes and times, and no extra fields with owners or
    # further times (-X).
    files=(xpirset.exe xpirset.html README.txt LICENSE.txt CHANGES.txt SAMPLE.BBS)
    files=("${files[@]/#/$folder/}")
    chmod 644 "${files[@]/#/$stage/}"
    chmod 755 "$stage/$folder/xpirset.exe"
    touch -d "@$SOURCE_DATE_EPOCH" "${files[@]/#/$stage/}"
    (cd "$stage" && quietly zip -X -D -9 "$staged/$zip" "${files[@]}")
    echo "$zip: ${files[*]}"
}

# The DOS program: a .COM file is its one segment, at most 64 KB less the
# 256 bytes of its program prefix.
make_dos_zip() {
    local build=$work/build-dos stage=$work/dos files zip size
    zip=xpirset-$version-dos.zip
    configure_and_build "$build" dos
    mkdir -p "$stage"
    cp "$build/xpirset.com" "$stage/XPIRSET.COM"
    size=$(stat -c %s "$stage/XPIRSET.COM")
    [ "$size" -gt 0 ] && [ "$size" -le 65280 ] || die "xpirset.com is $size bytes, no .COM program"
    # README.TXT gives the program's size as built, in bytes with commas
    # (45,197), so that no release ships last release's figure.
    sed -e "s/@VERSION@/$version/g" -e "s/@COM_BYTES@/$(sed ':a; s/\B[0-9]\{3\}\>/,&/; ta' <<<"$size")/g" \
        "$src/packaging/dos/README.TXT" >"$work/README.TXT"
    crlf "$work/README.TXT" "$stage/README.TXT"
    crlf "$src/LICENSE" "$stage/LICENSE.TXT"
    sample "$stage/SAMPLE.BBS"
    files=(XPIRSET.COM README.TXT LICENSE.TXT SAMPLE.BBS)
    chmod 644 "${files[@]/#/$stage/}"
    touch -d "@$SOURCE_DATE_EPOCH" "${files[@]/#/$stage/}"
    (cd "$stage" && quietly zip -X -D -9 "$staged/$zip" "${files[@]}")
    echo "$zip: ${files[*]}"
}

check_tools
check_outdir
version=$(sed -n 's/^project(xpirset VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
[ -n "$version" ] || die "no version in CMakeLists.txt's project()"
choose_epoch
echo "xpirset $version, time stamp $SOURCE_DATE_EPOCH ($(date -u -d "@$SOURCE_DATE_EPOCH" '+%F %T UTC')) from $epoch_source"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
staged=$work/release
mkdir "$staged"
prepare_source

jobs=$(nproc 2>/dev/null || echo 2)
for host in "${hosts[@]}"; do
    IFS='|' read -r architecture machine <<<"$host"
    make_deb "$architecture" "$machine"
done
make_windows_zip
make_dos_zip

(cd "$staged" && sha256sum -- * >SHA256SUMS)
# Nothing lands in OUTDIR until every file is made.
mkdir -p "$outdir"
outdir=$(cd "$outdir" && pwd)
for file in "$staged"/*; do mv -f "$file" "$outdir/"; done
echo "in $outdir:"
sed 's/^/  /' "$outdir/SHA256SUMS"
