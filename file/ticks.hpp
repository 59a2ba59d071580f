// SPDX-License-Identifier: MIT
// Time as DOS counts it: the BIOS's tick count at 0040:006C, which the timer
// raises 1,193,180 / 65,536 times a second (about 54.9 ms a tick) and sets
// back to 0 at midnight. Plain arithmetic, so that every host's tests run it.
#pragma once

#include <cstdint>

namespace xpirset::ticks {

// The count's value at midnight, where it starts again from 0.
inline constexpr std::uint32_t per_day = 0x1800b0;

// The timer's input clock in hertz, rounded up (it is 1,193,181.67), and
// the inputs it counts to a tick: a tick is taken a hair shorter than it
// is, so that a wait of whole ticks is never shorter than its milliseconds.
inline constexpr std::uint32_t timer_hz = 1'193'182;
inline constexpr std::uint32_t timer_per_tick = 65'536;

// The longest wait the arithmetic takes, an hour: longer ones are cut to
// it, so that every step fits in 32 bits but one product, and DOS, which
// has no 64-bit division, needs none.
inline constexpr int longest_ms = 3'600'000;

// A wait of ms in whole ticks, rounded up: never none, so that a short
// poll still lets the clock move, and never a tick more than it needs.
constexpr int from_ms(int ms)
{
    if (ms <= 0) {
        return 1;
    }
    const std::uint64_t inputs =
        static_cast<std::uint64_t>(ms < longest_ms ? ms : longest_ms) * timer_hz;
    // ms * hz / (65,536 * 1,000), rounded up: first by a shift, then in 32
    // bits, which rounds up to the same whole number.
    const auto per_thousand =
        static_cast<std::uint32_t>((inputs + timer_per_tick - 1) / timer_per_tick);
    return static_cast<int>((per_thousand + 999) / 1'000);
}

// How many ticks passed from one reading of the count to a later one, also
// across midnight, where the later reading is the smaller.
constexpr std::uint32_t elapsed(std::uint32_t from, std::uint32_t to)
{
    return to >= from ? to - from : per_day - from + to;
}

// Waits until count() has moved on by ticks, calling idle() between
// readings. Returns at the tick that completes the wait: it ends the
// ticks-th tick after the one it began in, so that waits in a row add up to
// their sum, and a budget counted in ticks takes as long as it says.
template <class Count, class Idle>
void wait(int ticks, Count&& count, Idle&& idle)
{
    const std::uint32_t needed = ticks > 0 ? static_cast<std::uint32_t>(ticks) : 1u;
    const std::uint32_t start = count();
    while (elapsed(start, count()) < needed) {
        idle();
    }
}

}  // namespace xpirset::ticks
