// SPDX-License-Identifier: MIT
#include "option_reading.hpp"

#include <algorithm>

#include "calendar.hpp"
#include "command_line.hpp"
#include "record_calendar.hpp"

namespace xpirset {
namespace {

// The text from pos on. Slicing this way cannot throw, so the tool needs no
// C++ runtime library beyond the headers.
std::string_view from(std::string_view text, std::size_t pos)
{
    text.remove_prefix(std::min(pos, text.size()));
    return text;
}

// A byte of an argument as a reason names it: printable ASCII as itself in
// quotes, anything else by its code, so no reason holds a control byte.
struct ByteName {
    std::array<char, 16> text{};
};
ByteName name_byte(char c)
{
    ByteName name;
    const auto byte = static_cast<unsigned char>(c);
    if (byte > 0x20 && byte < 0x7F) {
        std::snprintf(name.text.data(), name.text.size(), "'%c'", c);
    } else {
        std::snprintf(name.text.data(), name.text.size(), "byte 0x%02X",
                      static_cast<unsigned>(byte));
    }
    return name;
}

// The runs of decimal digits in a date's operand, in order. Both the date
// stored and --strict's verdict are read from these runs, and from nothing
// else but the sign before the first number. A fourth run is kept only to
// tell that there are more than three.
struct DigitRuns {
    std::array<std::size_t, 4> start{};
    std::array<std::size_t, 4> end{};
    std::size_t count = 0;

    [[nodiscard]] std::string_view text(std::string_view operand, std::size_t i) const
    {
        return {operand.data() + start[i], end[i] - start[i]};
    }
    // The value of run i, or 0 where there is no such run: a date that ends
    // early reads each missing number as 0.
    [[nodiscard]] std::int32_t value(std::string_view operand, std::size_t i) const
    {
        return i < count ? parse_decimal(text(operand, i)) : 0;
    }
};

DigitRuns digit_runs(std::string_view operand)
{
    DigitRuns runs;
    std::size_t pos = 0;
    while (runs.count < runs.start.size()) {
        while (pos < operand.size() && !is_digit(operand[pos])) {
            ++pos;
        }
        if (pos == operand.size()) {
            break;
        }
        runs.start[runs.count] = pos;
        while (pos < operand.size() && is_digit(operand[pos])) {
            ++pos;
        }
        runs.end[runs.count++] = pos;
    }
    return runs;
}

// A date as written: calendar year, month and day.
struct WrittenDate {
    std::int32_t year;
    std::int32_t month;
    std::int32_t day;
};

// The last day the record stores for a month. February stops at the 28th:
// the record has never been given a 29th.
std::int32_t last_stored_day(std::int32_t month)
{
    return month == 2 ? 28 : days_in({first_year, month});
}

PackedDate packed(WrittenDate date)
{
    const std::int32_t month = std::clamp(date.month, std::int32_t{1}, std::int32_t{12});
    const std::int32_t day = std::clamp(date.day, std::int32_t{1}, last_stored_day(month));
    const std::int32_t year =
        std::clamp(date.year, std::int32_t{first_year}, std::int32_t{last_year}) - first_year;
    return PackedDate::of(static_cast<unsigned>(month), static_cast<unsigned>(day),
                          static_cast<unsigned>(year));
}

// The date as the lenient reading takes it, before clamping. A first number
// of four or more digits as written, after white space and a sign, is a year,
// and the date is ISO: year, month, day. Every other form is month/day/year,
// whose day is looked for from the start of the operand, not from where the
// month's digits ended: "D 5/10/95" reads 5 as both month and day. A
// month/day/year date without year digits gets 2028, as such dates always
// have.
WrittenDate lenient_date(std::string_view operand, const DigitRuns& runs)
{
    std::size_t lead = 0;
    while (lead < operand.size() && is_space(operand[lead])) {
        ++lead;
    }
    if (lead < operand.size() && (operand[lead] == '-' || operand[lead] == '+')) {
        ++lead;
    }
    // The number at the start: the sign counts, white space is skipped.
    const std::int32_t first = parse_decimal(operand);
    if (runs.count > 0 && runs.start[0] == lead && runs.end[0] - runs.start[0] >= 4) {
        return {first, runs.value(operand, 1), runs.value(operand, 2)};
    }
    const std::size_t day_run = runs.count > 0 && runs.start[0] == 0 ? 1 : 0;
    constexpr std::int32_t undated_year = 2028;
    const std::int32_t year =
        day_run + 1 < runs.count ? calendar_year(runs.value(operand, day_run + 1)) : undated_year;
    return {year, first, runs.value(operand, day_run)};
}

Verdict check_calendar_date(WrittenDate date)
{
    const auto [year, month, day] = date;
    if (month < 1 || month > 12) {
        return refused("there is no month %d", static_cast<int>(month));
    }
    if (year < first_year || year > last_year) {
        return refused("the year %d is outside the years the record holds, %d to %d",
                       static_cast<int>(year), first_year, last_year);
    }
    if (month == 2 && day == 29 && days_in({year, month}) == 29) {
        return refused("the record stops February at the 28th");
    }
    if (day < 1 || day > days_in({year, month})) {
        return refused("month %d of %d has no day %d", static_cast<int>(month),
                       static_cast<int>(year), static_cast<int>(day));
    }
    return {};
}

// The years from 1980 to 2079 can also be written in two digits.
Verdict leading_zero_year(std::int32_t year)
{
    if (year < 2080) {
        return refused("a year with a leading zero: write %d (or %02d)", static_cast<int>(year),
                       static_cast<int>(year % 100));
    }
    return refused("a year with a leading zero: write %d", static_cast<int>(year));
}

// --strict takes m/d/y with slashes (a year of 1 to 4 digits, read by the
// years rule) and yyyy-mm-dd or yyyy/mm/dd: numbers separated by one byte
// each, nothing before the first or after the last. Whatever these forms let
// through must be the very date stored.
Verdict judge_date(std::string_view operand, const DigitRuns& runs, PackedDate stored)
{
    constexpr const char* forms = "not a date in the form m/d/y, yyyy-mm-dd or yyyy/mm/dd";
    if (runs.count == 0 || runs.count > 3 || runs.start[0] != 0 ||
        runs.end[runs.count - 1] != operand.size()) {
        return refused("%s", forms);
    }
    for (std::size_t i = 1; i < runs.count; ++i) {
        if (runs.start[i] != runs.end[i - 1] + 1) {
            return refused("%s", forms);
        }
    }
    const auto digits = [&](std::size_t i) { return runs.end[i] - runs.start[i]; };
    const auto separator = [&](std::size_t i) { return operand[runs.end[i]]; };
    WrittenDate written{};
    if (digits(0) == 4) {
        if (runs.count != 3 || digits(1) > 2 || digits(2) > 2 || separator(0) != separator(1) ||
            (separator(0) != '-' && separator(0) != '/')) {
            return refused("%s", forms);
        }
        written = {runs.value(operand, 0), runs.value(operand, 1), runs.value(operand, 2)};
    } else {
        if (digits(0) > 2 || runs.count < 2 || digits(1) > 2 || separator(0) != '/' ||
            (runs.count == 3 && (digits(2) > 4 || separator(1) != '/'))) {
            return refused("%s", forms);
        }
        if (runs.count == 2) {
            return refused("no year: a date without one is stored in 2028");
        }
        written = {calendar_year(runs.value(operand, 2)), runs.value(operand, 0),
                   runs.value(operand, 1)};
        // Four digits are the year itself and three count from 1900, so a
        // leading zero means a year the record cannot hold, and the tool
        // stores the year that the number without it means.
        if (digits(2) >= 3 && operand[runs.start[2]] == '0' && written.year >= first_year &&
            written.year <= last_year) {
            return leading_zero_year(written.year);
        }
    }
    if (Verdict verdict = check_calendar_date(written); !verdict.accepted) {
        return verdict;
    }
    if (first_year + static_cast<std::int32_t>(stored.year()) != written.year ||
        static_cast<std::int32_t>(stored.month()) != written.month ||
        static_cast<std::int32_t>(stored.day()) != written.day) {
        return refused("this form is stored as another date");
    }
    return {};
}

Verdict judge_minutes(std::string_view count, std::uint32_t added)
{
    if (!count.empty() && count.front() == '-') {
        return refused("a negative count adds %lu minutes; it does not subtract",
                       static_cast<unsigned long>(added));
    }
    constexpr std::int64_t max_count = 2147483647;
    std::size_t pos = count.empty() || count.front() != '+' ? 0 : 1;
    const std::size_t digits = pos;
    std::int64_t value = 0;
    for (; pos < count.size() && is_digit(count[pos]); ++pos) {
        value = std::min(value * 10 + (count[pos] - '0'), max_count + 1);
    }
    if (pos == digits || pos != count.size()) {
        return refused("not a count of minutes: write M and decimal digits");
    }
    if (value > max_count) {
        // The sign bit is what goes: the count is kept in 31 bits.
        return refused("more than %lld minutes; the count wraps past %lld",
                       static_cast<long long>(max_count), static_cast<long long>(max_count));
    }
    return {};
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

Verdict judge_keys(std::string_view keys)
{
    if (keys.empty()) {
        return refused("no keys: give keys 1-8 or A-X, each after an optional + or -");
    }
    for (std::size_t pos = 0; pos < keys.size(); ++pos) {
        const bool signed_key = keys[pos] == '+' || keys[pos] == '-';
        if (signed_key && ++pos == keys.size()) {
            return refused("no key after the last sign");
        }
        if (keys[pos] == '+' || keys[pos] == '-') {
            return refused("a sign must be followed by a key");
        }
        if (!key_index(keys[pos])) {
            return refused("%s is no key: the keys are 1-8 and A-X",
                           name_byte(keys[pos]).text.data());
        }
    }
    return {};
}

Verdict judge_level(std::string_view operand)
{
    if (operand.empty()) {
        return refused("no level letter");
    }
    if (!level_of_letter(operand.front())) {
        return refused("level letter %s names no level", name_byte(operand.front()).text.data());
    }
    if (operand.size() > 1) {
        return refused("give the level as one letter");
    }
    return {};
}

Verdict judge_letter_alone(char letter, std::string_view operand)
{
    return operand.empty() ? Verdict{} : refused("%c takes nothing after its letter", letter);
}

template <typename T>
T value_of(const Reading<T>& reading, Verdict& verdict)
{
    verdict = reading.verdict;
    return reading.value;
}

// A flag's word reaches the options only after "--", where no flag is read.
Verdict judge_no_option(std::string_view arg)
{
    if (arg.empty()) {
        return refused("an empty argument is no option");
    }
    return refused("unknown option letter: the options are A C D K M N P%s",
                   is_flag_word(arg) ? "; flags are not read after '--'" : "");
}

}  // namespace

Verdict refused(const char* format, ...)
{
    Verdict verdict;
    verdict.accepted = false;
    std::va_list args;
    va_start(args, format);
    std::vsnprintf(verdict.reason.data(), verdict.reason.size(), format, args);
    va_end(args);
    return verdict;
}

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
    const DigitRuns runs = digit_runs(operand);
    const PackedDate date = packed(lenient_date(operand, runs));
    return {date, judge_date(operand, runs, date)};
}

std::optional<std::uint32_t> read_renewal(std::string_view operand)
{
    if (operand.size() < 2 || operand.front() != '+') {
        return std::nullopt;
    }
    std::uint32_t days = 0;
    for (const char c : from(operand, 1)) {
        if (!is_digit(c)) {
            return std::nullopt;
        }
        days = days * 10 + static_cast<std::uint32_t>(c - '0');
        if (days > max_renewal_days) {
            return std::nullopt;
        }
    }
    return days;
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
    return {priv_from_letter(operand.empty() ? '\0' : operand.front()), judge_level(operand)};
}

Reading<KeyChange> read_keys(std::string_view operand)
{
    return {key_change_of(operand), judge_keys(operand)};
}

OptionReading read_option(std::string_view arg)
{
    arg = c_string(arg);
    OptionReading option;
    const char letter = arg.empty() ? '\0' : ascii_upper(arg.front());
    const std::string_view operand = from(arg, 1);
    switch (letter) {
    case 'A':
    case 'C': option.verdict = judge_letter_alone(letter, operand); break;
    case 'D':
        // D+N renews, its form good whatever date it comes to; any other
        // operand is a date, as it always was.
        if (!(option.renewal = read_renewal(operand))) {
            option.date = value_of(read_date(operand), option.verdict);
        }
        break;
    case 'K': option.keys = value_of(read_keys(operand), option.verdict); break;
    case 'M': option.minutes = value_of(read_minutes(operand), option.verdict); break;
    case 'N':
    case 'P': option.level = value_of(read_level(operand), option.verdict); break;
    default:
        // No prefix character: "-A" and "/A" name no option.
        option.verdict = judge_no_option(arg);
        return option;
    }
    option.letter = letter;
    return option;
}

}  // namespace xpirset
