// SPDX-License-Identifier: MIT
#include "command_line.hpp"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "calendar.hpp"
#include "options.hpp"
#include "record_bytes.hpp"

namespace xpirset {
namespace {

TEST(DaysInMonth, LeapYearsAsTheCalendarHasThem)
{
    // A year that 100 divides is leap only if 400 divides it too: 2000 gives 29 days and 2100
    // gives 28.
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
    // Leading ASCII white space and one sign are skipped, then digits are read up to the first
    // other byte; no digits give 0. Overflow wraps at 32 bits: 4294967297 is 2^32 + 1 and gives 1.
    // The lowest value is written -2147483647 - 1 because 2147483648 does not fit an int. The A0
    // case is two literals because \xA05 would be one hex escape.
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
    // D stores 0, the same number that priv_from_letter gives for a byte with no level.
    // level_of_letter tells the two apart, with an empty optional for the latter.
    const std::map<char, std::int16_t> letters = {
        {'A', 8}, {'C', 7}, {'D', 0},  {'F', 5},  {'H', 11}, {'L', 1},
        {'N', 2}, {'P', 4}, {'S', 10}, {'T', -2}, {'W', 3},
    };
    for (int b = 0; b < 256; ++b) {
        const auto c = static_cast<char>(b);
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
        const std::size_t entry = key_chars.find(lower ? static_cast<char>(b - 'a' + 'A') : c);
        // No entry is npos on both sides: find returns it, and value_or puts it in place of an
        // empty result.
        EXPECT_EQ(key_index(c).value_or(std::string::npos), entry) << "byte " << b;
    }
}

// The command line as main gets it, from strings the test owns.
struct Argv {
    // The pointers are taken last, because they hold only once strings has stopped changing: the
    // insert moves the strings, and a short one can keep its text inside itself. For the same
    // reason a copied Argv would point into the one it was copied from.
    explicit Argv(std::vector<std::string> words) : strings(std::move(words))
    {
        strings.insert(strings.begin(), "xpirset");
        for (std::string& s : strings) {
            pointers.push_back(s.data());
        }
        // main's argv ends in a null pointer that argc does not count; argc() counts strings, so
        // it leaves this entry out.
        pointers.push_back(nullptr);
    }
    [[nodiscard]] int argc() const { return static_cast<int>(strings.size()); }

    std::vector<std::string> strings;
    std::vector<char*> pointers;
};

struct FlagsCase {
    std::vector<std::string> args;
    std::string flags;  // the flags read: h(elp) v(ersion) s(trict) n (dry run) j(son) ?(unknown)
    // Empty when no file name is given, which differs from an empty word given as the name, as in
    // the last case.
    std::optional<std::string> path;
    std::vector<std::string> options;
};

// The letters come in this fixed order and once each, whatever was typed: --strict -n --dry-run
// --json gives snj.
std::string letters_of(const Flags& flags)
{
    std::string letters;
    letters += flags.help ? "h" : "";
    letters += flags.version ? "v" : "";
    letters += flags.strict ? "s" : "";
    letters += flags.dry_run ? "n" : "";
    letters += flags.json ? "j" : "";
    letters += flags.unknown ? "?" : "";
    return letters;
}

TEST(CommandLine, FlagsLeadAndTheFileNameEndsThem)
{
    // -- ends the flags and is dropped, so a second -- is the file name. Before that, a longer
    // word that starts with two dashes is a flag, known or not, which is why --- gives ? while -x
    // is a name.
    const FlagsCase cases[] = {
        {{"f.bbs"}, "", "f.bbs", {}},
        {{"f.bbs", "A", "D1/2/2027"}, "", "f.bbs", {"A", "D1/2/2027"}},
        {{"--json", "f.bbs"}, "j", "f.bbs", {}},
        {{"--strict", "-n", "--dry-run", "--json", "f.bbs", "M5"}, "snj", "f.bbs", {"M5"}},
        {{"-h"}, "h", std::nullopt, {}},
        {{"--help", "--jsn"}, "h?", std::nullopt, {}},
        {{"--version", "f.bbs"}, "v", "f.bbs", {}},
        {{"--jsn", "f.bbs"}, "?", "f.bbs", {}},
        {{"--", "--json"}, "", "--json", {}},
        {{"--json", "--", "--", "A"}, "j", "--", {"A"}},
        {{"--json"}, "j", std::nullopt, {}},
        {{"--"}, "", std::nullopt, {}},
        // After the file name nothing is a flag; single-dash words other
        // than -h and -n are file names, as they always were.
        {{"f.bbs", "--json", "-n"}, "", "f.bbs", {"--json", "-n"}},
        {{"-x", "A"}, "", "-x", {"A"}},
        {{"-", "A"}, "", "-", {"A"}},
        {{"-nj", "A"}, "", "-nj", {"A"}},
        {{"./--json"}, "", "./--json", {}},
        {{"---", "f.bbs"}, "?", "f.bbs", {}},
        {{"--JSON", "f.bbs"}, "?", "f.bbs", {}},
        {{"", "A"}, "", "", {"A"}},
    };
    for (const FlagsCase& c : cases) {
        Argv argv(c.args);
        // Splitting only sorts the words into groups; read_flags gives the flags their meaning.
        // path_index counts in argv, where 0 is the program's name and so can stand for no file
        // name: for --json -- -- A it is 3.
        const CommandLine line = split_command_line(argv.argc(), argv.pointers.data());
        std::string shown;
        for (const std::string& arg : c.args) {
            shown += " [" + arg + "]";
        }
        EXPECT_EQ(letters_of(read_flags(line.flags)), c.flags) << shown;
        if (c.path) {
            ASSERT_NE(line.path_index, 0) << shown;
            EXPECT_EQ(argv.pointers[static_cast<std::size_t>(line.path_index)], *c.path) << shown;
        } else {
            EXPECT_EQ(line.path_index, 0) << shown;
        }
        const std::vector<std::string> options(line.options.begin(), line.options.end());
        EXPECT_EQ(options, c.options) << shown;
    }
}

// An argument and what --strict says of it: accepted (""), or rejected with
// a reason that holds this text.
struct StrictCase {
    std::string arg;
    std::string reason;
};

TEST(Strict, AcceptsOnlyWhatStoresExactlyWhatItSays)
{
    // M-5 is refused because it would add 2^31 - 5 = 2147483643 minutes. A year below 80 is in the
    // 2000s and one from 80 to 999 counts from 1900, so 127 is 2027 and 208 is 2108, past the last
    // year, 2107. 29 February is refused even in a leap year, because the 28th would be stored.
    // The strings with a NUL are given a length, as the literal alone would end there.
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
        {"M2147483648", "more than 2147483647"},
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
        {"D2/29/2028", "stored as the 28th"},
        {"D2028-02-29", "stored as the 28th"},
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
        // N and P: exactly one level letter.
        {"NS", ""},
        {"Pt", ""},
        {"PD", ""},
        {"NE", "Extra has no letter"},
        {"PX", "no level has this letter"},
        {"N", "no level letter"},
        {"Psysop", "one letter"},
        // Anything else.
        {"", "empty argument"},
        {"X", "unknown option letter"},
        {"-A", "unknown option letter"},
        {"--json", "unknown option letter"},
        {std::string("A\0B", 3), ""},  // an argument ends at its NUL
        {std::string("\0A", 2), "empty argument"},
    };
    for (const StrictCase& c : cases) {
        // Made anew for each word, so text left by an earlier rejection cannot match.
        Reason reason{};
        const bool accepted = check_option(c.arg, reason);
        if (c.reason.empty()) {
            EXPECT_TRUE(accepted) << "[" << c.arg << "] rejected: " << reason.data();
        } else {
            EXPECT_FALSE(accepted) << "[" << c.arg << "] accepted";
            EXPECT_NE(std::string(reason.data()).find(c.reason), std::string::npos)
                << "[" << c.arg << "]: " << reason.data();
        }
    }
}

struct TotalCase {
    std::int32_t stored;
    std::vector<std::string> args;
    std::vector<std::string> rejected;
};

TEST(Strict, MinutesStayWithinTheCountFromWhatIsStored)
{
    // 600 + 2147483000 + 47 is 2147483647, the most allowed; 48 is one too many. C sets the total
    // to 0, which helps the words after it and not those before. A refused word still counts: once
    // M200000000 is refused, M1 is too, though 2000000001 would fit. A negative start leaves more
    // room: -2147483648 plus 2147483647 twice is 2147483646.
    const TotalCase cases[] = {
        {0, {"M2147483647"}, {}},
        {1, {"M2147483647"}, {"M2147483647"}},
        {600, {"M2147483000", "M47"}, {}},
        {600, {"M2147483000", "M48"}, {"M48"}},
        {600, {"C", "M2147483647", "A"}, {}},
        {600, {"M2147483647", "C"}, {"M2147483647"}},
        {0, {"M2000000000", "M200000000", "M1"}, {"M200000000", "M1"}},
        {-60, {"M2147483647"}, {}},
        {-2147483647 - 1, {"M2147483647", "M2147483647"}, {}},
        {2147483647, {"A", "PL", "D1/2/2027"}, {}},
        {2147483647, {"M0"}, {}},
        {2147483647, {"m1"}, {"m1"}},
    };
    for (const TotalCase& c : cases) {
        // One total serves all the words of a case, since what take answers depends on the words
        // before.
        MinutesTotal total(c.stored);
        std::vector<std::string> rejected;
        for (const std::string& arg : c.args) {
            Reason reason{};
            if (!total.take(arg, reason)) {
                rejected.push_back(arg);
                EXPECT_NE(std::string(reason.data()).find("past 2147483647"), std::string::npos)
                    << reason.data();
            }
        }
        EXPECT_EQ(rejected, c.rejected) << "stored " << c.stored;
    }
}

// The numbers of a date argument, read back from its digits as the strict
// forms define them: year, month, day.
std::array<int, 3> numbers_of(const std::string& operand)
{
    // Starts with one empty run, so that back() is valid for a first digit.
    std::vector<std::string> runs(1);
    for (const char c : operand) {
        if (c >= '0' && c <= '9') {
            runs.back() += c;
        } else {
            runs.emplace_back();
        }
    }
    // at and stoi throw on a number that is missing or empty, so an accepted argument with fewer
    // than three numbers fails the test and is not read as some date.
    const int first = std::stoi(runs.at(0)), second = std::stoi(runs.at(1));
    const int third = std::stoi(runs.at(2));
    // Four digits in front mean the ISO order, since a month has at most two.
    if (runs[0].size() == 4) {
        return {first, second, third};
    }
    // 27 gives 2027, 95 gives 1995 and 127 gives 2027; from 1000 on the year is taken as typed.
    const int year = third < 80 ? 2000 + third : third < 1000 ? 1900 + third : third;
    return {year, first, second};
}

// Every D that --strict accepts stores the very date its digits say. The
// arguments are drawn as dates are written, right and wrong: runs of digits
// and the bytes between them.
TEST(Strict, AcceptedDatesStoreWhatTheySay)
{
    const std::string separators = "//--. x";
    // The fixed seed draws the same words on each run with the same library, so a failure can be
    // repeated.
    std::mt19937 rng(18);
    // The ranges go past what is valid: 0 and 33 for days and months, 1975 and 2112 around the
    // years 1980 to 2107.
    std::uniform_int_distribution<int> kind(0, 5), small(0, 33), year(1975, 2112);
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
            // In 3 draws of 34 a year such as 2027 is cut to 27 and padded to 0027; otherwise %
            // 10000 leaves it whole.
            std::snprintf(text, sizeof text, "%04d", year(rng) % (small(rng) < 3 ? 100 : 10000));
            break;
        case 3: std::snprintf(text, sizeof text, "%d", year(rng) % 100); break;
        case 4: std::snprintf(text, sizeof text, "%d", three_digits(rng)); break;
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
                // In 8 draws of 34 the separator is drawn anew, which can mix two kinds, as in
                // 2027-12/31.
                between = small(rng) < 8 ? separators[separator(rng)] : between;
                operand += between;
            }
        }
        Reason reason{};
        // Rejected words are passed over, as the claim is about accepted ones only.
        if (!check_option("D" + operand, reason)) {
            continue;
        }
        ++accepted;
        // A new record each time, so a date left by an earlier word cannot pass for this one.
        UserRecord record{};
        apply_option(record, "D" + operand);
        const PackedDate date = packed_date(record.expiry_date);
        const std::array<int, 3> stored = {first_year + static_cast<int>(date.year()),
                                           static_cast<int>(date.month()),
                                           static_cast<int>(date.day())};
        ASSERT_EQ(stored, numbers_of(operand)) << "[D" << operand << "]";
    }
    // Without this the test would also pass if check_option rejected everything.
    EXPECT_GT(accepted, 1000) << "too few dates were drawn to show anything";
}

}  // namespace
}  // namespace xpirset
