// SPDX-License-Identifier: MIT
#include "file/ticks.hpp"

#include <gtest/gtest.h>

#include <cstdint>

namespace xpirset::ticks {
namespace {

// The file layer's waits and bounds, and what each comes to in ticks.
TEST(TicksTest, EachWaitIsRoundedUpToWholeTicks)
{
    struct Case {
        const char* what;
        int ms;
        int ticks;
    };
    const Case cases[] = {
        {"a lock's poll, an empty file's poll", 20, 1},
        {"a part record's wait", 50, 1},
        {"an empty file's second", 1'000, 19},
        {"the settle rule's bound", 2'000, 37},
        {"the lock's bound", 10'000, 183},
        {"one tick's length, rounded down", 54, 1},
        {"a hair over a tick", 55, 2},
        {"a millisecond", 1, 1},
        {"no time at all still waits", 0, 1},
        {"nor does a wait below zero vanish", -5, 1},
        {"an hour, the longest", 3'600'000, 65'544},
        {"longer is cut to an hour", 7'200'000, 65'544},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(from_ms(c.ms), c.ticks);
    }
}

// Against a tick's exact length, 65,536 timer inputs: every wait is at least
// as long as it says, and one tick less would be shorter.
TEST(TicksTest, RoundingNeverShortensNorAddsATick)
{
    for (int ms = 1; ms <= 20'000; ++ms) {
        const auto ticks = static_cast<std::uint64_t>(from_ms(ms));
        const std::uint64_t wanted = static_cast<std::uint64_t>(ms) * timer_hz;
        ASSERT_GE(ticks * timer_per_tick * 1'000, wanted) << ms << " ms";
        ASSERT_LT((ticks - 1) * timer_per_tick * 1'000, wanted) << ms << " ms";
    }
}

TEST(TicksTest, ElapsedCountsAcrossMidnight)
{
    struct Case {
        const char* what;
        std::uint32_t from, to, elapsed;
    };
    const Case cases[] = {
        {"no tick yet", 500, 500, 0},
        {"within a day", 500, 683, 183},
        {"the last tick of the day", per_day - 1, 0, 1},
        {"across midnight", per_day - 100, 82, 182},
        {"from midnight to the last tick", 0, per_day - 1, per_day - 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(elapsed(c.from, c.to), c.elapsed);
    }
}

// A BIOS count that moves on by step while the program gives its time
// away, and sets itself back to 0 at midnight as the BIOS does.
struct FakeCount {
    std::uint32_t now;
    std::uint32_t step;
    int idles = 0;
    int readings = 0;

    std::uint32_t read()
    {
        ++readings;
        return now;
    }
    void idle()
    {
        ++idles;
        now = (now + step) % per_day;
    }
};

TEST(TicksTest, WaitEndsAtTheTickThatCompletesIt)
{
    struct Case {
        const char* what;
        std::uint32_t start, step;
        int ticks;
        std::uint32_t ends_at;
    };
    const Case cases[] = {
        {"a poll", 1'000, 1, 1, 1'001},
        {"an empty file's second", 1'000, 1, 19, 1'019},
        {"the lock's bound across midnight", per_day - 3, 1, 183, 180},
        {"no wait becomes zero", 1'000, 1, 0, 1'001},
        {"ticks missed while another program ran", per_day - 1, 5, 7, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeCount count{c.start, c.step};
        const auto read = [&] { return count.read(); };
        const auto idle = [&] { count.idle(); };
        wait(c.ticks, read, idle);
        EXPECT_EQ(count.now, c.ends_at);
        // Read once at the start, then once before each time slice given
        // back and once more at the end.
        EXPECT_EQ(count.readings, count.idles + 2);
    }
}

}  // namespace
}  // namespace xpirset::ticks
