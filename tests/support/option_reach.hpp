// SPDX-License-Identifier: MIT
// The image bits each option may change. Written out here from the record's
// layout, not taken from the tool, so that the unit tests and the fuzzer can
// check that an option touches nothing else.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "record/user_record.hpp"

namespace xpirset::test {

// For each byte of the image, the bits that the options applied so far may change.
using ChangeMask = RecordImage;

namespace reach {

// Where the whole-byte fields that options change lie in the image.
struct Field {
    std::size_t offset;
    std::size_t width;
};
inline constexpr Field priv_level{140, 2};
inline constexpr Field demote_priv{180, 2};
inline constexpr Field packed_date{182, 2};  // the low half of expiry_date
inline constexpr Field expiry_minutes{186, 4};
inline constexpr Field keys{196, 4};
inline constexpr std::size_t flags_offset = 190;
inline constexpr std::uint8_t basis_bits = 0x03;
inline constexpr std::uint8_t action_bits = 0x0C;

inline void allow(ChangeMask& mask, Field field)
{
    for (std::size_t i = 0; i < field.width; ++i) {
        mask.at(field.offset + i) = 0xFF;
    }
}

}  // namespace reach

// Adds to mask what the option that arg names may change. The option is
// chosen by the argument's first byte, upper-cased in ASCII only.
inline void allow_option(ChangeMask& mask, std::string_view arg)
{
    using namespace reach;
    if (arg.empty()) {
        return;
    }
    char letter = arg.front();
    if (letter >= 'a' && letter <= 'z') {
        letter = static_cast<char>(letter - 'a' + 'A');
    }
    std::uint8_t& flags = mask[flags_offset];
    switch (letter) {
    case 'A': flags |= action_bits; break;
    case 'C':
        flags |= action_bits | basis_bits;
        allow(mask, demote_priv);
        allow(mask, packed_date);
        allow(mask, expiry_minutes);
        break;
    case 'D':
        flags |= basis_bits;
        allow(mask, packed_date);
        break;
    case 'K': allow(mask, keys); break;
    case 'M':
        flags |= basis_bits;
        allow(mask, expiry_minutes);
        break;
    case 'N': allow(mask, priv_level); break;
    case 'P':
        flags |= action_bits;
        allow(mask, demote_priv);
        break;
    default: break;
    }
}

}  // namespace xpirset::test
