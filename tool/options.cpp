// SPDX-License-Identifier: MIT
#include "options.hpp"

#include "codes.hpp"
#include "command_line.hpp"

namespace xpirset {
namespace {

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
    record.expiry_minutes = static_cast<std::int32_t>(
        static_cast<std::uint32_t>(record.expiry_minutes) + read_minutes(operand));
}

void set_date(UserRecord& record, std::string_view operand)
{
    record.expiry_flags = with_basis(record.expiry_flags, ExpiryBasis::date);
    record.expiry_date = with_packed_date(record.expiry_date, read_date(operand));
}

}  // namespace

void apply_option(UserRecord& record, std::string_view arg)
{
    if (const auto nul = arg.find('\0'); nul != std::string_view::npos) {
        arg.remove_suffix(arg.size() - nul);  // an argument is a C string
    }
    if (arg.empty()) {
        return;
    }
    std::string_view operand = arg;
    operand.remove_prefix(1);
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
