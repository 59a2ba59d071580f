// SPDX-License-Identifier: MIT
#include "option_reading.hpp"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "calendar.hpp"

namespace xpirset {
namespace {

// The century years pin the Gregorian rule: 2000 divides by 400 and has 29 days in February, while
// 2100 divides by 100 alone and has 28.
TEST(DaysInMonth, LeapYearsAsTheCalendarHasThem)
{
    const std::array<std::array<int, 3>, 9> cases = {{
        {2027, 1, 31},
        {2027, 2, 28},
        {2028, 2, 29},
        {2000, 2, 29},
        {2100, 2, 28},
        {1980, 2, 29},
        {2027, 4, 30},
        {2027, 11, 30},
        {2027, 12, 31},
    }};
    for (const auto& [year, month, days] : cases) {
        EXPECT_EQ(days_in({year, month}), days) << year << "-" << month;
    }
}

TEST(ParseDecimal, ReadsTheNumberAtTheStart)
{
    // One sign may follow leading white space; a second sign or a space after it leaves 0. Larger
    // numbers wrap modulo 2^32 instead of saturating: 4294967297 is 2^32 + 1, so 1. The literal
    // "\xA0" is split from "5" because a hex escape would otherwise take in the digit.
    const std::pair<std::string, std::int32_t> cases[] = {
        {"", 0},
        {"42", 42},
        {" \t\n\v\f\r-17x", -17},
        {"+5", 5},
        {"--5", 0},
        {"- 5", 0},
        {"12a3", 12},
        {"x12", 0},
        {"2147483647", 2147483647},
        {"2147483648", -2147483647 - 1},
        {"4294967295", -1},
        {"4294967297", 1},
        {"-4294967295", 1},
        {"\xA0"
         "5",
         0},
        {"\xB3", 0},  // no byte above 127 is a space or a digit
    };
    for (const auto& [text, value] : cases) {
        EXPECT_EQ(parse_decimal(text), value) << "[" << text << "]";
    }
}

TEST(LevelLetters, EveryByteGivesItsLevelOrNone)
{
    // Only capitals are listed, as the loop folds lower case before it looks a byte up.
    const std::map<char, std::int16_t> letters = {
        {'A', 8}, {'C', 7}, {'D', 0},  {'F', 5},  {'H', 11}, {'L', 1},
        {'N', 2}, {'P', 4}, {'S', 10}, {'T', -2}, {'W', 3},
    };
    for (int b = 0; b < 256; ++b) {
        const auto c = static_cast<char>(b);
        // Compares the int b, not c, since a plain char may be negative above 127.
        const bool lower = b >= 'a' && b <= 'z';
        const auto found = letters.find(lower ? static_cast<char>(b - 'a' + 'A') : c);
        // Keeps D, whose level is 0, apart from a byte with no level; priv_from_letter gives 0 for
        // both.
        const std::optional<std::int16_t> expected =
            found == letters.end() ? std::nullopt : std::optional(found->second);
        EXPECT_EQ(level_of_letter(c), expected) << "byte " << b;
        // What N and P store: the level, or Disgrace for any other byte.
        EXPECT_EQ(priv_from_letter(c), expected.value_or(0)) << "byte " << b;
    }
    EXPECT_EQ(level_of_letter('E'), std::nullopt) << "Extra has no letter";
}

TEST(KeyIndex, EveryByteGivesItsEntryOrNone)
{
    // Entry i of key_table has the i-th of these characters (see KeyTable).
    const std::string key_chars = "12345678ABCDEFGHIJKLMNOPQRSTUVWX";
    for (int b = 0; b < 256; ++b) {
        const auto c = static_cast<char>(b);
        const bool lower = b >= 'a' && b <= 'z';
        const std::size_t entry = key_chars.find(lower ? static_cast<char>(b - 'a' + 'A') : c);
        // A missing entry becomes npos, which is also what find returns for no match, so one
        // comparison covers both outcomes: 'a' gives 8, '9' gives npos.
        EXPECT_EQ(key_index(c).value_or(std::string::npos), entry) << "byte " << b;
    }
}

}  // namespace
}  // namespace xpirset
