// The codes held in the record's privilege, expiry and key fields, the
// constant tables that name them, and the character classes by which
// command-line text selects them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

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

// Privilege levels as stored in priv_level and demote_priv. Code 9 and 12-15
// name no level.
enum class PrivLevel : std::int16_t {
    twit = -2,
    disgrace = 0,
    limited = 1,
    normal = 2,
    worthy = 3,
    privil = 4,
    favored = 5,
    extra = 6,
    clerk = 7,
    asst_sysop = 8,
    sysop = 10,
    hidden = 11,
};

// Twit as demote_priv holds it: -2 in 16-bit two's complement.
inline constexpr std::uint16_t demote_twit = 0xFFFE;

// Indexed by a level's low four bits, so every 16-bit value has a name.
// Twit (-2) falls on 14 and reads "Invalid", which is what the report's
// current-level line prints for it; only the demote-to line names Twit.
inline constexpr std::array<const char*, 16> priv_names = {
    "Disgrace",  "Limited", "Normal", "Worthy", "Privil",  "Favored", "Extra",   "Clerk",
    "AsstSysop", "Invalid", "Sysop",  "Hidden", "Invalid", "Invalid", "Invalid", "Invalid",
};

[[nodiscard]] constexpr const char* priv_name(std::uint16_t level)
{
    return priv_names[level & 0x0Fu];
}

// expiry_flags: the basis in bits 0-1, the action in bits 2-3.
enum class ExpiryBasis : std::uint8_t { none = 0, date = 1, minutes = 2 };
enum class ExpiryAction : std::uint8_t { none = 0, demote = 1, axe = 2 };

inline constexpr std::array<const char*, 4> expiry_basis_names = {"None", "Date", "Minutes",
                                                                  "Invalid"};
inline constexpr std::array<const char*, 4> expiry_action_names = {"None", "Demote", "Axe",
                                                                   "Invalid"};

[[nodiscard]] constexpr unsigned expiry_basis(std::uint8_t flags)
{
    return flags & 0x03u;
}
[[nodiscard]] constexpr unsigned expiry_action(std::uint8_t flags)
{
    return (flags >> 2) & 0x03u;
}

[[nodiscard]] constexpr std::uint8_t with_basis(std::uint8_t flags, ExpiryBasis basis)
{
    return static_cast<std::uint8_t>((flags & 0xFCu) | static_cast<unsigned>(basis));
}

[[nodiscard]] constexpr std::uint8_t with_action(std::uint8_t flags, ExpiryAction action)
{
    return static_cast<std::uint8_t>((flags & 0xF3u) | (static_cast<unsigned>(action) << 2));
}

// One key per bit of keys: bits 0-7 are keys 1-8, bits 8-31 keys A-X.
struct KeyEntry {
    std::uint32_t mask;
    char key_char;
};

inline constexpr std::size_t key_count = 32;

inline constexpr std::array<KeyEntry, key_count> key_table = [] {
    std::array<KeyEntry, key_count> table{};
    for (std::size_t i = 0; i < key_count; ++i) {
        table[i].mask = std::uint32_t{1} << i;
        table[i].key_char = static_cast<char>(i < 8 ? '1' + i : 'A' + (i - 8));
    }
    return table;
}();

// The inverse of key_table: the entry whose key character c is, '1'-'8' and
// 'A'-'X' in either case. '0', '9', 'Y', 'Z' and every other byte name none.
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

// The level whose initial the character is, in either case; 0 (Disgrace) for
// anything else. Extra has no letter, so E gives 0 too.
[[nodiscard]] constexpr std::int16_t priv_from_letter(char c)
{
    PrivLevel level = PrivLevel::disgrace;
    switch (ascii_upper(c)) {
    case 'A': level = PrivLevel::asst_sysop; break;
    case 'C': level = PrivLevel::clerk; break;
    case 'F': level = PrivLevel::favored; break;
    case 'H': level = PrivLevel::hidden; break;
    case 'L': level = PrivLevel::limited; break;
    case 'N': level = PrivLevel::normal; break;
    case 'P': level = PrivLevel::privil; break;
    case 'S': level = PrivLevel::sysop; break;
    case 'T': level = PrivLevel::twit; break;
    case 'W': level = PrivLevel::worthy; break;
    default: break;
    }
    return static_cast<std::int16_t>(level);
}

}  // namespace xpirset
