// SPDX-License-Identifier: MIT
#include "options/reading.hpp"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "options/calendar.hpp"

namespace xpirset {
namespace {

// The cases follow the Gregorian rule on both of its exceptions: 2000 is divisible by 400 and
// keeps its 29 February, while 2100 is divisible by 100 but not by 400 and has 28 days. 1980 is in
// because the record's calendar begins there.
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

// A text without digits where the number should stand gives 0 and not an error, so a caller can't
// tell "x12" from "0" by the value alone. White space and one sign may come before the digits, and
// whatever follows them is ignored.
TEST(ParseDecimal, ReadsTheNumberAtTheStart)
{
    // A number too large wraps modulo 2^32 and is then read as signed: 4294967297 is 2^32 + 1 and
    // gives 1, and 4294967295 gives -1. The lowest value is written as -2147483647 - 1 because the
    // literal 2147483648 does not fit an int. "\xA0" and "5" stand apart because a hex escape
    // takes in every hex digit after it.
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
    // Capitals alone are listed, since the loop folds a small letter to its capital before it
    // looks here. D is a real level of 0, so level_of_letter must return 0 for it and nullopt for
    // a byte without a level.
    const std::map<char, std::int16_t> letters = {
        {'A', 8}, {'C', 7}, {'D', 0},  {'F', 5},  {'H', 11}, {'L', 1},
        {'N', 2}, {'P', 4}, {'S', 10}, {'T', -2}, {'W', 3},
    };
    // The counter is an int because a char could never reach 256 and the loop would not end.
    for (int b = 0; b < 256; ++b) {
        const auto c = static_cast<char>(b);
        // The fold is by ASCII range and not by toupper, so that a locale can't turn a byte above
        // 127 into a letter.
        const bool lower = b >= 'a' && b <= 'z';
        const auto found = letters.find(lower ? static_cast<char>(b - 'a' + 'A') : c);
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
        // std::string's find does not match the terminator, so byte 0 gives npos like any other
        // byte that is no key. '1' gives 0, 'A' gives 8 and 'X' gives 31.
        const std::size_t entry = key_chars.find(lower ? static_cast<char>(b - 'a' + 'A') : c);
        // npos stands for "no entry" on both sides, so one comparison covers the bytes that are
        // keys and those that are not.
        EXPECT_EQ(key_index(c).value_or(std::string::npos), entry) << "byte " << b;
    }
}

// The operands of K and M as --strict reads them, written here from the
// forms alone: nullopt where the form is not one it takes.
constexpr std::uint64_t max_count = 2147483647;

// This answers the same question as read_minutes by other means, whole-string searches and a
// 64-bit conversion, so that a mistake in the one is unlikely to be repeated in the other.
std::optional<std::uint32_t> strict_minutes(const std::string& count)
{
    // rfind from position 0 asks whether the text starts with '+'. One sign is taken off and no
    // more: "++5" leaves "+5", which the digit check below refuses.
    const std::string digits = count.rfind('+', 0) == 0 ? count.substr(1) : count;
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) {
        return std::nullopt;
    }
    // Leading zeros must not count towards the length. The min keeps the last digit when there is
    // nothing but zeros: "000" finds npos, takes position 2 and leaves "0". The subtraction can't
    // wrap, as an empty text has returned already.
    const std::string significant =
        digits.substr(std::min(digits.find_first_not_of('0'), digits.size() - 1));
    // The length is tested first because stoull throws on a number past 64 bits; ten digits or
    // fewer fit.
    if (significant.size() > 10 || std::stoull(significant) > max_count) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(std::stoull(significant));
}

// Bit i for the i-th key character, either case.
std::uint32_t key_bits(const std::string& keys)
{
    const std::string key_chars = "12345678ABCDEFGHIJKLMNOPQRSTUVWX";
    std::uint32_t bits = 0;
    // The characters must be keys, since the position found becomes the shift count and EXPECT_NE
    // does not stop the function. "ABC" gives positions 8, 9 and 10, so the bits are 0x700.
    for (const char c : keys) {
        const std::size_t i = key_chars.find(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
        EXPECT_NE(i, std::string::npos) << "[" << keys << "]";
        bits |= 1u << i;
    }
    return bits;
}

std::optional<KeyChange> strict_keys(const std::string& keys)
{
    const std::string key_chars = "12345678ABCDEFGHIJKLMNOPQRSTUVWXabcdefghijklmnopqrstuvwx";
    if (keys.empty()) {
        return std::nullopt;
    }
    KeyChange change;
    bool on = true;
    for (std::size_t pos = 0; pos < keys.size(); ++pos) {
        // A sign holds for the keys after it until the next sign, and none at the start means on.
        // Stepping past it here makes the check below look at the byte right after it, so "ab-"
        // fails at the end of the text and "+-a" fails on the '-'.
        if (keys[pos] == '+' || keys[pos] == '-') {
            on = keys[pos++] == '+';
        }
        if (pos == keys.size() || key_chars.find(keys[pos]) == std::string::npos) {
            return std::nullopt;
        }
        const std::uint32_t bit = key_bits(std::string(1, keys[pos]));
        // The later mention of a key wins: setting its bit in one mask clears it in the other.
        // "a-a" first puts A in on, then moves it to off.
        change.on = on ? change.on | bit : change.on & ~bit;
        change.off = on ? change.off & ~bit : change.off | bit;
    }
    return change;
}

// Whether the verdict is the one expected: accepted for "", otherwise
// refused with a reason that holds the text.
::testing::AssertionResult verdict_is(const Verdict& verdict, const std::string& reason)
{
    const std::string said = verdict.reason.data();
    // Both halves of the verdict must agree: accepted with a reason left in it fails, and so does
    // refused without the expected words.
    if (reason.empty() ? verdict.accepted && said.empty()
                       : !verdict.accepted && said.find(reason) != std::string::npos) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << (verdict.accepted ? "accepted" : "refused: " + said) << "; expected "
           << (reason.empty() ? "accepted" : "a reason with \"" + reason + "\"");
}

// A refused count still has a value, and the table fixes it too. The verdict is also held against
// strict_minutes, so the table and the written form of the rule can't drift apart.
TEST(OneWalk, MinutesGiveTheirValueAndVerdictTogether)
{
    struct Case {
        std::string count;
        std::uint32_t added;
        std::string reason;  // "" when --strict takes it
    };
    // The value is the low 31 bits of the wrapped number. -5 is 0xFFFFFFFB, which leaves
    // 0x7FFFFFFB or 2147483643, and -2147483648 is 0x80000000, which leaves 0. A '-' as the first
    // byte decides the reason even when the rest is malformed, as in "-5x"; after white space it
    // does not, as in " -1".
    const Case cases[] = {
        {"60", 60, ""},
        {"+30", 30, ""},
        {"0", 0, ""},
        {"2147483647", 2147483647, ""},
        {"002147483647", 2147483647, ""},
        {"000000000000000000000000000060", 60, ""},
        {"", 0, "not a count"},
        {"+", 0, "not a count"},
        {"-", 0, "a negative count adds 0 minutes"},
        {"-1", 2147483647, "a negative count adds 2147483647 minutes; it does not subtract"},
        {"-5", 2147483643, "adds 2147483643 minutes"},
        {"-0", 0, "adds 0 minutes"},
        {"--5", 0, "adds 0 minutes"},
        {"-+5", 0, "adds 0 minutes"},
        {"-5x", 2147483643, "adds 2147483643 minutes"},
        {"-2147483648", 0, "adds 0 minutes"},
        {"-4294967295", 1, "adds 1 minutes"},
        {"++5", 0, "not a count"},
        {"+-5", 0, "not a count"},
        {"5+", 5, "not a count"},
        {"5-", 5, "not a count"},
        {"+5+", 5, "not a count"},
        {" 45", 45, "not a count"},
        {"\t\n\v\f\r7", 7, "not a count"},
        {" +7", 7, "not a count"},
        {" -1", 2147483647, "not a count"},  // the sign after white space still counts
        {"5 ", 5, "not a count"},
        {"12a3", 12, "not a count"},
        {"0x10", 0, "not a count"},
        {"\xE9"
         "5",
         0, "not a count"},
        {"5\xE9", 5, "not a count"},
        {"\xA0"
         "5",
         0, "not a count"},
        {"2147483648", 0, "more than 2147483647 minutes; the count wraps past 2147483647"},
        {"4294967295", 2147483647, "more than 2147483647"},
        {"4294967296", 0, "more than 2147483647"},
        {"4294967297", 1, "more than 2147483647"},
        {"+4294967357", 61, "more than 2147483647"},
        {"99999999999", 1215752191, "more than 2147483647"},
        // 2^64 + 60: the digits wrap to 60, but it is no count of 60.
        {"18446744073709551676", 60, "more than 2147483647"},
    };
    for (const Case& c : cases) {
        const Reading<std::uint32_t> reading = read_minutes(c.count);
        EXPECT_EQ(reading.value, c.added) << "[M" << c.count << "]";
        EXPECT_TRUE(verdict_is(reading.verdict, c.reason)) << "[M" << c.count << "]";
        EXPECT_EQ(reading.verdict.accepted, strict_minutes(c.count).has_value())
            << "[M" << c.count << "]";
    }
}

TEST(OneWalk, KeysGiveTheirValueAndVerdictTogether)
{
    struct Case {
        std::string keys;
        std::string on;
        std::string off;
        std::string reason;  // "" when --strict takes it
    };
    // A letter or digit that is no key is passed over and the keys go on, so "9a" turns on A.
    // Another byte that is no key ends them unless it comes right after a sign: " ab" turns on
    // nothing, while "-/a" turns off A. In "+-a" the '-' is taken as that byte, so the '+' stays
    // in force.
    const Case cases[] = {
        {"+abc-def", "ABC", "DEF", ""},
        {"abc", "ABC", "", ""},
        {"-1", "", "1", ""},
        {"x", "X", "", ""},
        {"k-1+2", "K2", "1", ""},
        {"12345678ABCDEFGHIJKLMNOPQRSTUVWX", "12345678ABCDEFGHIJKLMNOPQRSTUVWX", "", ""},
        {"a-a", "", "A", ""},
        {"-a+a", "A", "", ""},
        {"", "", "", "no keys: give keys 1-8 or A-X"},
        {"+", "", "", "no key after the last sign"},
        {"-", "", "", "no key after the last sign"},
        {"ab-", "AB", "", "no key after the last sign"},
        {"ab+", "AB", "", "no key after the last sign"},
        {"+-a", "A", "", "a sign must be followed by a key"},
        {"-+a", "", "A", "a sign must be followed by a key"},
        {"++", "", "", "a sign must be followed by a key"},
        {"a+-", "A", "", "a sign must be followed by a key"},
        {"9a", "A", "", "'9' is no key: the keys are 1-8 and A-X"},
        {"0a", "A", "", "'0' is no key"},
        {"Y", "", "", "'Y' is no key"},
        {"z9y1", "1", "", "'z' is no key"},  // the first refusal is named
        {"+ab/cd", "AB", "", "'/' is no key"},
        {"-/a", "", "A", "'/' is no key"},
        {"ab cd", "AB", "", "byte 0x20 is no key"},
        {" ab", "", "", "byte 0x20 is no key"},
        {"\xE9", "", "", "byte 0xE9 is no key"},
        {"a\xE9"
         "b",
         "A", "", "byte 0xE9 is no key"},
        // Right after a sign any byte is taken as a key, and the keys go on.
        {"+\xE9"
         "b",
         "B", "", "byte 0xE9 is no key"},
        {"-\x7F"
         "c",
         "", "C", "byte 0x7F is no key"},
    };
    for (const Case& c : cases) {
        const Reading<KeyChange> reading = read_keys(c.keys);
        EXPECT_EQ(reading.value.on, key_bits(c.on)) << "[K" << c.keys << "]";
        EXPECT_EQ(reading.value.off, key_bits(c.off)) << "[K" << c.keys << "]";
        EXPECT_TRUE(verdict_is(reading.verdict, c.reason)) << "[K" << c.keys << "]";
        EXPECT_EQ(reading.verdict.accepted, strict_keys(c.keys).has_value())
            << "[K" << c.keys << "]";
    }
}

// Every operand of up to `length` bytes drawn from the alphabet.
std::vector<std::string> operands_of(const std::string& alphabet, std::size_t length)
{
    std::vector<std::string> operands = {""};
    // The list grows while it is walked, each text giving its longer ones, so the loop goes by
    // index: push_back may move the elements and leave an iterator dangling. It ends because texts
    // of full length add nothing. Eight characters and length 5 give 37449 operands.
    for (std::size_t from = 0; from < operands.size(); ++from) {
        if (operands[from].size() < length) {
            for (const char c : alphabet) {
                operands.push_back(operands[from] + c);
            }
        }
    }
    return operands;
}

// --strict takes exactly the operands written in its forms, and each of them
// stores what it says; the minutes stored are parse_decimal's, whatever the
// verdict.
TEST(OneWalk, StrictTakesExactlyTheWrittenFormsAndStoresWhatTheySay)
{
    std::vector<std::string> counts = operands_of("+-079 x\xE9", 5);
    // The seed is fixed so that a failing count comes up again on the next run.
    std::mt19937 rng(31);
    // Up to 24 digits goes well past the 20 of 2^64, where a reader that gathers digits in 64 bits
    // would wrap.
    std::uniform_int_distribution<int> digit(0, 9), length(1, 24), zeros(0, 3), sign(0, 3);
    for (int n = 0; n < 20000; ++n) {
        std::string count = std::string(static_cast<std::size_t>(zeros(rng)), '0');
        for (int i = length(rng); i > 0; --i) {
            count += static_cast<char>('0' + digit(rng));
        }
        // 0 gives '+', 1 gives '-', and 2 and 3 leave the count bare, about half of the draws.
        const int signed_as = sign(rng);
        counts.push_back((signed_as == 0 ? "+" : signed_as == 1 ? "-" : "") + count);
    }
    // Random digits rarely fall next to the limit, so the 12 counts on either side of it are
    // added, plain and with a sign and a leading zero.
    for (std::uint64_t near = max_count - 12; near <= max_count + 12; ++near) {
        counts.push_back(std::to_string(near));
        counts.push_back("+0" + std::to_string(near));
    }
    for (const std::string& count : counts) {
        const Reading<std::uint32_t> reading = read_minutes(count);
        const std::optional<std::uint32_t> written = strict_minutes(count);
        ASSERT_EQ(reading.verdict.accepted, written.has_value())
            << "[M" << count << "]: " << reading.verdict.reason.data();
        if (written) {
            ASSERT_EQ(reading.value, *written) << "[M" << count << "]";
        }
        // The cast to unsigned comes before the mask so that a negative number keeps its two's
        // complement bits: -1 becomes 0xFFFFFFFF and then 2147483647.
        ASSERT_EQ(reading.value, static_cast<std::uint32_t>(parse_decimal(count)) & 0x7FFFFFFFu)
            << "[M" << count << "]";
    }

    for (const std::string& keys : operands_of("+-1a9Zx/ \xE9", 4)) {
        const Reading<KeyChange> reading = read_keys(keys);
        const std::optional<KeyChange> written = strict_keys(keys);
        ASSERT_EQ(reading.verdict.accepted, written.has_value())
            << "[K" << keys << "]: " << reading.verdict.reason.data();
        if (written) {
            ASSERT_EQ(reading.value.on, written->on) << "[K" << keys << "]";
            ASSERT_EQ(reading.value.off, written->off) << "[K" << keys << "]";
        }
        // This holds for refused operands too. A key in both masks would make the result depend on
        // which mask is applied first.
        ASSERT_EQ(reading.value.on & reading.value.off, 0u) << "[K" << keys << "]";
    }
}

}  // namespace
}  // namespace xpirset
