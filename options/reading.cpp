// SPDX-License-Identifier: MIT
#include "options/reading.hpp"

#include <algorithm>

#include "options/calendar.hpp"
#include "options/record_calendar.hpp"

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

// The decimal number at the start of a text as one walk finds it: where
// each of its parts lies, the value it reads as and the value as written.
// The number a lenient option stores and what --strict says of its form are
// both read from here.
struct DecimalScan {
    std::size_t sign_at = 0;    // after the white space: the sign, if any
    char sign = '\0';           // '+', '-' or '\0'
    std::size_t digits_at = 0;  // the first digit, if any
    std::size_t end = 0;        // the first byte past the digits
    std::uint32_t wrapped = 0;  // the digits modulo 2^32
    std::uint64_t written = 0;  // the digits as written, held at 2^32

    // The signed value: digits past 32 bits wrap, no digit reads as 0.
    [[nodiscard]] std::int32_t value() const
    {
        return static_cast<std::int32_t>(sign == '-' ? 0u - wrapped : wrapped);
    }
};

DecimalScan scan_decimal(std::string_view text)
{
    DecimalScan scan;
    std::size_t pos = 0;
    while (pos < text.size() && is_space(text[pos])) {
        ++pos;
    }
    scan.sign_at = pos;
    if (pos < text.size() && (text[pos] == '-' || text[pos] == '+')) {
        scan.sign = text[pos++];
    }
    scan.digits_at = pos;
    // Unsigned, so that digits past 32 bits wrap modulo 2^32 on every host
    // instead of overflowing: a long count gives M what it gave earlier runs.
    constexpr std::uint64_t held = std::uint64_t{1} << 32;
    for (; pos < text.size() && is_digit(text[pos]); ++pos) {
        const auto digit = static_cast<std::uint32_t>(text[pos] - '0');
        scan.wrapped = scan.wrapped * 10u + digit;
        scan.written = std::min(scan.written * 10u + digit, held);
    }
    scan.end = pos;
    return scan;
}

// --strict takes decimal digits after an optional '+', nothing before or
// after them, and at most what the count holds.
Verdict judge_minutes(std::string_view count, const DecimalScan& scan, std::uint32_t added)
{
    if (scan.sign_at == 0 && scan.sign == '-') {
        return refused("a negative count adds %lu minutes; it does not subtract",
                       static_cast<unsigned long>(added));
    }
    if (scan.sign_at != 0 || scan.digits_at == scan.end || scan.end != count.size()) {
        return refused("not a count of minutes: write M and decimal digits");
    }
    constexpr std::uint64_t max_count = 2147483647;
    if (scan.written > max_count) {
        // The sign bit is what goes: the count is kept in 31 bits.
        return refused("more than %llu minutes; the count wraps past %llu",
                       static_cast<unsigned long long>(max_count),
                       static_cast<unsigned long long>(max_count));
    }
    return {};
}

// Keeps the first refusal a walk meets: the rest of the walk goes on for
// the value alone.
void keep_first(Verdict& verdict, const Verdict& next)
{
    if (verdict.accepted) {
        verdict = next;
    }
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
    return scan_decimal(text).value();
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
    const DecimalScan scan = scan_decimal(operand);
    const std::uint32_t added = static_cast<std::uint32_t>(scan.value()) & 0x7FFFFFFFu;
    return {added, judge_minutes(operand, scan, added)};
}

// Only the one byte after N or P counts: "Psysop" and "PS" are the same.
Reading<std::int16_t> read_level(std::string_view operand)
{
    return {priv_from_letter(operand.empty() ? '\0' : operand.front()), judge_level(operand)};
}

// A sign holds until the next sign. The byte right after a sign is always
// taken as a key character, even when it is none: "+-a" turns A on. Any
// other byte that is neither a sign, a digit nor a letter ends the keys.
// --strict takes only keys 1-8 and A-X, each after an optional sign, and at
// least one; the first byte that breaks this names its refusal, and the walk
// goes on to where the keys end.
Reading<KeyChange> read_keys(std::string_view operand)
{
    Reading<KeyChange> keys{};
    if (operand.empty()) {
        keys.verdict = refused("no keys: give keys 1-8 or A-X, each after an optional + or -");
    }
    bool turn_on = true;
    for (std::size_t pos = 0; pos < operand.size(); ++pos) {
        char c = operand[pos];
        const bool sign = c == '+' || c == '-';
        if (!sign && !is_digit(c) && !is_letter(c)) {
            keep_first(keys.verdict,
                       refused("%s is no key: the keys are 1-8 and A-X", name_byte(c).text.data()));
            break;
        }
        if (sign) {
            turn_on = c == '+';
            if (++pos == operand.size()) {
                keep_first(keys.verdict, refused("no key after the last sign"));
                break;
            }
            c = operand[pos];
        }
        const auto index = key_index(c);
        if (c == '+' || c == '-') {
            keep_first(keys.verdict, refused("a sign must be followed by a key"));
        } else if (!index) {
            keep_first(keys.verdict,
                       refused("%s is no key: the keys are 1-8 and A-X", name_byte(c).text.data()));
        }
        if (index) {
            const std::uint32_t mask = key_table[*index].mask;
            keys.value.on = turn_on ? (keys.value.on | mask) : (keys.value.on & ~mask);
            keys.value.off = turn_on ? (keys.value.off & ~mask) : (keys.value.off | mask);
        }
    }
    return keys;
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
