# SPDX-License-Identifier: MIT
# Helpers shared by the CI scripts and the benchmark; sourced, not run:
#   source "$(dirname "$0")/lib.sh"      (from .ci/)
#
# stage TEXT...          prints a stage heading with the seconds since the
#                        sourcing script started.
# need_command CMD PKG   queues Debian package PKG unless CMD is on PATH;
# need_file PATH PKG     unless PATH exists;
# need_package PKG       unconditionally, for checks of a script's own.
# install_needed         installs whatever was queued with apt-get, once.
# build_bench_tool LOG   builds the tool for measuring (Release, no tests) in
#                        build-bench/; on failure prints LOG and fails.

stage_started=$SECONDS
stage() { printf '=== %s (at %d s)\n' "$*" "$((SECONDS - stage_started))"; }

needed_packages=()
need_command() { command -v "$1" >/dev/null 2>&1 || needed_packages+=("$2"); }
need_file() { [ -e "$1" ] || needed_packages+=("$2"); }
need_package() { needed_packages+=("$1"); }

install_needed() {
    [ ${#needed_packages[@]} -gt 0 ] || return 0
    local packages
    mapfile -t packages < <(printf '%s\n' "${needed_packages[@]}" | sort -u)
    needed_packages=()
    if [ "$(id -u)" -ne 0 ]; then
        echo "missing: ${packages[*]}; install them as root (apt-get install), or run this as root" >&2
        return 1
    fi
    stage "installing ${packages[*]}"
    # One package list refresh per CI run: the scripts that .ci/run starts
    # inherit the mark.
    if [ -z "${XPIRSET_APT_UPDATED:-}" ]; then
        apt-get update -qq
        export XPIRSET_APT_UPDATED=1
    fi
    # --no-remove: installing one cross compiler must never silently remove
    # another.
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-remove "${packages[@]}" >/dev/null
}

build_bench_tool() {
    echo "building Release in build-bench/"
    if ! { cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DXPIRSET_TESTS=OFF &&
           cmake --build build-bench --target xpirset; } >"$1" 2>&1; then
        cat "$1"
        return 1
    fi
}
