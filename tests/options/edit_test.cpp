// SPDX-License-Identifier: MIT
#include "options/edit.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "support/option_reach.hpp"
#include "support/record_bytes.hpp"

namespace xpirset {
namespace {

using test::decoded;
using test::encoded;
using Edit = std::function<void(UserRecord&)>;

// expiry_flags layout: basis in bits 0-1, action in bits 2-3.
constexpr unsigned basis_date = 1, basis_minutes = 2;
constexpr unsigned action_demote = 1, action_axe = 2;

// The day renewals count from here: a Thursday in December 2026.
constexpr LocalDate a_day{2026, 12, 17};

void set_basis(UserRecord& r, unsigned basis)
{
    r.expiry_flags = static_cast<std::uint8_t>((r.expiry_flags & ~0x03u) | basis);
}

void set_action(UserRecord& r, unsigned action)
{
    r.expiry_flags = static_cast<std::uint8_t>((r.expiry_flags & ~0x0Cu) | (action << 2));
}

// A record with every byte in use: random opaque data, the date's high half
// set, bits 4-7 of the flags set, action Demote and basis Minutes.
UserRecord busy_record()
{
    std::mt19937 rng(2003);
    UserRecord r = decoded(test::random_image(rng));
    r.expiry_flags = 0xA6;
    r.expiry_date |= 0xBEEF0000u;
    return r;
}

struct Case {
    std::vector<std::string> args;
    Edit expected;         // what the options must do to the starting record
    Edit setup = nullptr;  // changes to the starting record, if any
};

// "offset: actual/expected" for every byte that differs, in hex.
std::string byte_differences(const RecordImage& actual, const RecordImage& expected)
{
    std::string text;
    char line[32];
    for (std::size_t i = 0; i < actual.size(); ++i) {
        if (actual[i] != expected[i]) {
            std::snprintf(line, sizeof line, "%zu: %02x/%02x ", i, actual[i], expected[i]);
            text += line;
        }
    }
    return text;
}

// Applies each case to a busy record and compares all 240 bytes, so a case
// also fails when an option touches a byte it has no business with.
void check(const std::vector<Case>& cases)
{
    for (const Case& c : cases) {
        UserRecord start = busy_record();
        if (c.setup) {
            c.setup(start);
        }
        UserRecord actual = start;
        for (const std::string& arg : c.args) {
            apply_option(actual, arg, a_day);
        }
        UserRecord expected = start;
        c.expected(expected);
        std::string shown;
        for (const std::string& arg : c.args) {
            shown += " [" + arg + "]";
        }
        EXPECT_EQ(byte_differences(encoded(actual), encoded(expected)), "") << "options" << shown;
    }
}

Edit unchanged()
{
    return [](UserRecord&) {};
}

Edit date(unsigned month, unsigned day, unsigned year_field)
{
    return [=](UserRecord& r) {
        set_basis(r, basis_date);
        r.expiry_date = (r.expiry_date & 0xFFFF0000u) | PackedDate::of(month, day, year_field).bits;
    };
}

Edit adds_minutes(std::uint32_t amount)
{
    return [=](UserRecord& r) {
        set_basis(r, basis_minutes);
        r.expiry_minutes =
            static_cast<std::int32_t>(static_cast<std::uint32_t>(r.expiry_minutes) + amount);
    };
}

Edit keys(std::uint32_t value)
{
    return [=](UserRecord& r) { r.keys = value; };
}

Edit priv_level(std::int16_t level)
{
    return [=](UserRecord& r) { r.priv_level = level; };
}

Edit demote_to(std::uint16_t level)
{
    return [=](UserRecord& r) {
        set_action(r, action_demote);
        r.demote_priv = level;
    };
}

Edit axe()
{
    return [](UserRecord& r) { set_action(r, action_axe); };
}

Edit cleared()
{
    return [](UserRecord& r) {
        r.expiry_flags &= 0xF0;
        r.demote_priv = 0;
        r.expiry_minutes = 0;
        r.expiry_date &= 0xFFFF0000u;
    };
}

Edit both(Edit first, Edit second)
{
    return [=](UserRecord& r) {
        first(r);
        second(r);
    };
}

TEST(ApplyOption, DateClampsTheMonthAndDay)
{
    check({
        {{"D12/31/95"}, date(12, 31, 15)},
        {{"d12/31/95"}, date(12, 31, 15)},
        {{"D12-31-95"}, date(12, 31, 15)},
        {{"D12.31.95"}, date(12, 31, 15)},
        {{"D12/31/95 and more"}, date(12, 31, 15)},
        {{"D2/30/95"}, date(2, 28, 15)},
        {{"D2/29/96"}, date(2, 28, 16)},
        {{"D4/31/95"}, date(4, 30, 15)},
        {{"D6/31/95"}, date(6, 30, 15)},
        {{"D9/31/95"}, date(9, 30, 15)},
        {{"D11/31/95"}, date(11, 30, 15)},
        {{"D1/32/95"}, date(1, 31, 15)},
        {{"D5/0/95"}, date(5, 1, 15)},
        {{"D13/5/95"}, date(12, 5, 15)},
        {{"D0/5/95"}, date(1, 5, 15)},
        {{"D12"}, date(12, 1, 48)},
        {{"D12/31", "A"}, both(date(12, 31, 48), axe())},
        {{"D12", "NT"}, both(date(12, 1, 48), priv_level(-2))},
        {{"D", "M5"}, both(date(1, 1, 48), adds_minutes(5))},
    });
}

// The year field of a calendar year: years since 1980.
constexpr unsigned year(unsigned calendar_year)
{
    return calendar_year - 1980;
}

TEST(ApplyOption, DateYearsMeanWhatTheySay)
{
    check({
        {{"D12/31/27"}, date(12, 31, year(2027))},
        {{"D12/31/2027"}, date(12, 31, year(2027))},
        {{"D12/31/127"}, date(12, 31, year(2027))},  // counted from 1900, as the report shows it
        {{"D12/31/95"}, date(12, 31, year(1995))},
        {{"D12/31/1995"}, date(12, 31, year(1995))},
        {{"D12/31/00"}, date(12, 31, year(2000))},
        {{"D12/31/0"}, date(12, 31, year(2000))},
        {{"D12/31/79"}, date(12, 31, year(2079))},
        {{"D12/31/80"}, date(12, 31, year(1980))},
        {{"D12/31/99"}, date(12, 31, year(1999))},
        {{"D12/31/100"}, date(12, 31, year(2000))},
        {{"D12/31/207"}, date(12, 31, year(2107))},
        {{"D12/31/208"}, date(12, 31, year(2107))},
        {{"D12/31/999"}, date(12, 31, year(2107))},
        {{"D12/31/1000"}, date(12, 31, year(1980))},
        {{"D12/31/1979"}, date(12, 31, year(1980))},
        {{"D12/31/1980"}, date(12, 31, year(1980))},
        {{"D12/31/2107"}, date(12, 31, year(2107))},
        {{"D12/31/2108"}, date(12, 31, year(2107))},
        {{"D12/31/2200"}, date(12, 31, year(2107))},
        // Past 32 bits the number wraps, and the year is read from what is left.
        {{"D12/31/2147483648"}, date(12, 31, year(1980))},
        {{"D12/31/4294967295"}, date(12, 31, year(1980))},
        {{"D12/31/4294969323"}, date(12, 31, year(2027))},
        {{"D12/31/99999999999"}, date(12, 31, year(2107))},
        {{"D12/31/-1"}, date(12, 31, year(2001))},  // the sign is a separator
        // No year digits at all: 2028, as such dates have always been stored.
        {{"D12/31"}, date(12, 31, year(2028))},
        {{"D12/31/"}, date(12, 31, year(2028))},
        {{"D"}, date(1, 1, year(2028))},
        // The day is looked for from the start, so the month's digits are read
        // again as the day and the day's as the year.
        {{"D 5/10/95"}, date(5, 5, year(2010))},
        {{"D-5/10/95"}, date(1, 5, year(2010))},
        {{"D2/29/2024"}, date(2, 28, year(2024))},
    });
}

// D+N counts N days on from the later of today and the date the options
// before it left, if that is the expiry; it changes the basis and the date
// and nothing else. Any other text after D+ is a date, as it always was.
// The busy record's basis is Minutes, so its own date does not count.
TEST(ApplyOption, RenewalCountsOnFromTodayOrTheDateAhead)
{
    const Edit stored_2030 = date(1, 1, year(2030));
    check({
        {{"D+30"}, date(1, 16, year(2027))},
        {{"d+030"}, date(1, 16, year(2027))},
        {{"D+0"}, date(12, 17, year(2026))},
        {{"D+1"}, date(1, 2, year(2030)), stored_2030},
        {{"D2030-05-05", "D+30"}, date(6, 4, year(2030))},
        {{"D2020-05-05", "D+30"}, date(1, 16, year(2027))},
        {{"D+30", "D+30"}, date(2, 15, year(2027))},
        {{"D2028-02-28", "D+1"}, date(3, 1, year(2028))},
        {{"M5", "D+1"}, both(adds_minutes(5), date(12, 18, year(2026)))},
        {{"C", "D+1"}, both(cleared(), date(12, 18, year(2026))), stored_2030},
        {{"PT", "D+1"}, both(demote_to(0xFFFE), date(12, 18, year(2026)))},
        {{"D+99999"}, date(12, 31, year(2107))},
        {{"D+0000099999"}, date(12, 31, year(2107))},
        // Not a renewal: read as a date, as it always was.
        {{"D+100000"}, date(1, 1, year(2107))},
        {{"D+30x"}, date(12, 30, year(2028))},
        {{"D+"}, date(1, 1, year(2028))},
        {{"D+ 30"}, date(1, 30, year(2028))},
        {{"D++30"}, date(1, 30, year(2028))},
    });
}

// A first number of four or more digits as written is a year: the date is
// year, month, day. Each part is clamped as month/day/year dates are.
TEST(ApplyOption, IsoDatesReadYearMonthDay)
{
    check({
        {{"D2027-12-31"}, date(12, 31, year(2027))},
        {{"d2027/12/31"}, date(12, 31, year(2027))},
        {{"D2027.1.5"}, date(1, 5, year(2027))},
        {{"D2027-12-31T10:00"}, date(12, 31, year(2027))},
        {{"D1980-01-01"}, date(1, 1, year(1980))},
        {{"D2107-12-31"}, date(12, 31, year(2107))},
        {{"D 2027-12-31"}, date(12, 31, year(2027))},  // white space and a sign are skipped
        {{"D+2027-12-31"}, date(12, 31, year(2027))},
        {{"D02027-6-7"}, date(6, 7, year(2027))},  // digits as written, not the value
        // The year as written is a calendar year, clamped to the record's.
        {{"D0012-05-06"}, date(5, 6, year(1980))},
        {{"D0099-05-06"}, date(5, 6, year(1980))},
        {{"D1979-05-06"}, date(5, 6, year(1980))},
        {{"D2108-05-06"}, date(5, 6, year(2107))},
        {{"D-2027-12-31"}, date(12, 31, year(1980))},
        {{"D99999999999-5-6"}, date(5, 6, year(2107))},
        // Months and days clamped as ever: February stops at the 28th.
        {{"D2027-13-40"}, date(12, 31, year(2027))},
        {{"D2027-00-00"}, date(1, 1, year(2027))},
        {{"D2028-02-29"}, date(2, 28, year(2028))},
        {{"D2027-04-31"}, date(4, 30, year(2027))},
        // Parts left out read as 0, so as 1.
        {{"D2027"}, date(1, 1, year(2027))},
        {{"D2027-6"}, date(6, 1, year(2027))},
        {{"D2027-", "A"}, both(date(1, 1, year(2027)), axe())},
        // Three digits are not a year: 2027 is then the year of a
        // month/day/year date whose month is 202, as before.
        {{"D202-7-12"}, date(12, 7, year(2012))},
        {{"D12/31/2027"}, date(12, 31, year(2027))},
    });
}

TEST(ApplyOption, MinutesAddUpAndLoseTheSignBit)
{
    check({
        {{"M60", "M30"}, adds_minutes(90)},
        {{"M"}, adds_minutes(0)},
        {{"m15"}, adds_minutes(15)},
        {{"M+30"}, adds_minutes(30)},
        {{"M 45"}, adds_minutes(45)},
        {{"M-1"}, adds_minutes(2147483647u)},
        {{"M-5"}, adds_minutes(2147483643u)},
        {{"M-2147483648"}, adds_minutes(0)},
        {{"M4294967297"}, adds_minutes(1)},
        {{"M1"},
         [](UserRecord& r) {
             set_basis(r, basis_minutes);
             r.expiry_minutes = -2147483647 - 1;
         },
         [](UserRecord& r) { r.expiry_minutes = 2147483647; }},
    });
}

TEST(ApplyOption, KeysFollowTheirSigns)
{
    constexpr std::uint32_t a = 1u << 8, b = 1u << 9, c = 1u << 10, def = 7u << 11;
    check({
        {{"K+abc-def"}, keys(a | b | c), keys(def)},
        {{"Kabc"}, keys(a | b | c), keys(0)},
        {{"kABC"}, keys(a | b | c), keys(0)},
        {{"K12345678"}, keys(0xFF), keys(0)},
        {{"K-1"}, keys(0xFFFFFFFEu), keys(0xFFFFFFFFu)},
        {{"Kx"}, keys(0x80000000u), keys(0)},
        {{"K9a"}, keys(a), keys(0)},
        {{"K0a"}, keys(a), keys(0)},
        {{"KY"}, unchanged()},
        {{"KZ"}, unchanged()},
        {{"K0"}, unchanged()},
        {{"K+ab/cd"}, keys(a | b), keys(0)},
        {{"Kab cd"}, keys(a | b), keys(0)},
        {{"K+-a"}, keys(a), keys(0)},
        {{"K-+a"}, keys(~a), keys(0xFFFFFFFFu)},
        {{"K+\xE9"
          "a"},
         keys(a),
         keys(0)},
        {{"K\xE9"
          "a"},
         unchanged()},
        {{"K+"}, unchanged()},
        {{"K-"}, unchanged()},
        {{"Kab-"}, keys(a | b), keys(0)},
        {{"K-", "A"}, axe()},
        {{"K+", "PL"}, demote_to(1)},
    });
}

TEST(ApplyOption, LevelsComeFromOneLetter)
{
    check({
        {{"N"}, priv_level(0)},
        {{"NT"}, priv_level(-2)},
        {{"Nt"}, priv_level(-2)},
        {{"nsysop"}, priv_level(10)},
        {{"NS"}, priv_level(10)},
        {{"NExtra"}, priv_level(0)},
        {{"N9"}, priv_level(0)},
        {{"P"}, demote_to(0)},
        {{"PL"}, demote_to(1)},
        {{"Psysop"}, demote_to(10)},
        {{"PS"}, demote_to(10)},
        {{"Pt"}, demote_to(0xFFFE)},
        {{"ph"}, demote_to(11)},
    });
}

TEST(ApplyOption, ActionsClearingAndOrder)
{
    check({
        {{"A"}, axe()},
        {{"a"}, axe()},
        {{"Axe"}, axe()},
        {{"C"}, cleared()},
        {{"Cwhatever"}, cleared()},
        {{"PL", "D12/31/95", "M60", "C"}, cleared()},
        {{"C", "KX", "NH"},
         both(cleared(), both(keys(busy_record().keys | 0x80000000u), priv_level(11)))},
        {{"PL", "A"}, both(demote_to(1), axe())},
        {{"A", "PL"}, demote_to(1)},
        {{"A", "PN"}, demote_to(2)},
        {{"D12/31/95", "M60"}, both(date(12, 31, 15), adds_minutes(60))},
        {{"M60", "D12/31/95"}, both(adds_minutes(60), date(12, 31, 15))},
    });
}

TEST(ApplyOption, ArgumentsNamingNoOptionChangeNothing)
{
    check({
        {{""}, unchanged()},
        {{"-A"}, unchanged()},
        {{"/A"}, unchanged()},
        {{"xyz"}, unchanged()},
        {{"Z"}, unchanged()},
        {{" A"}, unchanged()},
        {{"\xC1"}, unchanged()},
        {{"\xE1"
          "A"},
         unchanged()},
        {{std::string("\0A", 2)}, unchanged()},
    });
}

TEST(ApplyOption, RandomOptionsTouchOnlyTheirOwnBytes)
{
    const std::string alphabet = "ACDKMNPacdkmnpXYZ0123456789+-/ .\t\xE9\xFF";
    std::mt19937 rng(4);
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    std::uniform_int_distribution<int> length(0, 12), count(1, 5);
    for (int n = 0; n < 3000; ++n) {
        const RecordImage before = test::random_image(rng);
        UserRecord record = decoded(before);
        test::ChangeMask allowed{};
        std::string shown;
        for (int k = count(rng); k > 0; --k) {
            std::string arg;
            for (int len = length(rng); len > 0; --len) {
                arg += alphabet[pick(rng)];
            }
            apply_option(record, arg, a_day);
            test::allow_option(allowed, arg);
            shown += " [" + arg + "]";
        }
        const RecordImage after = encoded(record);
        for (std::size_t i = 0; i < after.size(); ++i) {
            ASSERT_EQ((before[i] ^ after[i]) & ~allowed[i], 0)
                << "byte " << i << " changed by options" << shown;
        }
    }
}

// A record whose expiry is Demote on the Date, with 600 minutes stored too,
// so that an option's side effects on the action and the basis show.
UserRecord dated_record()
{
    UserRecord r = busy_record();
    set_action(r, action_demote);
    set_basis(r, basis_date);
    r.expiry_minutes = 600;
    return r;
}

// The options taken in turn, and what the last of them did: --strict's
// reason and the effect its warning tells; both empty when it is accepted.
struct OutcomeCase {
    std::vector<std::string> args;
    std::string reason;
    std::string effect;
    Edit setup = nullptr;
};

TEST(OptionRun, EachRefusalSaysAllTheOptionDid)
{
    const std::string forms = "not a date in the form m/d/y, yyyy-mm-dd or yyyy/mm/dd";
    const std::string unknown = "unknown option letter: the options are A C D K M N P";
    const std::string no_key = "is no key: the keys are 1-8 and A-X";
    const OutcomeCase cases[] = {
        {{"ned.bbs"}, "level letter 'e' names no level", "stored Disgrace"},
        {{"N"}, "no level letter", "stored Disgrace"},
        {{"Ntwit"},
         "give the level as one letter",
         "stored Twit (code -2, which the report shows as Invalid)"},
        {{"Nsysop"}, "give the level as one letter", "stored Sysop"},
        {{"PTwit"}, "give the level as one letter", "stored Twit"},
        {{"PX"}, "level letter 'X' names no level", "stored Disgrace"},
        {{"A", "PX"},
         "level letter 'X' names no level",
         "stored Disgrace, and the action went from Axe to Demote"},
        {{"C", "Psysop"},
         "give the level as one letter",
         "stored Sysop, and the action went from None to Demote"},
        {{"carol.bbs"}, "C takes nothing after its letter", "cleared the expiry"},
        {{"Axe"}, "A takes nothing after its letter", "stored the action Axe"},
        {{"D+30x"}, forms, "stored 2028-12-30"},
        {{"D+100000"}, forms, "stored 2107-01-01"},
        // Digits past 32 bits are no renewal of what they wrap to.
        {{"D+4294967396"}, forms, "stored 1980-01-01"},
        // A renewal past the last date the record holds stores that date.
        {{"D2107-12-01", "D+31"},
         "31 days on is past 2107-12-31, the last date the record holds",
         "stored 2107-12-31"},
        {{"D2107-12-31", "D+1"},
         "1 day on is past 2107-12-31, the last date the record holds",
         "stored 2107-12-31"},
        {{"M", "D+99999"},
         "99999 days on is past 2107-12-31, the last date the record holds",
         "stored 2107-12-31, and the basis went from Minutes to Date"},
        {{"M", "D2027-2-30"},
         "month 2 of 2027 has no day 30",
         "stored 2027-02-28, and the basis went from Minutes to Date"},
        {{"D2/29/2028"}, "the record stops February at the 28th", "stored 2028-02-28"},
        {{"D12/31/0027"}, "a year with a leading zero: write 2027 (or 27)", "stored 2027-12-31"},
        {{"D12/31/0207"}, "a year with a leading zero: write 2107", "stored 2107-12-31"},
        {{"D12/31/4294969323"}, forms, "stored 2027-12-31"},
        {{"D12/31/1970"},
         "the year 1970 is outside the years the record holds, 1980 to 2107",
         "stored 1980-12-31"},
        {{"D12/31"}, "no year: a date without one is stored in 2028", "stored 2028-12-31"},
        {{"mary.bbs"},
         "not a count of minutes: write M and decimal digits",
         "added 0 minutes, and the basis went from Date to Minutes"},
        {{"M", "M5x"}, "not a count of minutes: write M and decimal digits", "added 5 minutes"},
        {{"M4294967297"},
         "more than 2147483647 minutes; the count wraps past 2147483647",
         "added 1 minute, and the basis went from Date to Minutes"},
        {{"M-1"},
         "a negative count adds 2147483647 minutes; it does not subtract",
         "added 2147483647 minutes, the count wrapped to -2147483049 minutes, and the basis "
         "went from Date to Minutes"},
        {{"M2147483000", "M648"},
         "the minutes would come to 2147483648, past 2147483647",
         "added 648 minutes, and the count wrapped to -2147483648 minutes",
         [](UserRecord& r) { r.expiry_minutes = 0; }},
        {{"K+ab/cd"}, "'/' " + no_key, "turned on AB"},
        {{"K-1+2z"}, "'z' " + no_key, "turned on 2, off 1"},
        {{"K-"}, "no key after the last sign", "changed no key"},
        {{"K"}, "no keys: give keys 1-8 or A-X, each after an optional + or -", "changed no key"},
        {{"Kab-"}, "no key after the last sign", "turned on AB"},
        {{"-"}, unknown, "ignored"},
        {{"--strict"}, unknown + "; flags are not read after '--'", "ignored"},
        {{""}, "an empty argument is no option", "ignored"},
        // Accepted: no reason and nothing to tell.
        {{"K+a-a"}, "", ""},
        {{"D12/31/2027"}, "", ""},
        {{"D+30"}, "", ""},
        {{"D+29579"}, "", ""},  // onto 2107-12-31 from today
        {{"D2107-12-01", "D+30"}, "", ""},
        {{"D2107-12-31", "D+0"}, "", ""},
        {{"M2147483047"}, "", ""},
        {{"C", "M2147483647"}, "", ""},
        {{"NT"}, "", ""},
    };
    for (const OutcomeCase& c : cases) {
        UserRecord start = dated_record();
        if (c.setup) {
            c.setup(start);
        }
        OptionRun run(start, a_day);
        OptionOutcome outcome;
        std::string shown;
        for (const std::string& arg : c.args) {
            outcome = run.take(arg);
            shown += " [" + arg + "]";
        }
        EXPECT_EQ(outcome.accepted, c.reason.empty()) << shown;
        EXPECT_EQ(outcome.reason.data(), c.reason) << shown;
        EXPECT_EQ(outcome.effect.data(), c.effect) << shown;
    }
}

// The run stores what apply_option stores, option by option.
TEST(OptionRun, StoresWhatApplyOptionStores)
{
    const std::vector<std::string> args = {"A",     "PX",        "mary.bbs", "D2027-2-30",
                                           "M-1",   "K+ab/cd",   "D+30",     "D+99999",
                                           "Ntwit", "carol.bbs", "M5",       "D+1"};
    UserRecord applied = dated_record();
    OptionRun run(applied, a_day);
    for (const std::string& arg : args) {
        apply_option(applied, arg, a_day);
        (void)run.take(arg);
        EXPECT_EQ(byte_differences(encoded(run.record()), encoded(applied)), "") << arg;
    }
}

struct TotalCase {
    std::int32_t stored;
    std::vector<std::string> args;
    std::vector<std::string> rejected;
};

// Every option that takes the minutes past what the record holds is refused,
// not only the first.
TEST(OptionRun, MinutesStayWithinTheCountFromWhatIsStored)
{
    const TotalCase cases[] = {
        {0, {"M2147483647"}, {}},
        {1, {"M2147483647"}, {"M2147483647"}},
        {600, {"M2147483000", "M47"}, {}},
        {600, {"M2147483000", "M48"}, {"M48"}},
        {600, {"C", "M2147483647", "A"}, {}},
        {600, {"M2147483647", "C"}, {"M2147483647"}},
        {600, {"C", "M2147483647", "M1", "M1"}, {"M1", "M1"}},
        {0, {"M2000000000", "M200000000", "M1"}, {"M200000000", "M1"}},
        {-60, {"M2147483647"}, {}},
        {-2147483647 - 1, {"M2147483647", "M2147483647"}, {}},
        {2147483647, {"A", "PL", "D1/2/2027"}, {}},
        {2147483647, {"M0"}, {}},
        {2147483647, {"m1"}, {"m1"}},
    };
    for (const TotalCase& c : cases) {
        UserRecord start{};
        start.expiry_minutes = c.stored;
        OptionRun run(start, a_day);
        std::vector<std::string> rejected;
        for (const std::string& arg : c.args) {
            const OptionOutcome outcome = run.take(arg);
            if (!outcome.accepted) {
                rejected.push_back(arg);
                EXPECT_NE(std::string(outcome.reason.data()).find("past 2147483647"),
                          std::string::npos)
                    << outcome.reason.data();
            }
        }
        EXPECT_EQ(rejected, c.rejected) << "stored " << c.stored;
    }
}

// A record that expires on a date: action and basis as given, 31 December
// 2027 stored, 600 minutes beside it.
UserRecord expiring(unsigned action, unsigned basis)
{
    UserRecord r = busy_record();
    set_action(r, action);
    set_basis(r, basis);
    r.expiry_date = with_packed_date(r.expiry_date, PackedDate::of(12, 31, 2027 - 1980));
    r.expiry_minutes = 600;
    return r;
}

// The warnings about a line, each as "C undid X" or its reason, and "(refused)"
// after those --strict refuses.
std::vector<std::string> line_warnings(const UserRecord& start,
                                       const std::vector<std::string>& args, LocalDate today)
{
    OptionRun run(start, today);
    for (const std::string& arg : args) {
        (void)run.take(arg);
    }
    std::vector<std::string> said;
    run.finish(args, [&](const RecordWarning& warning) {
        std::string text =
            warning.slip == RecordSlip::cleared
                ? std::string(warning.clear) + " undid " + std::string(warning.undone)
                : std::string(warning.reason.data());
        EXPECT_EQ(warning.reason[0] == '\0', warning.slip == RecordSlip::cleared) << text;
        said.push_back(text + (warning.refused() ? " (refused)" : ""));
    });
    return said;
}

struct LineCase {
    std::vector<std::string> args;
    std::vector<std::string> said;
    UserRecord start = expiring(action_demote, basis_date);
    LocalDate today = {2026, 12, 17};
};

// What a line leaves in the record: an expiry that can never fire is
// refused, a date already past only said, and a line that leaves the expiry
// alone says nothing of it.
TEST(OptionRun, FinishJudgesTheLineOnTheRecordItLeaves)
{
    const std::string nothing = ": the board does nothing at expiry (refused)";
    const std::string next_logon = " has passed: the expiry acts at the next logon";
    const auto moved_back = [](const std::string& basis) {
        return ", before the 2027-12-31 the record held: the basis was " + basis +
               ", so it counted from today";
    };
    // Demote on a stored date.
    const auto on = [](int year, unsigned month, unsigned day) {
        UserRecord r = expiring(action_demote, basis_date);
        r.expiry_date = with_packed_date(
            r.expiry_date, PackedDate::of(month, day, static_cast<unsigned>(year - 1980)));
        return r;
    };
    const UserRecord dated = expiring(action_demote, basis_date);
    const UserRecord no_basis = expiring(action_demote, 0);
    const UserRecord no_action = expiring(0, basis_date);
    const UserRecord passed = [] {
        UserRecord r = expiring(action_axe, basis_date);
        r.expiry_date = with_packed_date(r.expiry_date, PackedDate::of(1, 1, 2020 - 1980));
        return r;
    }();
    const LineCase cases[] = {
        {{"C", "M1440"}, {"the basis is Minutes (1440) but the action None" + nothing}},
        {{"C", "PL"}, {"the action is Demote but the basis None" + nothing}},
        {{"C", "a"}, {"the action is Axe but the basis None" + nothing}},
        {{"C", "D1/2/2030"}, {"the basis is Date (2030-01-02) but the action None" + nothing}},
        {{"D12/31/2027", "C"}, {"C undid D12/31/2027 (refused)"}},
        {{"PL", "carol.bbs"}, {"carol.bbs undid PL (refused)"}},
        {{"A", "K+1", "D1/1/2028", "N", "c", "M5"},
         {"c undid A (refused)", "c undid D1/1/2028 (refused)",
          "the basis is Minutes (5) but the action None" + nothing}},
        // Each C undoes only what came after the C before it.
        {{"A", "C", "PL", "mary.bbs", "C", "C"},
         {"C undid A (refused)", "C undid PL (refused)", "C undid mary.bbs (refused)"}},
        {{"C", "PL", "D1/1/2030"}, {}},
        {{"C", "A", "M60"}, {}},
        // What was stored before counts once the line sets the expiry.
        {{"PL"}, {"the action is Demote but the basis None" + nothing}, no_basis},
        {{"M0"}, {"the basis is Minutes (600) but the action None" + nothing}, no_action},
        {{"K+1", "NS"}, {}, no_basis},
        {{}, {}, no_basis},
        {{"K+1"}, {}, no_action},
        {{"K+1"}, {}, passed},
        {{"x", "-A", ""}, {}, no_basis},
        // A date already past, by the day of the record's calendar.
        {{"D1/1/2020"}, {"the date 2020-01-01" + next_logon}},
        {{"D12/16/2026"}, {"the date 2026-12-16" + next_logon}},
        {{"D12/17/2026"}, {}},
        {{"D2/28/2028"}, {"the date 2028-02-28" + next_logon}, dated, {2028, 2, 29}},
        {{"D1/1/2020"}, {}, dated, LocalDate{}},
        {{"A"}, {"the date 2020-01-01" + next_logon}, passed},
        {{"M1"}, {}, passed},
        {{"D1/1/2020"},
         {"the basis is Date (2020-01-01) but the action None" + nothing},
         no_action},
        // A stored 29 February is 1 March: passed once 1 March is.
        {{"A"}, {"the date 2024-02-29" + next_logon}, on(2024, 2, 29)},
        {{"A"}, {}, on(2028, 2, 29), {2028, 2, 29}},
        {{"A"}, {}, on(2028, 2, 29), {2028, 3, 1}},
        {{"A"}, {"the date 2028-02-29" + next_logon}, on(2028, 2, 29), {2028, 3, 2}},
        // A renewal that stores a date before the one the record held, as
        // it counted from today, says so, and --strict lets it through.
        {{"M60", "D+30"}, {"a renewal of 30 days stored 2027-01-16" + moved_back("Minutes")}},
        {{"D+1"},
         {"a renewal of 1 day stored 2026-12-18" + moved_back("Minutes")},
         expiring(action_demote, basis_minutes)},
        {{"D+30"},
         {"a renewal of 30 days stored 2027-01-16" + moved_back("None")},
         expiring(action_demote, 0)},
        {{"M5", "D+30", "D+30"},
         {"a renewal of 30 days stored 2027-01-16" + moved_back("Minutes")}},
        {{"M5", "D+400"}, {}},  // 2028-01-21, after the date held
        {{"M5", "D+379"}, {}},  // 2027-12-31, the date held
        {{"M5", "D+378"}, {"a renewal of 378 days stored 2027-12-30" + moved_back("Minutes")}},
        {{"D+30"}, {}},  // on basis Date, from the date held
        {{"D2020-01-01", "M5", "D+30"}, {}},
        {{"C", "A", "D+30"}, {}},     // C cleared the date: there is none to move back
        {{"M5", "D12/31/2026"}, {}},  // a date given, not counted
        {{"D+30"},
         {"a renewal of 30 days stored 2027-01-16, before the 2028-02-29 the record held: "
          "the basis was Minutes, so it counted from today"},
         [&] {
             UserRecord r = on(2028, 2, 29);
             set_basis(r, basis_minutes);
             return r;
         }()},
        {{"M5", "D+30", "C"},
         {"a renewal of 30 days stored 2027-01-16" + moved_back("Minutes"), "C undid M5 (refused)",
          "C undid D+30 (refused)"}},
    };
    for (const LineCase& c : cases) {
        std::string shown;
        for (const std::string& arg : c.args) {
            shown += " [" + arg + "]";
        }
        EXPECT_EQ(line_warnings(c.start, c.args, c.today), c.said) << shown;
    }
}

}  // namespace
}  // namespace xpirset
