// SPDX-License-Identifier: MIT
#include "cli/report.hpp"

#include <array>
#include <string_view>

#include "options/ascii_text.hpp"
#include "options/calendar.hpp"
#include "record/codes.hpp"

namespace xpirset {
namespace {

// A code as stored and the name the report gives it.
struct Named {
    int code;
    const char* name;
};

// What both renderings show of a record, looked up once, so that the text
// report and JSON cannot name a code differently.
struct Settings {
    std::string_view name;  // up to the first NUL, or the whole field
    Named priv_level;
    std::array<char, key_count + 1> keys{};  // the keys held, in table order; NUL-ended
    Named action;
    Named demote_to;
    Named basis;
    PackedDate date;
    std::int32_t minutes;
};

Settings settings_of(const UserRecord& record)
{
    Settings settings{};
    settings.name = c_string(std::string_view(record.user_name.data(), record.user_name.size()));
    settings.priv_level = {record.priv_level,
                           priv_name(static_cast<std::uint16_t>(record.priv_level))};
    std::size_t held = 0;
    for (const KeyEntry& key : key_table) {
        if ((record.keys & key.mask) != 0) {
            settings.keys[held++] = key.key_char;
        }
    }
    const unsigned action = expiry_action(record.expiry_flags);
    const unsigned basis = expiry_basis(record.expiry_flags);
    settings.action = {static_cast<int>(action), expiry_action_names[action]};
    settings.basis = {static_cast<int>(basis), expiry_basis_names[basis]};
    settings.demote_to = {static_cast<std::int16_t>(record.demote_priv),
                          demotion_name(record.demote_priv)};
    settings.date = packed_date(record.expiry_date);
    settings.minutes = record.expiry_minutes;
    return settings;
}

// Bytes 0x80-0xFF of code page 437, the code page of DOS and OS/2 boards,
// as Unicode code points.
constexpr std::array<std::uint16_t, 128> cp437_high = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4,
    0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// One code point from U+0080 up, in UTF-8.
void put_utf8(unsigned code_point, std::FILE* out)
{
    if (code_point < 0x800) {
        std::putc(static_cast<int>(0xC0 | (code_point >> 6)), out);
    } else {
        std::putc(static_cast<int>(0xE0 | (code_point >> 12)), out);
        std::putc(static_cast<int>(0x80 | ((code_point >> 6) & 0x3F)), out);
    }
    std::putc(static_cast<int>(0x80 | (code_point & 0x3F)), out);
}

// The name as a JSON string's contents. Control bytes stay in the string as
// escapes, which keep them from the terminal as the report's '?' does.
void put_json_name(std::string_view name, std::FILE* out)
{
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x80) {
            put_utf8(cp437_high[byte - 0x80u], out);
        } else if (c == '"' || c == '\\') {
            std::putc('\\', out);
            std::putc(c, out);
        } else if (byte < 0x20 || byte == 0x7F) {
            std::fprintf(out, "\\u%04x", static_cast<unsigned>(byte));
        } else {
            std::putc(c, out);
        }
    }
}

void put_json_named(const char* key, Named named, std::FILE* out)
{
    std::fprintf(out, R"("%s":{"code":%d,"name":"%s"})", key, named.code, named.name);
}

// The stored date with its calendar year, and in ISO form only when it is a
// day of the calendar.
void put_json_date(PackedDate date, std::FILE* out)
{
    const int year = first_year + static_cast<int>(date.year());
    const auto month = static_cast<int>(date.month());
    const auto day = static_cast<int>(date.day());
    std::fprintf(out, R"("date":{"year":%d,"month":%d,"day":%d,"iso":)", year, month, day);
    if (month >= 1 && month <= 12 && day >= 1 && day <= days_in({year, month})) {
        std::fprintf(out, "\"%04d-%02d-%02d\"}", year, month, day);
    } else {
        std::fputs("null}", out);
    }
}

}  // namespace

void put_shown(std::string_view text, std::FILE* out)
{
    for (const char c : text) {
        std::putc(shown_byte(c), out);
    }
}

void print_settings(const UserRecord& record, std::FILE* out)
{
    const Settings settings = settings_of(record);
    std::fputs("User's name: ", out);
    put_shown(settings.name, out);
    std::putc('\n', out);
    std::fprintf(out, "Current priv level: %s\n", settings.priv_level.name);
    std::fprintf(out, "Current Keys: %s\n", settings.keys.data());

    std::fprintf(out, "Expiry Action: %s\n", settings.action.name);
    if (settings.action.code == static_cast<int>(ExpiryAction::none)) {
        return;
    }
    if (settings.action.code == static_cast<int>(ExpiryAction::demote)) {
        std::fprintf(out, "To priv level: %s\n", settings.demote_to.name);
    }
    std::fprintf(out, "Expire based on: %s\n", settings.basis.name);
    if (settings.basis.code == static_cast<int>(ExpiryBasis::date)) {
        // Years print counted from 1900, so 2003 shows as 103.
        const PackedDate date = settings.date;
        std::fprintf(out, "Expiration date: %2.2d/%2.2d/%2.2d\n", static_cast<int>(date.month()),
                     static_cast<int>(date.day()), static_cast<int>(date.year() + 80));
    } else if (settings.basis.code == static_cast<int>(ExpiryBasis::minutes)) {
        std::fprintf(out, "Expiration minutes: %ld\n", static_cast<long>(settings.minutes));
    }
}

void print_json(const UserRecord& record, std::FILE* out)
{
    const Settings settings = settings_of(record);
    std::fputs(R"({"user_name":")", out);
    put_json_name(settings.name, out);
    std::fputs("\",", out);
    put_json_named("priv_level", settings.priv_level, out);
    std::fprintf(out, R"(,"keys":"%s","expiry":{)", settings.keys.data());
    put_json_named("action", settings.action, out);
    std::putc(',', out);
    put_json_named("basis", settings.basis, out);
    std::putc(',', out);
    put_json_named("demote_to", settings.demote_to, out);
    std::putc(',', out);
    put_json_date(settings.date, out);
    std::fprintf(out, ",\"minutes\":%ld}}\n", static_cast<long>(settings.minutes));
}

}  // namespace xpirset
