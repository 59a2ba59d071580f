#include "report.hpp"

#include "codes.hpp"

namespace xpirset {
namespace {

// How a byte of the stored name reaches the terminal. A control byte prints
// as '?': a newline in a name would forge a line of the report, and an escape
// would start a sequence on the operator's terminal. Bytes from 128 up are
// the board's own code page and print as they are.
constexpr char shown(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 || byte == 0x7F) ? '?' : c;
}

}  // namespace

void print_settings(const UserRecord& record, std::FILE* out)
{
    // The name ends at its first NUL, or with its field when it fills it.
    std::fputs("User's name: ", out);
    for (const char c : record.user_name) {
        if (c == '\0') {
            break;
        }
        std::putc(shown(c), out);
    }
    std::putc('\n', out);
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
