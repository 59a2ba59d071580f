// SPDX-License-Identifier: MIT
// Counting days in the record's own calendar: the years 1980 to 2107, each
// of 365 days, since the record has never been given a 29th of February.
// Renewals count forward in it, and a stored date is compared with today
// in it.
#pragma once

#include <cstdint>
#include <optional>

#include "options/calendar.hpp"
#include "record/user_record.hpp"

namespace xpirset {

// Days of the record's calendar are numbered from 1 January 1980, day 0, to
// 31 December 2107, the last date the record holds.
inline constexpr std::int32_t last_record_day = 128 * 365 - 1;

// The day a stored date is, when it is a date: month 1-12 and a day within
// it. February stops at the 28th in the record's calendar, but a stored 29
// February, which another program may have written, counts as 1 March, as
// today's does. Any other day past a month's end is no date.
[[nodiscard]] std::optional<std::int32_t> record_day(PackedDate date);

// The first day of the record's calendar that is not before date: 29
// February counts as 1 March, a date before 1980 as 1 January 1980, and a
// date past the last as last_record_day + 1, a day the record cannot hold.
[[nodiscard]] std::int32_t record_day(LocalDate date);

// The stored form of a day from 0 to last_record_day.
[[nodiscard]] PackedDate record_date(std::int32_t day);

// Whether a stored date lies before today. A date that is no date (month
// 13, 30 February) has not passed.
[[nodiscard]] bool has_passed(PackedDate stored, LocalDate today);

// The most days a renewal adds.
inline constexpr std::uint32_t max_renewal_days = 99999;

struct Renewal {
    PackedDate date;
    bool clamped = false;  // the count went past the last date, which was stored
};

// The date days on from the later of today and the record's expiry date,
// where that date counts only if the basis is Date and it is a date, 29
// February counting as 1 March.
// A count past 31 December 2107 stops there, and says so.
[[nodiscard]] Renewal renewal_date(const UserRecord& record, std::uint32_t days, LocalDate today);

}  // namespace xpirset
