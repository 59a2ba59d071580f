// SPDX-License-Identifier: MIT
#include "options/record_calendar.hpp"

#include <algorithm>
#include <array>

#include "record/codes.hpp"

namespace xpirset {
namespace {

constexpr std::int32_t days_a_year = 365;

// The days of each month, and the days of the year before each month.
constexpr std::array<std::int32_t, 12> month_days = {31, 28, 31, 30, 31, 30,
                                                     31, 31, 30, 31, 30, 31};
constexpr std::array<std::int32_t, 13> days_before = {0,   31,  59,  90,  120, 151, 181,
                                                      212, 243, 273, 304, 334, 365};

constexpr bool tables_agree()
{
    for (std::size_t m = 0; m != month_days.size(); ++m) {
        if (days_before[m + 1] - days_before[m] != month_days[m]) {
            return false;
        }
    }
    return true;
}
static_assert(tables_agree());
static_assert(days_before[12] == days_a_year);
static_assert(last_record_day == (last_year - first_year + 1) * days_a_year - 1);

}  // namespace

std::optional<std::int32_t> record_day(PackedDate date)
{
    const auto month = static_cast<std::int32_t>(date.month());
    const auto day = static_cast<std::int32_t>(date.day());
    if (month < 1 || month > 12 || day < 1) {
        return std::nullopt;
    }
    // A stored 29 February, which the options never write but another
    // program may, comes after the 28th: it is 1 March, as today's 29
    // February is, so that a renewal counts on from it, not from today.
    const std::int32_t last =
        month_days[static_cast<std::size_t>(month - 1)] + (month == 2 ? 1 : 0);
    if (day > last) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(date.year()) * days_a_year +
           days_before[static_cast<std::size_t>(month - 1)] + day - 1;
}

std::int32_t record_day(LocalDate date)
{
    if (date.year < first_year) {
        return 0;
    }
    if (date.year > last_year) {
        return last_record_day + 1;
    }
    const auto month = static_cast<std::size_t>(std::clamp(date.month, 1, 12) - 1);
    // A day the month does not have in the record, 29 February, is the
    // first of the next month; December has all its days, so the year
    // never moves on.
    const std::int32_t day = std::clamp(date.day, 1, month_days[month] + 1);
    return (date.year - first_year) * days_a_year + days_before[month] + day - 1;
}

PackedDate record_date(std::int32_t day)
{
    day = std::clamp(day, std::int32_t{0}, last_record_day);
    const std::int32_t year = day / days_a_year;
    const std::int32_t in_year = day % days_a_year;
    std::size_t month = 0;
    while (days_before[month + 1] <= in_year) {
        ++month;
    }
    return PackedDate::of(static_cast<unsigned>(month + 1),
                          static_cast<unsigned>(in_year - days_before[month] + 1),
                          static_cast<unsigned>(year));
}

bool has_passed(PackedDate stored, LocalDate today)
{
    const std::optional<std::int32_t> day = record_day(stored);
    return day && *day < record_day(today);
}

Renewal renewal_date(const UserRecord& record, std::uint32_t days, LocalDate today)
{
    std::int32_t from = record_day(today);
    if (expiry_basis(record.expiry_flags) == static_cast<unsigned>(ExpiryBasis::date)) {
        if (const std::optional<std::int32_t> stored =
                record_day(packed_date(record.expiry_date))) {
            from = std::max(from, *stored);
        }
    }
    const std::int64_t day = std::int64_t{from} + days;
    if (day > last_record_day) {
        return {record_date(last_record_day), true};
    }
    return {record_date(static_cast<std::int32_t>(day)), false};
}

}  // namespace xpirset
