// SPDX-License-Identifier: MIT
#include "option_values.hpp"

#include <algorithm>

#include "calendar.hpp"

namespace xpirset {
namespace {

// The text from pos on. Slicing this way cannot throw, so the tool needs no
// C++ runtime library beyond the headers.
std::string_view from(std::string_view text, std::size_t pos)
{
    text.remove_prefix(std::min(pos, text.size()));
    return text;
}

std::size_t skip_digits(std::string_view text, std::size_t pos)
{
    while (pos < text.size() && is_digit(text[pos])) {
        ++pos;
    }
    return pos;
}

std::size_t skip_non_digits(std::string_view text, std::size_t pos)
{
    while (pos < text.size() && !is_digit(text[pos])) {
        ++pos;
    }
    return pos;
}

// Moves past a run of digits, then past a run of anything else: from one
// number of a date to the next, whatever separates them.
std::size_t next_number(std::string_view text, std::size_t pos)
{
    return skip_non_digits(text, skip_digits(text, pos));
}

// The last day the record stores for a month. February stops at the 28th:
// the record has never been given a 29th.
std::int32_t last_stored_day(std::int32_t month)
{
    return month == 2 ? 28 : days_in({first_year, month});
}

std::uint32_t year_field(std::int32_t year)
{
    return static_cast<std::uint32_t>(
        std::clamp(year, std::int32_t{first_year}, std::int32_t{last_year}) - first_year);
}

PackedDate packed(std::int32_t year, std::int32_t month, std::int32_t day)
{
    month = std::clamp(month, std::int32_t{1}, std::int32_t{12});
    day = std::clamp(day, std::int32_t{1}, last_stored_day(month));
    return PackedDate::of(static_cast<unsigned>(month), static_cast<unsigned>(day),
                          year_field(year));
}

// The year, month and day of an ISO date: the year is the first number as
// written, the month the next run of digits after the year's, the day the
// run after that. year_end is where the year's digits end.
PackedDate iso_date(std::string_view operand, std::size_t year_end)
{
    const std::int32_t year = parse_decimal(operand);
    std::size_t pos = skip_non_digits(operand, year_end);
    const std::int32_t month = parse_decimal(from(operand, pos));
    pos = next_number(operand, pos);
    return packed(year, month, parse_decimal(from(operand, pos)));
}

// A year of 1 to 4 digits is read by the years rule; a date without one
// gets 2028, as such dates always have.
PackedDate month_day_year(std::string_view operand)
{
    const std::int32_t month =
        std::clamp(parse_decimal(operand), std::int32_t{1}, std::int32_t{12});
    // The day is looked for from the start of the operand, not from where the
    // month's digits ended: "D 5/10/95" reads 5 as both month and day.
    std::size_t pos = next_number(operand, 0);
    const std::int32_t day = parse_decimal(from(operand, pos));
    pos = next_number(operand, pos);
    const std::string_view year_text = from(operand, pos);
    constexpr std::int32_t undated_year = 2028;
    const std::int32_t year =
        year_text.empty() ? undated_year : calendar_year(parse_decimal(year_text));
    return packed(year, month, day);
}

// A first number of four or more digits as written is a year, and the date
// is ISO: year, month, day. Every other form is month/day/year.
PackedDate date_of(std::string_view operand)
{
    std::size_t start = 0;
    while (start < operand.size() && is_space(operand[start])) {
        ++start;
    }
    if (start < operand.size() && (operand[start] == '-' || operand[start] == '+')) {
        ++start;
    }
    const std::size_t year_end = skip_digits(operand, start);
    if (year_end - start >= 4) {
        return iso_date(operand, year_end);
    }
    return month_day_year(operand);
}

// A sign holds until the next sign. The byte right after a sign is always
// taken as a key character, even when it is none: "+-a" turns A on. Any
// other byte that is neither a sign, a digit nor a letter ends the keys.
KeyChange key_change_of(std::string_view operand)
{
    KeyChange change;
    bool turn_on = true;
    std::size_t pos = 0;
    while (pos < operand.size()) {
        char c = operand[pos];
        if (c != '+' && c != '-' && !is_digit(c) && !is_letter(c)) {
            break;
        }
        if (c == '+' || c == '-') {
            turn_on = c == '+';
            if (++pos == operand.size()) {
                break;
            }
            c = operand[pos];
        }
        if (const auto index = key_index(c)) {
            const std::uint32_t mask = key_table[*index].mask;
            change.on = turn_on ? (change.on | mask) : (change.on & ~mask);
            change.off = turn_on ? (change.off & ~mask) : (change.off | mask);
        }
        ++pos;
    }
    return change;
}

}  // namespace

std::int32_t parse_decimal(std::string_view text)
{
    std::size_t pos = 0;
    while (pos < text.size() && is_space(text[pos])) {
        ++pos;
    }
    bool negative = false;
    if (pos < text.size() && (text[pos] == '-' || text[pos] == '+')) {
        negative = text[pos] == '-';
        ++pos;
    }
    // Unsigned, so that digits past 32 bits wrap modulo 2^32 on every host
    // instead of overflowing: a long count gives M what it gave earlier runs.
    std::uint32_t value = 0;
    for (; pos < text.size() && is_digit(text[pos]); ++pos) {
        value = value * 10u + static_cast<std::uint32_t>(text[pos] - '0');
    }
    return static_cast<std::int32_t>(negative ? 0u - value : value);
}

// Two digits mean what they say, four digits are the year itself, and three
// digits count from 1900, so scripts that write 127 for 2027, as the report
// prints it, keep their dates. A negative number, which only digits past 32
// bits can give, stays below every year the record holds.
std::int32_t calendar_year(std::int32_t number)
{
    if (number >= 0 && number < 80) {
        return number + 2000;
    }
    if (number >= 80 && number < 1000) {
        return number + 1900;
    }
    return number;
}

Reading<PackedDate> read_date(std::string_view operand)
{
    const PackedDate date = date_of(operand);
    return {date, judge_date(operand, date)};
}

// A negative count loses its sign bit rather than being subtracted: M-1 adds
// 2,147,483,647. Operators' scripts already pass M-1 and expect the minutes
// that earlier runs stored for it, so this stays; --strict rejects it.
Reading<std::uint32_t> read_minutes(std::string_view operand)
{
    const std::uint32_t added = static_cast<std::uint32_t>(parse_decimal(operand)) & 0x7FFFFFFFu;
    return {added, judge_minutes(operand, added)};
}

// Only the one byte after N or P counts: "Psysop" and "PS" are the same.
Reading<std::int16_t> read_level(std::string_view operand)
{
    const std::int16_t level = priv_from_letter(operand.empty() ? '\0' : operand.front());
    return {level, judge_level(operand, level)};
}

Reading<KeyChange> read_keys(std::string_view operand)
{
    const KeyChange change = key_change_of(operand);
    return {change, judge_keys(operand, change)};
}

OptionReading read_option(std::string_view arg)
{
    arg = c_string(arg);
    OptionReading option;
    if (arg.empty()) {
        option.verdict = judge_no_option(arg);
        return option;
    }
    const std::string_view operand = from(arg, 1);
    switch (const char letter = ascii_upper(arg.front())) {
    case 'A':
    case 'C':
        option.letter = letter;
        option.verdict = judge_letter_alone(letter, operand);
        break;
    case 'D': {
        option.letter = letter;
        auto [date, verdict] = read_date(operand);
        option.date = date;
        option.verdict = verdict;
        break;
    }
    case 'K': {
        option.letter = letter;
        auto [keys, verdict] = read_keys(operand);
        option.keys = keys;
        option.verdict = verdict;
        break;
    }
    case 'M': {
        option.letter = letter;
        auto [minutes, verdict] = read_minutes(operand);
        option.minutes = minutes;
        option.verdict = verdict;
        break;
    }
    case 'N':
    case 'P': {
        option.letter = letter;
        auto [level, verdict] = read_level(operand);
        option.level = level;
        option.verdict = verdict;
        break;
    }
    default:
        // No prefix character: "-A" and "/A" name no option.
        option.verdict = judge_no_option(arg);
        break;
    }
    return option;
}

Verdict take_minutes(MinutesTotal& total, const OptionReading& option)
{
    if (option.letter == 'C') {
        total.clear();
    } else if (option.letter == 'M') {
        return total.add(option.minutes);
    }
    return {};
}

}  // namespace xpirset
