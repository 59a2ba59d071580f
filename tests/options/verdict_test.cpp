// SPDX-License-Identifier: MIT
#include "options/reading.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "options/edit.hpp"

namespace xpirset {
namespace {

// An argument and what --strict says of it: accepted (""), or rejected with
// a reason that holds this text.
struct StrictCase {
    std::string arg;
    std::string reason;
};

TEST(Strict, AcceptsOnlyWhatStoresExactlyWhatItSays)
{
    const StrictCase cases[] = {
        // A and C: the letter alone.
        {"A", ""},
        {"c", ""},
        {"A1", "nothing after"},
        {"Axe", "nothing after"},
        {"C ", "nothing after"},
        // K: keys, each after an optional sign; at least one.
        {"K+abc-def", ""},
        {"K12345678ABCDEFGHIJKLMNOPQRSTUVWX", ""},
        {"kx", ""},
        {"K-1+2", ""},
        {"K", "no keys"},
        {"K+", "no key after"},
        {"Kab-", "no key after"},
        {"K+-a", "followed by a key"},
        {"KZ", "'Z' is no key"},
        {"K0", "'0' is no key"},
        {"K9a", "'9' is no key"},
        {"K+ab/cd", "'/' is no key"},
        {"Kab cd", "byte 0x20 is no key"},
        {"K\xE9", "byte 0xE9 is no key"},
        // M: digits, an optional +, at most 2147483647 as typed.
        {"M60", ""},
        {"m+30", ""},
        {"M0", ""},
        {"M2147483647", ""},
        {"M002147483647", ""},
        {"M2147483648", "more than 2147483647 minutes; the count wraps past 2147483647"},
        {"M99999999999", "more than 2147483647"},
        {"M4294967297", "more than 2147483647"},
        {"M5x", "not a count"},
        {"M", "not a count"},
        {"M+", "not a count"},
        {"M 45", "not a count"},
        {"M++5", "not a count"},
        {"M-1", "adds 2147483647 minutes; it does not subtract"},
        {"M-5", "adds 2147483643 minutes"},
        {"M-0", "adds 0 minutes"},
        // D: m/d/y with slashes, or ISO with exactly four year digits.
        {"D12/31/2027", ""},
        {"D12/31/27", ""},
        {"D12/31/127", ""},
        {"D1/2/3", ""},
        {"D01/02/1980", ""},
        {"D12/31/2107", ""},
        {"D2/28/2028", ""},
        {"D2027-12-31", ""},
        {"D2027/12/31", ""},
        {"D2027-1-5", ""},
        {"D2/29/2028", "stops February at the 28th"},
        {"D2028-02-29", "stops February at the 28th"},
        {"D2/29/2027", "no day 29"},
        {"D4/31/2027", "no day 31"},
        {"D1/0/2027", "no day 0"},
        {"D13/1/27", "no month 13"},
        {"D0/1/27", "no month 0"},
        {"D2027-13-01", "no month 13"},
        {"D12/31/1979", "outside the years"},
        {"D12/31/208", "outside the years"},
        {"D12/31/1000", "outside the years"},
        {"D2108-01-01", "outside the years"},
        {"D0012-05-06", "outside the years"},
        // A year of three or four digits with a leading zero: four digits
        // are the year itself and three count from 1900, so each of these
        // means a year the record cannot hold, and the tool stores another.
        {"D12/31/0027", "a year with a leading zero: write 2027 (or 27)"},
        {"D12/31/027", "a year with a leading zero: write 2027 (or 27)"},
        {"D12/31/0099", "a year with a leading zero: write 1999 (or 99)"},
        {"D12/31/0127", "a year with a leading zero: write 2027 (or 27)"},
        {"D12/31/0085", "a year with a leading zero: write 1985 (or 85)"},
        {"D12/31/0207", "a year with a leading zero: write 2107"},
        {"D12/31/0999", "the year 2899 is outside the years"},
        {"D12/31/05", ""},
        {"D01/02/99", ""},
        {"D12/31", "no year"},
        {"D12", "not a date"},
        {"D", "not a date"},
        {"D12-31-2027", "not a date"},
        {"D12.31.2027", "not a date"},
        {"D2027-12/31", "not a date"},
        {"D2027.12.31", "not a date"},
        {"D 12/31/2027", "not a date"},
        {"D-5/10/95", "not a date"},
        {"D12/31/2027 ", "not a date"},
        {"D12/31/2027x", "not a date"},
        {"D12//31/2027", "not a date"},
        {"D12/31/20271", "not a date"},
        {"D123/1/2027", "not a date"},
        {"D20270-12-31", "not a date"},
        {"D2027-123-1", "not a date"},
        {"D12/31/2027/5", "not a date"},
        // D+N: a renewal of 0 to 99999 days, its form good whatever it comes to.
        {"D+0", ""},
        {"d+030", ""},
        {"D+99999", ""},
        {"D+", "not a date"},
        {"D+ 30", "not a date"},
        {"D+3.5", "not a date"},
        {"D+30x", "not a date"},
        {"D+100000", "not a date"},
        {"D+4294967396", "not a date"},
        // N and P: exactly one level letter.
        {"NS", ""},
        {"Pt", ""},
        {"PD", ""},
        {"NE", "level letter 'E' names no level"},
        {"PX", "level letter 'X' names no level"},
        {"Ned.bbs", "level letter 'e' names no level"},
        {"P\x1B", "level letter byte 0x1B names no level"},
        {"N", "no level letter"},
        {"Psysop", "one letter"},
        // Anything else.
        {"", "empty argument"},
        {"X", "unknown option letter"},
        {"-A", "unknown option letter"},
        {"--json",
         "unknown option letter: the options are A C D K M N P; flags are not read after '--'"},
        {"-", "unknown option letter: the options are A C D K M N P"},
        {"/A", "unknown option letter: the options are A C D K M N P"},
        {std::string("A\0B", 3), ""},  // an argument ends at its NUL
        {std::string("\0A", 2), "empty argument"},
    };
    for (const StrictCase& c : cases) {
        const Verdict verdict = read_option(c.arg).verdict;
        if (c.reason.empty()) {
            EXPECT_TRUE(verdict.accepted)
                << "[" << c.arg << "] rejected: " << verdict.reason.data();
            EXPECT_STREQ(verdict.reason.data(), "") << "[" << c.arg << "]";
        } else {
            EXPECT_FALSE(verdict.accepted) << "[" << c.arg << "] accepted";
            EXPECT_NE(std::string(verdict.reason.data()).find(c.reason), std::string::npos)
                << "[" << c.arg << "]: " << verdict.reason.data();
        }
    }
}

// The numbers of a date argument, read back from its digits as the strict
// forms define them: year, month, day.
std::array<int, 3> numbers_of(const std::string& operand)
{
    std::vector<std::string> runs(1);
    for (const char c : operand) {
        if (c >= '0' && c <= '9') {
            runs.back() += c;
        } else {
            runs.emplace_back();
        }
    }
    const int first = std::stoi(runs.at(0)), second = std::stoi(runs.at(1));
    const int third = std::stoi(runs.at(2));
    if (runs[0].size() == 4) {
        return {first, second, third};
    }
    // The year by how it is written: two digits by the years rule, three
    // counted from 1900, four the year itself, leading zeros and all.
    const std::size_t digits = runs.at(2).size();
    const int year = digits <= 2   ? (third < 80 ? 2000 + third : 1900 + third)
                     : digits == 3 ? 1900 + third
                                   : third;
    return {year, first, second};
}

// Every D that --strict accepts stores the very date its digits say. The
// arguments are drawn as dates are written, right and wrong: runs of digits
// and the bytes between them.
TEST(Strict, AcceptedDatesStoreWhatTheySay)
{
    const std::string separators = "//--. x";
    std::mt19937 rng(18);
    std::uniform_int_distribution<int> kind(0, 6), small(0, 33), year(1975, 2112);
    std::discrete_distribution<int> runs({0, 1, 1, 4, 1});  // mostly three numbers
    std::uniform_int_distribution<int> three_digits(100, 999), five_digits(10000, 99999);
    std::uniform_int_distribution<std::size_t> separator(0, separators.size() - 1);
    // One number as people write one in a date, or mistype one.
    const auto number = [&]() -> std::string {
        char text[8];
        switch (kind(rng)) {
        case 0: std::snprintf(text, sizeof text, "%d", small(rng)); break;
        case 1: std::snprintf(text, sizeof text, "%02d", small(rng)); break;
        case 2:
            std::snprintf(text, sizeof text, "%04d", year(rng) % (small(rng) < 3 ? 100 : 10000));
            break;
        case 3: std::snprintf(text, sizeof text, "%d", year(rng) % 100); break;
        case 4: std::snprintf(text, sizeof text, "%d", three_digits(rng)); break;
        case 5:
            std::snprintf(text, sizeof text, "%03d", year(rng) % (small(rng) < 17 ? 100 : 1000));
            break;
        default:
            std::snprintf(text, sizeof text, "%d", small(rng) < 17 ? five_digits(rng) : 0);
            break;
        }
        return text;
    };
    int accepted = 0;
    for (int n = 0; n < 300000; ++n) {
        std::string operand;
        char between = separators[separator(rng)];  // mostly the same between each pair
        for (int run = runs(rng); run > 0; --run) {
            operand += number();
            if (run > 1) {
                between = small(rng) < 8 ? separators[separator(rng)] : between;
                operand += between;
            }
        }
        if (!read_option("D" + operand).verdict.accepted) {
            continue;
        }
        ++accepted;
        UserRecord record{};
        apply_option(record, "D" + operand, LocalDate{2026, 12, 17});
        const PackedDate date = packed_date(record.expiry_date);
        const std::array<int, 3> stored = {first_year + static_cast<int>(date.year()),
                                           static_cast<int>(date.month()),
                                           static_cast<int>(date.day())};
        ASSERT_EQ(stored, numbers_of(operand)) << "[D" << operand << "]";
    }
    EXPECT_GT(accepted, 1000) << "too few dates were drawn to show anything";
}

}  // namespace
}  // namespace xpirset
