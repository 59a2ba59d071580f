// SPDX-License-Identifier: MIT
// The command line: the flags before the file name, the grammar of the
// options after it, and the checks that --strict makes of them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "codes.hpp"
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

// The date that the operand of D stores, every part clamped into what the
// record holds.
[[nodiscard]] PackedDate read_date(std::string_view operand);

// The minutes that the operand of M adds.
[[nodiscard]] std::uint32_t read_minutes(std::string_view operand);

// The flags that lead the command line.
struct Flags {
    bool help = false;
    bool version = false;
    bool strict = false;
    bool dry_run = false;
    bool json = false;
    bool unknown = false;  // some leading argument is no flag the tool knows
};

// The command line cut at the file name: the flags before it (without the
// "--" that may end them) and the options after it.
struct CommandLine {
    std::span<char* const> flags;
    int path_index = 0;  // 0 when no file name follows the flags
    std::span<char* const> options;
};

[[nodiscard]] CommandLine split_command_line(int argc, char* const* argv);
[[nodiscard]] bool is_known_flag(std::string_view arg);
[[nodiscard]] Flags read_flags(std::span<char* const> flags);

// Why --strict rejects an argument, as one line of text.
using Reason = std::array<char, 112>;

// The most minutes the record's signed count holds.
inline constexpr std::int64_t max_minutes = 2147483647;

// Under --strict: whether arg is an option in the form that stores exactly
// what it says. If not, reason tells why.
[[nodiscard]] bool check_option(std::string_view arg, Reason& reason);

// Under --strict: the minutes the M options come to, left to right, from
// the stored count. Each option is taken in turn; one that takes the total
// past max_minutes is rejected.
class MinutesTotal {
  public:
    explicit MinutesTotal(std::int32_t stored) : total(stored) {}
    [[nodiscard]] bool take(std::string_view arg, Reason& reason);

  private:
    std::int64_t total;
};

}  // namespace xpirset
