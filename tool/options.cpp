// SPDX-License-Identifier: MIT
#include "options.hpp"

#include "codes.hpp"
#include "option_values.hpp"

namespace xpirset {

// Edits the record in place, using the letter and values read_option gives. Calls build on one
// another, so their order counts: M adds to the minutes already stored, C zeroes them, and the
// later of D and M sets the basis.
void apply_option(UserRecord& record, std::string_view arg)
{
    const OptionReading option = read_option(arg);
    switch (option.letter) {
    case 'A': record.expiry_flags = with_action(record.expiry_flags, ExpiryAction::axe); break;
    case 'C':
        // Clears the low four bits and keeps the high four: 0xF5 becomes 0xF0.
        record.expiry_flags = static_cast<std::uint8_t>(record.expiry_flags & 0xF0u);
        record.demote_priv = 0;
        record.expiry_minutes = 0;
        record.expiry_date = with_packed_date(record.expiry_date, PackedDate{});
        break;
    case 'D':
        record.expiry_flags = with_basis(record.expiry_flags, ExpiryBasis::date);
        record.expiry_date = with_packed_date(record.expiry_date, option.date);
        break;
    // Off is applied before on, so a key in both masks ends up set.
    case 'K': record.keys = (record.keys & ~option.keys.off) | option.keys.on; break;
    case 'M':
        record.expiry_flags = with_basis(record.expiry_flags, ExpiryBasis::minutes);
        // Added as unsigned because signed overflow would be undefined.
        record.expiry_minutes = static_cast<std::int32_t>(
            static_cast<std::uint32_t>(record.expiry_minutes) + option.minutes);
        break;
    case 'N': record.priv_level = option.level; break;
    case 'P':
        record.expiry_flags = with_action(record.expiry_flags, ExpiryAction::demote);
        // A negative level keeps its 16 bits: -2 is stored as 65534.
        record.demote_priv = static_cast<std::uint16_t>(option.level);
        break;
    default: break;  // no option: "-A", "/A" and "" change nothing
    }
}

}  // namespace xpirset
