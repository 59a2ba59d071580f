// SPDX-License-Identifier: MIT
// The values an option's operand stands for: numbers, dates, levels and
// keys. Each reading gives the value the option stores and the verdict of
// --strict on it together, and both the edit and the checks take an option
// only through read_option, so that they cannot come to read an argument
// differently. A date's verdict is also held against the date stored.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "codes.hpp"
#include "option_checks.hpp"
#include "user_record.hpp"

namespace xpirset {

// Fixed 7-bit character classes: the same on every host, locale and code
// page. No byte from 128 to 255 is a digit, a letter or white space, and
// upper-casing changes only 'a' to 'z'.
[[nodiscard]] constexpr bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}
[[nodiscard]] constexpr bool is_letter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
[[nodiscard]] constexpr bool is_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
[[nodiscard]] constexpr char ascii_upper(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// Text that comes from C ends at its first NUL: an argument, a stored name.
[[nodiscard]] constexpr std::string_view c_string(std::string_view text)
{
    return text.substr(0, text.find('\0'));
}

// The level whose letter the character is, in either case. Extra has no
// letter: E names nothing.
[[nodiscard]] constexpr std::optional<std::int16_t> level_of_letter(char c)
{
    PrivLevel level{};
    switch (ascii_upper(c)) {
    case 'A': level = PrivLevel::asst_sysop; break;
    case 'C': level = PrivLevel::clerk; break;
    case 'D': level = PrivLevel::disgrace; break;
    case 'F': level = PrivLevel::favored; break;
    case 'H': level = PrivLevel::hidden; break;
    case 'L': level = PrivLevel::limited; break;
    case 'N': level = PrivLevel::normal; break;
    case 'P': level = PrivLevel::privil; break;
    case 'S': level = PrivLevel::sysop; break;
    case 'T': level = PrivLevel::twit; break;
    case 'W': level = PrivLevel::worthy; break;
    default: return std::nullopt;
    }
    return static_cast<std::int16_t>(level);
}

// What N and P store for the character: its level, or 0 (Disgrace) for
// anything that is no level letter.
[[nodiscard]] constexpr std::int16_t priv_from_letter(char c)
{
    return level_of_letter(c).value_or(static_cast<std::int16_t>(PrivLevel::disgrace));
}

// The entry of key_table whose key character c is, '1'-'8' and 'A'-'X' in
// either case. '0', '9', 'Y', 'Z' and every other byte name none.
[[nodiscard]] constexpr std::optional<std::size_t> key_index(char c)
{
    if (c >= '1' && c <= '8') {
        return static_cast<std::size_t>(c - '1');
    }
    const char upper = ascii_upper(c);
    if (upper >= 'A' && upper <= 'X') {
        return static_cast<std::size_t>(upper - 'A') + 8;
    }
    return std::nullopt;
}

// The signed decimal at the start of text, after white space. Digits past
// the range of 32 bits wrap; no digit reads as 0.
[[nodiscard]] std::int32_t parse_decimal(std::string_view text);

// The calendar year that a year number of a month/day/year date means: 0-79
// are 2000-2079, 80-999 count from 1900 (as the report prints years), and
// anything else is the year itself.
[[nodiscard]] std::int32_t calendar_year(std::int32_t number);

// A value as an option stores it, and what --strict says of the operand.
template <typename T>
struct Reading {
    T value;
    Verdict verdict;
};

// The date that the operand of D stores, every part clamped into what the
// record holds.
[[nodiscard]] Reading<PackedDate> read_date(std::string_view operand);
// The minutes that the operand of M adds.
[[nodiscard]] Reading<std::uint32_t> read_minutes(std::string_view operand);
// The level that the operand of N or P stores: its first byte's.
[[nodiscard]] Reading<std::int16_t> read_level(std::string_view operand);
// The keys that the operand of K turns on and off.
[[nodiscard]] Reading<KeyChange> read_keys(std::string_view operand);

// One command-line option: its letter and the value its operand gives.
struct OptionReading {
    char letter = '\0';  // A C D K M N P, upper-cased; '\0' for no option
    PackedDate date{};
    std::uint32_t minutes = 0;
    std::int16_t level = 0;
    KeyChange keys{};
    Verdict verdict;
};

// Reads an argument as an option: the first byte, upper-cased, is the
// letter; the bytes after it, up to a NUL, the operand.
[[nodiscard]] OptionReading read_option(std::string_view arg);

// Takes one option into the running total of the minutes: C starts it
// again, M adds to it; any other option leaves it.
[[nodiscard]] Verdict take_minutes(MinutesTotal& total, const OptionReading& option);

}  // namespace xpirset
