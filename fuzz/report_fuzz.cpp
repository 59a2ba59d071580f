// SPDX-License-Identifier: MIT
// Fuzz target: the settings report.
//
// Input: 0 to 300 bytes, taken as the start of a last-user file; the image is
// its first 240 bytes, zero-padded as the tool reads a short file. The record
// is decoded and reported into a memory stream. The target aborts unless the
// output is a complete report: "User's name: " with the name field's text
// (at most 36 bytes, each control byte shown as '?'), then
// "Current priv level: ", "Current Keys: " and
// "Expiry Action: ", then exactly the optional lines the record calls for,
// every line ended by a newline. The text of each line is checked as well,
// against names and numbers worked out here from the image bytes. The JSON
// rendering of the same record must be one line of valid UTF-8 with every
// key and no control byte left raw.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "cli/report.hpp"
#include "record/user_record.hpp"

namespace {

using xpirset::record_size;
using xpirset::RecordImage;

constexpr std::size_t max_input = 300;
constexpr std::size_t name_field = 36;
constexpr std::string_view name_prefix = "User's name: ";

constexpr std::array<const char*, 16> level_names = {
    "Disgrace",  "Limited", "Normal", "Worthy", "Privil",  "Favored", "Extra",   "Clerk",
    "AsstSysop", "Invalid", "Sysop",  "Hidden", "Invalid", "Invalid", "Invalid", "Invalid",
};
constexpr std::array<const char*, 4> action_names = {"None", "Demote", "Axe", "Invalid"};
constexpr std::array<const char*, 4> basis_names = {"None", "Date", "Minutes", "Invalid"};

void check(bool condition)
{
    if (!condition) {
        std::abort();
    }
}

// Where the integer fields that the report shows lie in the image.
struct Field {
    std::size_t offset;
    std::size_t width;
};
constexpr Field demote_priv{180, 2};
constexpr Field packed_date{182, 2};  // the low half of expiry_date
constexpr Field expiry_minutes{186, 4};
constexpr Field keys{196, 4};
constexpr std::size_t priv_level_offset = 140;  // only its low byte names the level
constexpr std::size_t flags_offset = 190;

std::uint32_t little_endian(const RecordImage& image, Field field)
{
    std::uint32_t value = 0;
    for (std::size_t i = field.width; i-- > 0;) {
        value = (value << 8) | image.at(field.offset + i);
    }
    return value;
}

// The report's text worked out afresh from the image, one string per line
// without its newline, the name line excepted.
std::vector<std::string> expected_lines(const RecordImage& image)
{
    std::vector<std::string> lines;
    lines.push_back(std::string("Current priv level: ") +
                    level_names.at(image[priv_level_offset] & 0x0Fu));

    std::string keys_line = "Current Keys: ";
    const std::uint32_t key_bits = little_endian(image, keys);
    for (unsigned bit = 0; bit < 32; ++bit) {
        if (((key_bits >> bit) & 1u) != 0) {
            keys_line += static_cast<char>(bit < 8 ? '1' + bit : 'A' + (bit - 8));
        }
    }
    lines.push_back(keys_line);

    const unsigned flags = image[flags_offset];
    const unsigned action = (flags >> 2) & 3u;
    lines.push_back(std::string("Expiry Action: ") + action_names.at(action));
    if (action == 0) {
        return lines;
    }
    if (action == 1) {
        const std::uint32_t demote = little_endian(image, demote_priv);
        lines.push_back(std::string("To priv level: ") +
                        (demote == 0xFFFEu ? "Twit" : level_names.at(demote & 0x0Fu)));
    }
    const unsigned basis = flags & 3u;
    lines.push_back(std::string("Expire based on: ") + basis_names.at(basis));
    if (basis == 1) {
        std::array<char, 64> text{};
        const std::uint32_t date = little_endian(image, packed_date);
        const int length = std::snprintf(
            text.data(), text.size(), "Expiration date: %02u/%02u/%02u",
            static_cast<unsigned>((date >> 5) & 0x0Fu), static_cast<unsigned>(date & 0x1Fu),
            static_cast<unsigned>((date >> 9) + 80u));
        check(length > 0 && static_cast<std::size_t>(length) < text.size());
        lines.emplace_back(text.data());
    } else if (basis == 2) {
        const auto minutes = static_cast<std::int32_t>(little_endian(image, expiry_minutes));
        lines.push_back("Expiration minutes: " + std::to_string(minutes));
    }
    return lines;
}

// The prefixes of the lines after the name line, in order, for this record.
std::vector<std::string_view> expected_prefixes(const RecordImage& image)
{
    std::vector<std::string_view> prefixes = {
        "Current priv level: ", "Current Keys: ", "Expiry Action: "};
    const unsigned action = (image[flags_offset] >> 2) & 3u;
    const unsigned basis = image[flags_offset] & 3u;
    if (action == 1) {
        prefixes.emplace_back("To priv level: ");
    }
    if (action != 0) {
        prefixes.emplace_back("Expire based on: ");
        if (basis == 1) {
            prefixes.emplace_back("Expiration date: ");
        } else if (basis == 2) {
            prefixes.emplace_back("Expiration minutes: ");
        }
    }
    return prefixes;
}

// What print (print_settings or print_json) writes for the image.
template <class Print>
std::string rendered(const RecordImage& image, Print print)
{
    xpirset::UserRecord record{};
    decode_user_record(image, record);
    char* buffer = nullptr;
    std::size_t length = 0;
    std::FILE* stream = open_memstream(&buffer, &length);
    check(stream != nullptr);
    print(record, stream);
    check(std::fclose(stream) == 0);
    std::string text(buffer, length);
    std::free(buffer);  // open_memstream's buffer is the C library's
    return text;
}

std::string report(const RecordImage& image)
{
    return rendered(image, [](const xpirset::UserRecord& r, std::FILE* out) {
        xpirset::print_settings(r, out);
    });
}

// Whether text is well-formed UTF-8: no stray continuation byte, no
// truncated or overlong sequence, nothing past U+10FFFF, no surrogate.
bool valid_utf8(std::string_view text)
{
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = 1;
        std::uint32_t point = lead;
        if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            point = lead & 0x07u;
        } else if (lead >= 0xE0) {
            length = 3;
            point = lead & 0x0Fu;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            point = lead & 0x1Fu;
        } else if (lead >= 0x80) {
            return false;
        }
        if (length > text.size() - i) {
            return false;
        }
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0u) != 0x80u) {
                return false;
            }
            point = (point << 6) | (next & 0x3Fu);
        }
        const bool overlong = (length == 3 && point < 0x800) || (length == 4 && point < 0x10000);
        if (overlong || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) {
            return false;
        }
        i += length;
    }
    return true;
}

// The JSON rendering of the same record, for scripts: one object on one line
// ended by its newline, in valid UTF-8, with no control byte left raw, every
// key present whatever the record holds.
void check_json(const RecordImage& image)
{
    const std::string json = rendered(
        image, [](const xpirset::UserRecord& r, std::FILE* out) { xpirset::print_json(r, out); });
    check(json.size() >= 3 && json.front() == '{' && json.substr(json.size() - 2) == "}\n");
    const std::string_view body(json.data(), json.size() - 1);
    for (const char c : body) {
        const auto byte = static_cast<unsigned char>(c);
        check(byte >= 0x20 && byte != 0x7F);
    }
    check(valid_utf8(body));
    for (const char* key :
         {"\"user_name\":", "\"priv_level\":", "\"keys\":", "\"expiry\":", "\"action\":",
          "\"basis\":", "\"demote_to\":", "\"date\":", "\"iso\":", "\"minutes\":"}) {
        check(body.find(key) != std::string_view::npos);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > max_input) {
        return 0;
    }
    RecordImage image{};
    const std::size_t image_bytes = size < record_size ? size : record_size;
    if (image_bytes > 0) {
        std::memcpy(image.data(), data, image_bytes);
    }
    const std::string out = report(image);
    std::string_view rest = out;

    // The name line: the prefix, the name's bytes up to the first NUL and at
    // most the field's 36, then the newline. Bytes 0x01-0x1F and 0x7F show as
    // '?', bytes from 0x80 up as they are, so no byte of the name ends the line.
    std::string name_line(name_prefix);
    for (std::size_t i = 0; i < name_field && image[i] != 0; ++i) {
        const std::uint8_t byte = image[i];
        name_line += (byte < 0x20 || byte == 0x7F) ? '?' : static_cast<char>(byte);
    }
    name_line += '\n';
    check(rest.substr(0, name_line.size()) == name_line);
    check(rest.find('\n') == name_line.size() - 1);
    rest.remove_prefix(name_line.size());

    // The other lines: each one ended by a newline, in order, with nothing
    // after the last.
    const std::vector<std::string_view> prefixes = expected_prefixes(image);
    const std::vector<std::string> lines = expected_lines(image);
    check(prefixes.size() == lines.size());
    for (std::size_t i = 0; i < prefixes.size(); ++i) {
        const std::size_t end = rest.find('\n');
        check(end != std::string_view::npos);
        const std::string_view line = rest.substr(0, end);
        check(line.substr(0, prefixes[i].size()) == prefixes[i]);
        check(line == lines[i]);
        rest.remove_prefix(end + 1);
    }
    check(rest.empty());

    check_json(image);
    return 0;
}
