// SPDX-License-Identifier: MIT
// SETDATE YYYY-MM-DD: sets DOS's date (function 2Bh) and its time to noon
// (function 2Dh), so that no midnight passes while the cases run, then
// prints the date as DOS gives it back (function 2Ah) and exits 0 only if
// that is the date asked for. The DOSBox comparison (.ci/dos) runs the
// tool's renewals at each date it sets.
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <dos.hpp>

namespace {

// Digits from text[from] to text[to], exclusive; -1 if any is no digit.
int number(const char* text, int from, int to)
{
    int value = 0;
    for (int i = from; i < to; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return -1;
        }
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

}  // namespace

int dosrt_main(int argc, char** argv)
{
    if (argc != 2 || strlen(argv[1]) != 10 || argv[1][4] != '-' || argv[1][7] != '-') {
        printf("usage: SETDATE YYYY-MM-DD\n");
        return 2;
    }
    const int year = number(argv[1], 0, 4);
    const int month = number(argv[1], 5, 7);
    const int day = number(argv[1], 8, 10);
    if (year < 0 || month < 0 || day < 0) {
        printf("usage: SETDATE YYYY-MM-DD\n");
        return 2;
    }
    dos::Registers set{0x2b00, 0, static_cast<uint16_t>(year),
                       static_cast<uint16_t>(month << 8 | day)};
    dos::call(set);
    dos::Registers noon{0x2d00, 0, 12u << 8, 0};
    dos::call(noon);
    dos::Registers got{0x2a00};
    dos::call(got);
    const int got_month = got.dx >> 8;
    const int got_day = got.dx & 0xFF;
    printf("%04u-%02u-%02u\n", static_cast<unsigned>(got.cx), static_cast<unsigned>(got_month),
           static_cast<unsigned>(got_day));
    const bool taken = (set.ax & 0xFF) == 0 && (noon.ax & 0xFF) == 0;
    return taken && got.cx == year && got_month == month && got_day == day ? 0 : 1;
}
