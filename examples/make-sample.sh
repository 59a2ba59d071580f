#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Writes the sample last-user file: one made-up user whose record shows every
# line of the report (demoted to Disgrace on 31 December 2027) and whose
# uninterpreted fields hold data, so that a run shows they come back intact.
#   examples/make-sample.sh [OUTPUT]    (default: examples/lastus01.bbs)
set -euo pipefail
out=${1:-"$(dirname "$0")/lastus01.bbs"}

image=()
for ((i = 0; i < 240; i++)); do image[i]=0; done

text() {  # OFFSET TEXT
    local at=$1 s=$2 i
    for ((i = 0; i < ${#s}; i++)); do printf -v "image[at + i]" '%d' "'${s:i:1}"; done
}
number() {  # OFFSET WIDTH VALUE, little-endian
    local at=$1 width=$2 value=$3 i
    for ((i = 0; i < width; i++)); do image[at + i]=$(((value >> (8 * i)) & 255)); done
}

text 0 "Ada Lindqvist"
text 36 "Gothenburg, Sweden"
text 72 "555-0142"
number 108 2 417              # data the tool carries through untouched
number 112 4 0x6F3A91C2
number 128 2 1440
number 131 2 25
number 140 2 2                # priv_level: Normal
number 162 2 73
number 166 4 0x5F3A0000
number 180 2 0                # demote_priv: Disgrace
number 182 2 $(((47 << 9) | (12 << 5) | 31))   # expiry date 12/31/2027
number 186 4 600              # minutes, kept but not in force
number 190 1 $(((1 << 2) | 1))  # action Demote, basis Date
number 196 4 $(((1 << 0) | (1 << 1) | (1 << 8) | (1 << 10)))  # keys 1, 2, A, C
number 202 4 0x00C0FFEE
text 214 "ANSI"

bytes=""
for b in "${image[@]}"; do bytes+=$(printf '\\%03o' "$b"); done
printf '%b' "$bytes" > "$out"
