// SPDX-License-Identifier: MIT
#include "options/record_calendar.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>

#include "record/codes.hpp"

namespace xpirset {
namespace {

// A date as "yyyy-mm-dd", the way a failing case reads best.
std::string text(PackedDate date)
{
    // The ten characters and the terminator fit with room to spare. The fields are printed as they
    // stand, so a date that is no day, such as 2027-13-01, can still be shown in a failure.
    char line[16];
    std::snprintf(line, sizeof line, "%04u-%02u-%02u", first_year + date.year(), date.month(),
                  date.day());
    return line;
}

PackedDate stored(int year, unsigned month, unsigned day)
{
    // Nothing is checked here: the tests need month 13, day 0 and 30 February. The year must lie
    // from first_year on, or the difference would wrap; 2027 is stored as 47.
    return PackedDate::of(month, day, static_cast<unsigned>(year - first_year));
}

// A record holding date on basis; the high half of the date field and the
// flags' upper bits are set, as a busy record has them.
UserRecord holding(ExpiryBasis basis, PackedDate date)
{
    UserRecord record;
    record.expiry_flags = with_basis(0xF4, basis);
    record.expiry_date = with_packed_date(0xBEEF0000u, date);
    return record;
}

// Every day of the record's calendar is a real date, the next one's date
// comes after it, and it reads back as the same day: the days can be
// counted in both directions without a gap or a double.
TEST(RecordCalendar, EveryDayIsOneDateInOrder)
{
    // Zero is below the order of the first day, which is 0 * 10000 + 101, so day 0 needs no case
    // of its own.
    unsigned previous = 0;
    for (std::int32_t day = 0; day <= last_record_day; ++day) {
        const PackedDate date = record_date(day);
        // A date that is no day gives nullopt, which is unequal to any number and fails here as
        // well. ASSERT stops at the first bad day, as one slip would shift the thousands after it.
        ASSERT_EQ(record_day(date), day) << text(date);
        // Month and day take at most two decimal digits, so these sums sort as the dates do.
        const unsigned order = date.year() * 10000 + date.month() * 100 + date.day();
        ASSERT_GT(order, previous) << "day " << day << " is " << text(date);
        previous = order;
    }
    EXPECT_EQ(text(record_date(0)), "1980-01-01");
    EXPECT_EQ(text(record_date(last_record_day)), "2107-12-31");
}

// Which stored dates are days of the record's calendar, and which local
// dates count as which day. A 29 February, stored or today's, is 1 March.
TEST(RecordCalendar, DaysOfStoredAndLocalDates)
{
    struct Stored {
        PackedDate date;
        const char* counts_as;
    };
    // 29 February is taken in common years too, 2027 and 2107 among them, while 30 February and 31
    // April are no days at all. The calendar thus has 365 days in every year.
    const Stored stored_cases[] = {
        {stored(2027, 2, 28), "2027-02-28"}, {stored(2028, 2, 29), "2028-03-01"},
        {stored(2027, 2, 29), "2027-03-01"}, {stored(2107, 2, 29), "2107-03-01"},
        {stored(1980, 2, 29), "1980-03-01"}, {stored(2027, 2, 30), "no date"},
        {stored(2027, 2, 31), "no date"},    {stored(2027, 4, 31), "no date"},
        {stored(2027, 13, 1), "no date"},    {stored(2027, 0, 1), "no date"},
        {stored(2027, 1, 0), "no date"},     {stored(2107, 12, 31), "2107-12-31"},
        {stored(1980, 1, 1), "1980-01-01"},
    };
    for (const Stored& c : stored_cases) {
        const std::optional<std::int32_t> day = record_day(c.date);
        EXPECT_EQ(day ? text(record_date(*day)) : "no date", c.counts_as) << text(c.date);
    }

    struct Local {
        LocalDate date;
        const char* counts_as;  // the record date that is its day
    };
    // A day before 1980 is held at day 0, so a clock set too early still gives a date that a
    // record can store.
    const Local local_cases[] = {
        {{2026, 12, 17}, "2026-12-17"}, {{2028, 2, 29}, "2028-03-01"},
        {{2000, 2, 29}, "2000-03-01"},  {{1979, 12, 31}, "1980-01-01"},
        {{1900, 6, 1}, "1980-01-01"},   {{2107, 12, 31}, "2107-12-31"},
    };
    for (const Local& c : local_cases) {
        EXPECT_EQ(text(record_date(record_day(c.date))), c.counts_as)
            << c.date.year << "-" << c.date.month << "-" << c.date.day;
    }
    // A date past the calendar becomes the one day after its last, and not the last itself. That
    // lets even a stored 2107-12-31 count as passed, and lets a renewal see that it has run out of
    // dates.
    EXPECT_EQ(record_day(LocalDate{2108, 1, 1}), last_record_day + 1);
    // The largest year an int holds must end up on the same day; multiplied by 365 as it is, it
    // would overflow.
    EXPECT_EQ(record_day(LocalDate{2147483647, 12, 31}), last_record_day + 1);
}

// The stored date is a starting point only if the basis is the date and the date is a day of the
// calendar. Otherwise the count starts from today, whatever the date field holds.
TEST(RecordCalendar, RenewalCountsFromTheLaterOfTodayAndTheStoredDate)
{
    struct Case {
        const char* what;
        LocalDate today;
        ExpiryBasis basis;
        PackedDate date;
        std::uint32_t days;
        const char* expected;
        bool clamped;
    };
    const LocalDate today{2026, 12, 17};
    const ExpiryBasis date = ExpiryBasis::date;
    // With today at 2026-12-17, a date passed in January is ignored and 30 days give 17 + 30 - 31,
    // the 16th of January. The most that fits is 81 years of 365 days and the 14 days left in
    // December, 29579; one more is clamped to the last date. Landing exactly on that date is not
    // clamping, but a today past 2107 is, even with 0 days.
    const Case cases[] = {
        {"a stored date ahead", today, date, stored(2027, 3, 1), 30, "2027-03-31", false},
        {"a stored date passed", today, date, stored(2026, 1, 10), 30, "2027-01-16", false},
        {"the stored date is today", today, date, stored(2026, 12, 17), 30, "2027-01-16", false},
        {"the day before today", today, date, stored(2026, 12, 16), 1, "2026-12-18", false},
        {"the day after today", today, date, stored(2026, 12, 18), 1, "2026-12-19", false},
        {"N=0 from a passed date is today", today, date, stored(2020, 5, 5), 0, "2026-12-17",
         false},
        {"N=0 keeps a date ahead", today, date, stored(2030, 5, 5), 0, "2030-05-05", false},
        {"the end of February", {2027, 2, 28}, date, PackedDate{}, 1, "2027-03-01", false},
        {"the end of February, leap year", today, date, stored(2028, 2, 28), 1, "2028-03-01",
         false},
        {"today 29 February is 1 March", {2028, 2, 29}, date, PackedDate{}, 0, "2028-03-01", false},
        {"a day after 29 February", {2028, 2, 29}, date, PackedDate{}, 1, "2028-03-02", false},
        {"a year has 365 days", {2028, 1, 1}, date, PackedDate{}, 365, "2029-01-01", false},
        {"the end of a year", {2026, 12, 31}, date, PackedDate{}, 1, "2027-01-01", false},
        {"onto the last date", {2107, 12, 30}, date, PackedDate{}, 1, "2107-12-31", false},
        {"the last date stored, N=0", today, date, stored(2107, 12, 31), 0, "2107-12-31", false},
        {"past the last date", today, date, stored(2107, 12, 31), 1, "2107-12-31", true},
        {"N=99999 from today", today, date, PackedDate{}, 99999, "2107-12-31", true},
        {"N=99999 from the first date",
         {1980, 1, 1},
         date,
         PackedDate{},
         99999,
         "2107-12-31",
         true},
        {"the most that fits from today", today, date, PackedDate{}, 29579, "2107-12-31", false},
        {"one more than fits", today, date, PackedDate{}, 29580, "2107-12-31", true},
        {"basis Minutes: the date is no expiry", today, ExpiryBasis::minutes, stored(2030, 1, 1), 1,
         "2026-12-18", false},
        {"basis None", today, ExpiryBasis::none, stored(2030, 1, 1), 1, "2026-12-18", false},
        {"month 13", today, date, stored(2030, 13, 1), 1, "2026-12-18", false},
        {"30 February", today, date, stored(2030, 2, 30), 1, "2026-12-18", false},
        {"a stored 29 February is 1 March", today, date, stored(2028, 2, 29), 30, "2028-03-31",
         false},
        {"a stored 29 February, N=0", today, date, stored(2028, 2, 29), 0, "2028-03-01", false},
        {"29 February of a common year", today, date, stored(2027, 2, 29), 1, "2027-03-02", false},
        {"a stored 29 February passed", today, date, stored(2024, 2, 29), 1, "2026-12-18", false},
        {"29 February on basis Minutes", today, ExpiryBasis::minutes, stored(2028, 2, 29), 1,
         "2026-12-18", false},
        {"day 0", today, date, stored(2030, 1, 0), 1, "2026-12-18", false},
        {"today before 1980", {1975, 6, 1}, date, PackedDate{}, 0, "1980-01-01", false},
        {"today past 2107", {2108, 1, 1}, date, PackedDate{}, 0, "2107-12-31", true},
    };
    for (const Case& c : cases) {
        // The date and the flag are checked apart, because 29579 and 29580 days give the same date
        // and differ in clamped alone.
        const Renewal renewal = renewal_date(holding(c.basis, c.date), c.days, c.today);
        EXPECT_EQ(text(renewal.date), c.expected) << c.what;
        EXPECT_EQ(renewal.clamped, c.clamped) << c.what;
    }
}

// For the warning that an expiry has already passed: a date acts at the
// next logon once today is after it, and a date that is no date never does.
TEST(RecordCalendar, StoredDateHasPassedOnlyBeforeToday)
{
    struct Case {
        PackedDate date;
        LocalDate today;
        bool passed;
    };
    // Both dates are compared as days of the calendar. On 29 February 2028 today counts as 1
    // March, so a stored 28 February has passed and a stored 1 March has not. A today in 1979
    // counts as 1980-01-01, which equals the first stored date and is not after it.
    const Case cases[] = {
        {stored(2026, 12, 16), {2026, 12, 17}, true},
        {stored(2026, 12, 17), {2026, 12, 17}, false},
        {stored(2026, 12, 18), {2026, 12, 17}, false},
        {stored(2028, 2, 28), {2028, 2, 29}, true},
        {stored(2028, 3, 1), {2028, 2, 29}, false},
        {stored(2107, 12, 31), {2108, 1, 1}, true},
        {stored(1980, 1, 1), {1979, 12, 31}, false},
        {stored(2020, 13, 1), {2026, 12, 17}, false},
        {stored(2020, 2, 30), {2026, 12, 17}, false},
        // A stored 29 February is 1 March: passed the day after.
        {stored(2024, 2, 29), {2026, 12, 17}, true},
        {stored(2028, 2, 29), {2028, 2, 29}, false},
        {stored(2028, 2, 29), {2028, 3, 1}, false},
        {stored(2028, 2, 29), {2028, 3, 2}, true},
        {stored(2027, 2, 29), {2027, 3, 2}, true},
    };
    // The basis plays no part here: has_passed is given the date alone, so a caller must look at
    // the basis itself.
    for (const Case& c : cases) {
        EXPECT_EQ(has_passed(c.date, c.today), c.passed)
            << text(c.date) << " on " << c.today.year << "-" << c.today.month << "-" << c.today.day;
    }
}

}  // namespace
}  // namespace xpirset
