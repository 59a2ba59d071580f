// SPDX-License-Identifier: MIT
// Today, as the run sees it. The clock is asked once, at the start of a
// run, and the date is handed down as a plain value, so that the code that
// counts from today never reads the clock and a test gives it any day.
#pragma once

#include <optional>

namespace xpirset {

// A date of the calendar as the local clock gives it: the year as written
// (2026), the month (1-12) and the day (1-31), 29 February included.
struct LocalDate {
    int year = 0;
    int month = 0;
    int day = 0;
};

// The local date, as `date +%F` prints it; nothing when the clock gives
// none. Each platform's file has its own way to ask.
[[nodiscard]] std::optional<LocalDate> local_today();

}  // namespace xpirset
