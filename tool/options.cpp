#include "options.hpp"

#include <algorithm>

#include "codes.hpp"

namespace xpirset {
namespace {

// The text from pos on. Slicing this way cannot throw, so the tool needs no
// C++ runtime library beyond the headers.
std::string_view from(std::string_view text, std::size_t pos)
{
    text.remove_prefix(std::min(pos, text.size()));
    return text;
}

// Moves past a run of digits, then past a run of anything else: from one
// number of a date to the next, whatever separates them.
std::size_t next_number(std::string_view text, std::size_t pos)
{
    while (pos < text.size() && is_digit(text[pos])) {
        ++pos;
    }
    while (pos < text.size() && !is_digit(text[pos])) {
        ++pos;
    }
    return pos;
}

void set_keys(UserRecord& record, std::string_view operand)
{
    bool turn_on = true;  // a sign holds until the next sign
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
            // The byte after a sign is always taken as a key character, even
            // when it is none: "+-a" turns A on.
            c = operand[pos];
        }
        if (const auto index = key_index(c)) {
            const std::uint32_t mask = key_table[*index].mask;
            record.keys = turn_on ? (record.keys | mask) : (record.keys & ~mask);
        }
        ++pos;
    }
}

void add_minutes(UserRecord& record, std::string_view operand)
{
    record.expiry_flags = with_basis(record.expiry_flags, ExpiryBasis::minutes);
    // A negative count loses its sign bit rather than being subtracted:
    // M-1 adds 2,147,483,647. Operators' scripts already pass M-1 and expect
    // the minutes that earlier runs stored for it, so this stays.
    const std::uint32_t amount = static_cast<std::uint32_t>(parse_decimal(operand)) & 0x7FFFFFFFu;
    record.expiry_minutes =
        static_cast<std::int32_t>(static_cast<std::uint32_t>(record.expiry_minutes) + amount);
}

unsigned last_day(unsigned month)
{
    switch (month) {
    case 2: return 28;  // no leap days: the record has never stored a 29th of February
    case 4:
    case 6:
    case 9:
    case 11: return 30;
    default: return 31;
    }
}

// The years the record's 7-bit year field holds, counted from 1980, and the
// year a date without one gets.
constexpr std::int32_t first_year = 1980;
constexpr std::int32_t last_year = first_year + 127;
constexpr std::int32_t undated_year = 2028;

// The year field for the text from the year's first digit on, which is empty
// when the date has no year digits at all. Two digits mean what they say
// (00-79 are 2000-2079, 80-99 are 1980-1999) and four digits are the year
// itself. Three digits count from 1900, so scripts that write 127 for 2027,
// as the report prints it, keep their dates. A negative number, which only
// digits past 32 bits can give, lies below the range; the year is clamped
// into it as months and days are.
unsigned year_field(std::string_view text)
{
    if (text.empty()) {
        return undated_year - first_year;  // as before, for scripts that leave it out
    }
    std::int32_t year = parse_decimal(text);
    if (year >= 0 && year < 80) {
        year += 2000;
    } else if (year >= 80 && year < 1000) {
        year += 1900;
    }
    return static_cast<unsigned>(std::clamp(year, first_year, last_year) - first_year);
}

void set_date(UserRecord& record, std::string_view operand)
{
    record.expiry_flags = with_basis(record.expiry_flags, ExpiryBasis::date);

    const auto month = static_cast<unsigned>(
        std::clamp(parse_decimal(operand), std::int32_t{1}, std::int32_t{12}));
    // The day is looked for from the start of the operand, not from where the
    // month's digits ended: "D 5/10/95" reads 5 as both month and day.
    std::size_t pos = next_number(operand, 0);
    const std::int32_t day_read = parse_decimal(from(operand, pos));
    const auto day = static_cast<unsigned>(
        std::clamp(day_read, std::int32_t{1}, static_cast<std::int32_t>(last_day(month))));
    pos = next_number(operand, pos);
    const unsigned year = year_field(from(operand, pos));

    record.expiry_date = with_packed_date(record.expiry_date, PackedDate::of(month, day, year));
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

void apply_option(UserRecord& record, std::string_view arg)
{
    if (const auto nul = arg.find('\0'); nul != std::string_view::npos) {
        arg.remove_suffix(arg.size() - nul);  // an argument is a C string
    }
    if (arg.empty()) {
        return;
    }
    const std::string_view operand = from(arg, 1);
    // Only the one byte after N or P counts: "Psysop" and "PS" are the same.
    const char level_letter = operand.empty() ? '\0' : operand.front();

    switch (ascii_upper(arg.front())) {
    case 'A': record.expiry_flags = with_action(record.expiry_flags, ExpiryAction::axe); break;
    case 'C':
        record.expiry_flags = static_cast<std::uint8_t>(record.expiry_flags & 0xF0u);
        record.demote_priv = 0;
        record.expiry_minutes = 0;
        record.expiry_date = with_packed_date(record.expiry_date, PackedDate{});
        break;
    case 'D': set_date(record, operand); break;
    case 'K': set_keys(record, operand); break;
    case 'M': add_minutes(record, operand); break;
    case 'N': record.priv_level = priv_from_letter(level_letter); break;
    case 'P':
        record.expiry_flags = with_action(record.expiry_flags, ExpiryAction::demote);
        record.demote_priv = static_cast<std::uint16_t>(priv_from_letter(level_letter));
        break;
    default: break;  // no prefix character: "-A" and "/A" are ignored whole
    }
}

}  // namespace xpirset
