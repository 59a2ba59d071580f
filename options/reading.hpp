// SPDX-License-Identifier: MIT
// The one reading of each option: its letter, the value its operand stands
// for, and what --strict says of it. Each operand is read once, and the value
// and the verdict come from that one reading, so the edit and the checks
// cannot come to read an argument differently. What the option then does to
// a record, and what its warning says, is the edit's business.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "options/ascii_text.hpp"
#include "record/codes.hpp"
#include "record/user_record.hpp"

namespace xpirset {

// A flag's word: an argument that begins with '-', other than "-" alone.
// No option begins with '-', so after the file name such a word used to be
// an option that named nothing.
[[nodiscard]] constexpr bool is_flag_word(std::string_view arg)
{
    return arg.size() > 1 && arg.front() == '-';
}

// The level letters, in the order --help lists them. Extra has no letter:
// E names nothing.
struct LevelLetter {
    char letter;
    PrivLevel level;
};
inline constexpr std::array<LevelLetter, 11> level_letters = {{
    {'T', PrivLevel::twit},
    {'D', PrivLevel::disgrace},
    {'L', PrivLevel::limited},
    {'N', PrivLevel::normal},
    {'W', PrivLevel::worthy},
    {'P', PrivLevel::privil},
    {'F', PrivLevel::favored},
    {'C', PrivLevel::clerk},
    {'A', PrivLevel::asst_sysop},
    {'S', PrivLevel::sysop},
    {'H', PrivLevel::hidden},
}};

// The level whose letter the character is, in either case.
[[nodiscard]] constexpr std::optional<std::int16_t> level_of_letter(char c)
{
    for (const LevelLetter& entry : level_letters) {
        if (entry.letter == ascii_upper(c)) {
            return static_cast<std::int16_t>(entry.level);
        }
    }
    return std::nullopt;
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

// What --strict says of an operand: accepted, or refused and why.
struct Verdict {
    bool accepted = true;
    Line reason{};  // empty when accepted
};

// A refusal, its reason written printf-style.
XPIRSET_PRINTF(1, 2) [[nodiscard]] Verdict refused(const char* format, ...);

// The keys a K option turns on and off: no bit is in both.
struct KeyChange {
    std::uint32_t on = 0;
    std::uint32_t off = 0;
};

// A value as an option stores it, and what --strict says of the operand.
template <typename T>
struct Reading {
    T value;
    Verdict verdict;
};

// The date that the operand of D stores, every part clamped into what the
// record holds.
[[nodiscard]] Reading<PackedDate> read_date(std::string_view operand);
// The days of a renewal D+N, when the operand of D is '+' and decimal
// digits worth 0 to 99999 (max_renewal_days), leading zeros allowed. Any other
// operand is a date, as read_date reads it.
[[nodiscard]] std::optional<std::uint32_t> read_renewal(std::string_view operand);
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
    std::optional<std::uint32_t> renewal;  // D+N: the days N, in place of date
    std::uint32_t minutes = 0;
    std::int16_t level = 0;
    KeyChange keys{};
    Verdict verdict;
};

// Reads an argument as an option: the first byte, upper-cased, is the
// letter; the bytes after it, up to a NUL, the operand.
[[nodiscard]] OptionReading read_option(std::string_view arg);

}  // namespace xpirset
