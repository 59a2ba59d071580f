// SPDX-License-Identifier: MIT
// The codes held in the record's privilege, expiry and key fields and the
// constant tables that name them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace xpirset {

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

// Twit has a name of its own only as a demotion level: a current level of
// -2 falls on index 14, "Invalid".
[[nodiscard]] constexpr const char* demotion_name(std::uint16_t level)
{
    return level == demote_twit ? "Twit" : priv_name(level);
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

// The calendar years the PackedDate's 7-bit year field holds, counted from
// the first.
inline constexpr int first_year = 1980;
inline constexpr int last_year = first_year + 127;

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

}  // namespace xpirset
