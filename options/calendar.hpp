// SPDX-License-Identifier: MIT
// The calendar as people write dates: which days a month has. The record's
// own dates never hold a 29th of February, but the dates people type, the
// ISO dates the JSON report gives and today's date follow the calendar.
#pragma once

namespace xpirset {

// A date of the calendar as the local clock gives it: the year as written
// (2026), the month (1-12) and the day (1-31), 29 February included. The
// clock is asked once, at the start of a run, and the date handed down as a
// plain value, so that the code that counts from today never reads the
// clock and a test gives it any day.
struct LocalDate {
    int year = 0;
    int month = 0;
    int day = 0;
};

// A month of the calendar: its year as written (2027) and its number (1-12).
struct CalendarMonth {
    int year;
    int month;
};

// The days of a month of the calendar, 29 February included in leap years.
[[nodiscard]] constexpr int days_in(CalendarMonth m)
{
    switch (m.month) {
    case 2: return (m.year % 4 == 0 && (m.year % 100 != 0 || m.year % 400 == 0)) ? 29 : 28;
    case 4:
    case 6:
    case 9:
    case 11: return 30;
    default: return 31;
    }
}

}  // namespace xpirset
