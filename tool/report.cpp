#include "report.hpp"

#include "codes.hpp"

namespace xpirset {

void print_settings(const UserRecord& record, std::FILE* out)
{
    // A name that fills its field has no NUL; the precision stops it there.
    std::fprintf(out, "User's name: %.*s\n", static_cast<int>(record.user_name.size()),
                 record.user_name.data());
    std::fprintf(out, "Current priv level: %s\n",
                 priv_name(static_cast<std::uint16_t>(record.priv_level)));

    std::fputs("Current Keys: ", out);
    for (const KeyEntry& key : key_table) {
        if ((record.keys & key.mask) != 0) {
            std::putc(key.key_char, out);
        }
    }
    std::putc('\n', out);

    const unsigned action = expiry_action(record.expiry_flags);
    std::fprintf(out, "Expiry Action: %s\n", expiry_action_names[action]);
    if (action == static_cast<unsigned>(ExpiryAction::none)) {
        return;
    }
    if (action == static_cast<unsigned>(ExpiryAction::demote)) {
        std::fprintf(out, "To priv level: %s\n",
                     record.demote_priv == demote_twit ? "Twit" : priv_name(record.demote_priv));
    }

    const unsigned basis = expiry_basis(record.expiry_flags);
    std::fprintf(out, "Expire based on: %s\n", expiry_basis_names[basis]);
    if (basis == static_cast<unsigned>(ExpiryBasis::date)) {
        const PackedDate date = packed_date(record.expiry_date);
        // Years print counted from 1900, so 2003 shows as 103.
        std::fprintf(out, "Expiration date: %2.2d/%2.2d/%2.2d\n", static_cast<int>(date.month()),
                     static_cast<int>(date.day()), static_cast<int>(date.year() + 80));
    } else if (basis == static_cast<unsigned>(ExpiryBasis::minutes)) {
        std::fprintf(out, "Expiration minutes: %ld\n", static_cast<long>(record.expiry_minutes));
    }
}

}  // namespace xpirset
