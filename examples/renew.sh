#!/bin/sh
# SPDX-License-Identifier: MIT
# Renews a member for one payment, once, however often it is run for that
# payment: a payment script that is retried after a timeout, or that gets
# the same notice twice, moves the date on only once.
#
#   renew.sh FILE PAYMENT [DAYS]
#
# FILE is the member's last-user file, PAYMENT the payment's own id (letters,
# digits, '.', '_' and '-'), DAYS the days it buys (30 unless given). The
# date a payment buys is kept in $RENEWALS/PAYMENT (RENEWALS is ./renewals
# unless set), so keep that folder with the payments.
#
# The first run works the date out with a dry run of D+DAYS, keeps it, then
# stores it as a date, D<yyyy-mm-dd>, which gives the same record however
# often it is stored. A retry finds the kept date and stores that again,
# unless the record already holds it or a later one, so that a retry after
# the next payment never moves the date back. What it gives up: the date is
# worked out before the edit and not under the file's lock, so a renewal
# made meanwhile by anything but this script is overwritten; this script's
# own runs wait for each other on $RENEWALS/.lock. The script's own files
# there begin with a dot, which no payment id does, so that no payment's
# kept date can be one of them.
#
# Exits with xpirset's status when it fails or refuses: 2 when --strict
# refused the renewal (the record has no expiry action, for one) and
# nothing was kept or written, 255 when the file could not be read or
# written.
set -eu

if [ $# -lt 2 ] || [ $# -gt 3 ]; then
    echo "usage: renew.sh FILE PAYMENT [DAYS]" >&2
    exit 2
fi
file=$1 payment=$2 days=${3:-30}
case $payment in
'' | .* | *[!A-Za-z0-9._-]*)
    echo "renew.sh: '$payment' is no payment id: letters, digits, '.', '_' and '-'" >&2
    exit 2
    ;;
esac
renewals=${RENEWALS:-renewals}
kept=$renewals/$payment

# The record's date, when its basis is Date and the date is a real one.
stored_date() {
    json=$(xpirset --json "$file") || return
    case $json in
    *'"basis":{"code":1,'*) printf '%s\n' "$json" | sed -n 's/.*"iso":"\([0-9-]*\)".*/\1/p' ;;
    esac
}

mkdir -p "$renewals"
# One run at a time, so that two payments for one member both count.
exec 9>"$renewals/.lock"
flock 9

if [ ! -s "$kept" ]; then
    json=$(xpirset --strict --dry-run --json "$file" "D+$days")
    until=$(printf '%s\n' "$json" | sed -n 's/.*"iso":"\([0-9-]*\)".*/\1/p')
    if [ -z "$until" ]; then
        echo "renew.sh: the dry run gave no date: $json" >&2
        exit 1
    fi
    # Kept whole or not at all: a retry never reads half a date.
    printf '%s\n' "$until" >"$renewals/.$payment.new"
    mv "$renewals/.$payment.new" "$kept"
fi
until=$(cat "$kept")

stored=$(stored_date)
# ISO dates sort as text.
if [ -n "$stored" ] && ! expr "$stored" \< "$until" >/dev/null; then
    echo "payment $payment: already renewed, to $until; the record holds $stored"
    exit 0
fi
xpirset --strict "$file" "D$until"
echo "payment $payment: renewed to $until"
