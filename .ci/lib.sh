# SPDX-License-Identifier: MIT
# Helpers shared by the CI scripts and the benchmark; sourced, not run:
#   source "$(dirname "$0")/lib.sh"      (from .ci/)
#
# stage TEXT...          prints a stage heading with the seconds since the
#                        sourcing script started.
# need_command CMD PKG   queues Debian package PKG unless CMD is on PATH;
# need_file PATH PKG     unless PATH exists;
# need_package PKG       unconditionally, for checks of a script's own.
# need_alone CMD PKG     like need_command (need_file when CMD holds a
#                        '/'), but PKG comes without the packages it only
#                        recommends;
# need_foreign PKG ARCH  queues PKG:ARCH unless dpkg has it installed, and
#                        adds ARCH to dpkg's architectures first if needed
#                        (a cross build's dh_shlibdeps reads its libraries).
# install_needed         installs whatever was queued with apt-get, once.
# build_bench_tool LOG   builds the tool for measuring (Release, no tests) in
#                        build-bench/; on failure prints LOG and fails.

stage_started=$SECONDS
stage() { printf '=== %s (at %d s)\n' "$*" "$((SECONDS - stage_started))"; }

needed_packages=()
needed_alone=()
needed_architectures=()
need_command() { command -v "$1" >/dev/null 2>&1 || needed_packages+=("$2"); }
need_file() { [ -e "$1" ] || needed_packages+=("$2"); }
need_package() { needed_packages+=("$1"); }
# wine64 recommends wine32, which apt would take from any foreign
# architecture dpkg knows, armhf included, with a few hundred libraries.
need_alone() {
    case $1 in
    */*) [ -e "$1" ] || needed_alone+=("$2") ;;
    *) command -v "$1" >/dev/null 2>&1 || needed_alone+=("$2") ;;
    esac
}
need_foreign() {
    case "$(dpkg-query -W -f='${db:Status-Status}' "$1:$2" 2>/dev/null)" in
    installed | unpacked | half-configured | triggers-awaited | triggers-pending) return 0 ;;
    esac
    needed_packages+=("$1:$2")
    grep -qx "$2" <<<"$(dpkg --print-foreign-architectures)" || needed_architectures+=("$2")
}

install_needed() {
    [ ${#needed_packages[@]} -gt 0 ] || [ ${#needed_alone[@]} -gt 0 ] || return 0
    local packages alone architectures architecture
    mapfile -t packages < <(printf '%s\n' "${needed_packages[@]}" | sed '/^$/d' | sort -u)
    mapfile -t alone < <(printf '%s\n' "${needed_alone[@]}" | sed '/^$/d' | sort -u)
    mapfile -t architectures < <(printf '%s\n' "${needed_architectures[@]}" | sed '/^$/d' | sort -u)
    needed_packages=() needed_alone=() needed_architectures=()
    if [ "$(id -u)" -ne 0 ]; then
        [ ${#architectures[@]} -eq 0 ] ||
            echo "first, as root: dpkg --add-architecture for each of ${architectures[*]}, then apt-get update" >&2
        echo "missing: ${packages[*]} ${alone[*]}; install them as root (apt-get install), or run this as root" >&2
        return 1
    fi
    stage "installing ${packages[*]} ${alone[*]}"
    for architecture in "${architectures[@]}"; do
        dpkg --add-architecture "$architecture"
    done
    # One package list refresh per CI run: the scripts that .ci/run starts
    # inherit the mark. A new architecture needs its own lists.
    if [ -z "${XPIRSET_APT_UPDATED:-}" ] || [ ${#architectures[@]} -gt 0 ]; then
        apt-get update -qq
        export XPIRSET_APT_UPDATED=1
    fi
    # --no-remove: installing one cross compiler must never silently remove
    # another.
    if [ ${#packages[@]} -gt 0 ]; then
        DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-remove "${packages[@]}" >/dev/null
    fi
    if [ ${#alone[@]} -gt 0 ]; then
        DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-remove --no-install-recommends \
            "${alone[@]}" >/dev/null
    fi
}

build_bench_tool() {
    echo "building Release in build-bench/"
    if ! { cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DXPIRSET_TESTS=OFF &&
           cmake --build build-bench --target xpirset; } >"$1" 2>&1; then
        cat "$1"
        return 1
    fi
}
