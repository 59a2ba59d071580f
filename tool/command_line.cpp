// SPDX-License-Identifier: MIT
#include "command_line.hpp"

#include <algorithm>
#include <cstdio>

#include "calendar.hpp"

namespace xpirset {
namespace {

// An argument is a C string: it ends at its first NUL.
std::string_view c_string(std::string_view arg)
{
    if (const auto nul = arg.find('\0'); nul != std::string_view::npos) {
        arg.remove_suffix(arg.size() - nul);
    }
    return arg;
}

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
PackedDate read_iso_date(std::string_view operand, std::size_t year_end)
{
    const std::int32_t year = parse_decimal(operand);
    std::size_t pos = skip_non_digits(operand, year_end);
    const std::int32_t month = parse_decimal(from(operand, pos));
    pos = next_number(operand, pos);
    return packed(year, month, parse_decimal(from(operand, pos)));
}

// A year of 1 to 4 digits is read by the years rule; a date without one
// gets 2028, as such dates always have.
PackedDate read_month_day_year(std::string_view operand)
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

// --strict -----------------------------------------------------------------

bool reject(Reason& reason, const char* text)
{
    std::snprintf(reason.data(), reason.size(), "%s", text);
    return false;
}

bool check_keys(std::string_view keys, Reason& reason)
{
    if (keys.empty()) {
        return reject(reason, "no keys: give keys 1-8 or A-X, each after an optional + or -");
    }
    for (std::size_t pos = 0; pos < keys.size(); ++pos) {
        const bool signed_key = keys[pos] == '+' || keys[pos] == '-';
        if (signed_key && ++pos == keys.size()) {
            return reject(reason, "no key after the last sign");
        }
        const auto byte = static_cast<unsigned char>(keys[pos]);
        if (keys[pos] == '+' || keys[pos] == '-') {
            return reject(reason, "a sign must be followed by a key");
        }
        if (!key_index(keys[pos])) {
            if (byte > 0x20 && byte < 0x7F) {
                std::snprintf(reason.data(), reason.size(),
                              "'%c' is no key: the keys are 1-8 and A-X", keys[pos]);
                return false;
            }
            std::snprintf(reason.data(), reason.size(),
                          "byte 0x%02X is no key: the keys are 1-8 and A-X", byte);
            return false;
        }
    }
    return true;
}

bool check_minutes(std::string_view count, Reason& reason)
{
    if (!count.empty() && count.front() == '-') {
        std::snprintf(reason.data(), reason.size(),
                      "a negative count adds %lu minutes; it does not subtract",
                      static_cast<unsigned long>(read_minutes(count)));
        return false;
    }
    std::size_t pos = count.empty() || count.front() != '+' ? 0 : 1;
    const std::size_t digits = pos;
    std::int64_t value = 0;
    for (; pos < count.size() && is_digit(count[pos]); ++pos) {
        value = std::min(value * 10 + (count[pos] - '0'), max_minutes + 1);
    }
    if (pos == digits || pos != count.size()) {
        return reject(reason, "not a count of minutes: write M and decimal digits");
    }
    if (value > max_minutes) {
        std::snprintf(reason.data(), reason.size(), "more than %lld minutes",
                      static_cast<long long>(max_minutes));
        return false;
    }
    return true;
}

// The runs of digits of a date and what separates them.
struct DateParts {
    std::array<std::string_view, 3> numbers;
    std::array<char, 2> separators{};
    std::size_t count = 0;
};

// Splits text into at most three runs of digits, each pair separated by
// one byte. False for anything else: text before the first digit or after
// the last, two bytes between numbers, more than three numbers.
bool split_date(std::string_view text, DateParts& parts)
{
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t end = skip_digits(text, pos);
        if (end == pos || parts.count == parts.numbers.size()) {
            return false;
        }
        parts.numbers[parts.count++] = std::string_view(text.data() + pos, end - pos);
        if (end == text.size()) {
            return true;
        }
        if (parts.count == parts.numbers.size()) {
            return false;
        }
        parts.separators[parts.count - 1] = text[end];
        pos = end + 1;
    }
    return false;
}

bool check_calendar_date(std::int32_t year, std::int32_t month, std::int32_t day, Reason& reason)
{
    if (month < 1 || month > 12) {
        std::snprintf(reason.data(), reason.size(), "there is no month %d",
                      static_cast<int>(month));
        return false;
    }
    if (year < first_year || year > last_year) {
        std::snprintf(reason.data(), reason.size(),
                      "the year %d is outside the years the record holds, %d to %d",
                      static_cast<int>(year), first_year, last_year);
        return false;
    }
    if (month == 2 && day == 29 && days_in({year, month}) == 29) {
        return reject(reason, "the record stops February at the 28th: this would be stored as "
                              "the 28th");
    }
    if (day < 1 || day > days_in({year, month})) {
        std::snprintf(reason.data(), reason.size(), "month %d of %d has no day %d",
                      static_cast<int>(month), static_cast<int>(year), static_cast<int>(day));
        return false;
    }
    return true;
}

bool check_date(std::string_view date, Reason& reason)
{
    constexpr const char* forms = "not a date: write m/d/y, yyyy-mm-dd or yyyy/mm/dd";
    DateParts parts;
    if (!split_date(date, parts)) {
        return reject(reason, forms);
    }
    const auto& [first, second, third] = parts.numbers;
    const bool short_parts = second.size() <= 2 && (parts.count < 3 || third.size() <= 2);
    if (first.size() == 4) {
        if (parts.count != 3 || !short_parts || parts.separators[0] != parts.separators[1] ||
            (parts.separators[0] != '-' && parts.separators[0] != '/')) {
            return reject(reason, forms);
        }
        return check_calendar_date(parse_decimal(first), parse_decimal(second),
                                   parse_decimal(third), reason);
    }
    if (first.size() > 2 || parts.count < 2 || second.size() > 2 || third.size() > 4 ||
        parts.separators[0] != '/' || (parts.count == 3 && parts.separators[1] != '/')) {
        return reject(reason, forms);
    }
    if (parts.count == 2) {
        return reject(reason, "no year: a date without one is stored in 2028");
    }
    return check_calendar_date(calendar_year(parse_decimal(third)), parse_decimal(first),
                               parse_decimal(second), reason);
}

bool check_level(std::string_view letter, Reason& reason)
{
    if (letter.size() == 1 && level_of_letter(letter.front())) {
        return true;
    }
    if (letter.empty()) {
        return reject(reason, "no level letter: give one of A C D F H L N P S T W");
    }
    if (letter.size() > 1) {
        return reject(reason, "give the level as one letter: A C D F H L N P S T W");
    }
    if (ascii_upper(letter.front()) == 'E') {
        return reject(reason, "Extra has no letter: give one of A C D F H L N P S T W");
    }
    return reject(reason, "no level has this letter: give one of A C D F H L N P S T W");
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

// A first number of four or more digits as written is a year, and the date
// is ISO: year, month, day. Every other form is month/day/year.
PackedDate read_date(std::string_view operand)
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
        return read_iso_date(operand, year_end);
    }
    return read_month_day_year(operand);
}

// A negative count loses its sign bit rather than being subtracted: M-1 adds
// 2,147,483,647. Operators' scripts already pass M-1 and expect the minutes
// that earlier runs stored for it, so this stays; --strict rejects it.
std::uint32_t read_minutes(std::string_view operand)
{
    return static_cast<std::uint32_t>(parse_decimal(operand)) & 0x7FFFFFFFu;
}

CommandLine split_command_line(int argc, char* const* argv)
{
    int first = 1;
    int end = 1;
    while (end < argc) {
        const std::string_view arg = argv[end];
        if (arg == "--") {
            first = end + 1;
            break;
        }
        if (!arg.starts_with("--") && arg != "-h" && arg != "-n") {
            break;
        }
        first = ++end;
    }
    CommandLine line;
    line.flags = std::span<char* const>(argv + 1, static_cast<std::size_t>(end - 1));
    if (first < argc) {
        line.path_index = first;
        line.options =
            std::span<char* const>(argv + first + 1, static_cast<std::size_t>(argc - first - 1));
    }
    return line;
}

bool is_known_flag(std::string_view arg)
{
    return arg == "--help" || arg == "-h" || arg == "--version" || arg == "--strict" ||
           arg == "--dry-run" || arg == "-n" || arg == "--json";
}

Flags read_flags(std::span<char* const> flags)
{
    Flags read;
    for (const char* flag : flags) {
        const std::string_view arg = flag;
        read.help = read.help || arg == "--help" || arg == "-h";
        read.version = read.version || arg == "--version";
        read.strict = read.strict || arg == "--strict";
        read.dry_run = read.dry_run || arg == "--dry-run" || arg == "-n";
        read.json = read.json || arg == "--json";
        read.unknown = read.unknown || !is_known_flag(arg);
    }
    return read;
}

bool check_option(std::string_view arg, Reason& reason)
{
    arg = c_string(arg);
    if (arg.empty()) {
        return reject(reason, "an empty argument is no option");
    }
    const std::string_view operand = from(arg, 1);
    const char letter = ascii_upper(arg.front());
    switch (letter) {
    case 'A':
    case 'C':
        if (!operand.empty()) {
            std::snprintf(reason.data(), reason.size(), "%c takes nothing after its letter",
                          letter);
            return false;
        }
        return true;
    case 'D': return check_date(operand, reason);
    case 'K': return check_keys(operand, reason);
    case 'M': return check_minutes(operand, reason);
    case 'N':
    case 'P': return check_level(operand, reason);
    default: return reject(reason, "unknown option letter: the options are A C D K M N P");
    }
}

bool MinutesTotal::take(std::string_view arg, Reason& reason)
{
    arg = c_string(arg);
    if (arg.empty()) {
        return true;
    }
    switch (ascii_upper(arg.front())) {
    case 'C': total = 0; return true;
    case 'M':
        total += read_minutes(from(arg, 1));
        if (total > max_minutes) {
            std::snprintf(reason.data(), reason.size(), "the minutes would come to %lld, past %lld",
                          static_cast<long long>(total), static_cast<long long>(max_minutes));
            return false;
        }
        return true;
    default: return true;
    }
}

}  // namespace xpirset
