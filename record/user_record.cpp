// SPDX-License-Identifier: MIT
#include "record/user_record.hpp"

#include <array>
#include <cstddef>
#include <cstring>
#include <type_traits>

namespace xpirset {
namespace {

// Where a field lies in the record, and how the image holds it: bytes as
// they are, or an integer, little-endian in the image and the host's own in
// the record. Each in a byte, as every offset fits in one: the table is
// part of the DOS program.
struct FieldPlace {
    std::uint8_t offset;  // in UserRecord
    std::uint8_t width;   // bytes in the image
    bool integer;
};
static_assert(sizeof(UserRecord) <= 0xFF, "an offset in the record fits in a byte");

// Bytes a field takes in the image. The record's integers are exact-width
// types, so their size is their width in the file on every host.
template <class Field>
constexpr FieldPlace place_of(std::size_t offset)
{
    const auto at = static_cast<std::uint8_t>(offset);
    if constexpr (std::is_integral_v<Field>) {
        static_assert(sizeof(Field) <= 4);
        return {at, sizeof(Field), true};
    } else {
        return {at, std::tuple_size_v<Field>, false};
    }
}

// The layout, written once: every field in image order. Decoding and
// encoding both walk this table, so they cannot drift apart; the checks
// below hold it to the record's members and to the 240 bytes.
static_assert(std::is_standard_layout_v<UserRecord>, "the fields are found by their offsets");
// clang-format off
#define XPIRSET_FIELD(name) place_of<decltype(UserRecord::name)>(offsetof(UserRecord, name))
constexpr std::array<FieldPlace, 42> layout = {{
    XPIRSET_FIELD(user_name),
    XPIRSET_FIELD(opaque_036),
    XPIRSET_FIELD(opaque_072),
    XPIRSET_FIELD(opaque_093),
    XPIRSET_FIELD(opaque_108),
    XPIRSET_FIELD(opaque_110),
    XPIRSET_FIELD(opaque_112),
    XPIRSET_FIELD(opaque_128),
    XPIRSET_FIELD(opaque_130),
    XPIRSET_FIELD(opaque_131),
    XPIRSET_FIELD(opaque_133),
    XPIRSET_FIELD(opaque_134),
    XPIRSET_FIELD(opaque_135),
    XPIRSET_FIELD(opaque_136),
    XPIRSET_FIELD(opaque_138),
    XPIRSET_FIELD(priv_level),
    XPIRSET_FIELD(opaque_142),
    XPIRSET_FIELD(opaque_161),
    XPIRSET_FIELD(opaque_162),
    XPIRSET_FIELD(opaque_164),
    XPIRSET_FIELD(opaque_166),
    XPIRSET_FIELD(opaque_174),
    XPIRSET_FIELD(opaque_175),
    XPIRSET_FIELD(opaque_176),
    XPIRSET_FIELD(opaque_178),
    XPIRSET_FIELD(demote_priv),
    XPIRSET_FIELD(expiry_date),
    XPIRSET_FIELD(expiry_minutes),
    XPIRSET_FIELD(expiry_flags),
    XPIRSET_FIELD(opaque_191),
    XPIRSET_FIELD(opaque_192),
    XPIRSET_FIELD(keys),
    XPIRSET_FIELD(opaque_200),
    XPIRSET_FIELD(opaque_201),
    XPIRSET_FIELD(opaque_202),
    XPIRSET_FIELD(opaque_206),
    XPIRSET_FIELD(opaque_210),
    XPIRSET_FIELD(opaque_214),
    XPIRSET_FIELD(opaque_224),
    XPIRSET_FIELD(opaque_234),
    XPIRSET_FIELD(opaque_235),
    XPIRSET_FIELD(opaque_236),
}};
#undef XPIRSET_FIELD
// clang-format on

constexpr bool covers_the_image()
{
    std::size_t total = 0;
    std::size_t end = 0;
    for (const FieldPlace& place : layout) {
        if (place.offset < end) {
            return false;  // out of the members' order, or overlapping
        }
        end = place.offset + place.width;
        total += place.width;
    }
    return total == record_size && end <= sizeof(UserRecord);
}
static_assert(covers_the_image(), "the fields must cover the 240-byte image exactly, in order");

// Neighbouring byte fields that lie together in the record as in the image
// are copied as one: the walk takes 10 steps, not 42.
constexpr bool joins(const FieldPlace& field, const FieldPlace& next)
{
    return !field.integer && !next.integer && next.offset == field.offset + field.width;
}

constexpr std::size_t run_count()
{
    std::size_t count = 1;
    for (std::size_t i = 1; i < layout.size(); ++i) {
        count += joins(layout[i - 1], layout[i]) ? 0 : 1;
    }
    return count;
}

using Runs = std::array<FieldPlace, run_count()>;

constexpr Runs merged_runs()
{
    Runs merged{};
    std::size_t last = 0;
    merged[0] = layout[0];
    for (std::size_t i = 1; i < layout.size(); ++i) {
        if (joins(layout[i - 1], layout[i])) {
            merged[last].width = static_cast<std::uint8_t>(merged[last].width + layout[i].width);
        } else {
            merged[++last] = layout[i];
        }
    }
    return merged;
}

constexpr Runs runs = merged_runs();

// An integer field's value, through its exact-width type's representation.
std::uint32_t integer_at(const unsigned char* field, const FieldPlace& place)
{
    if (place.width == 1) {
        return *field;
    }
    if (place.width == 2) {
        std::uint16_t value = 0;
        std::memcpy(&value, field, sizeof value);
        return value;
    }
    std::uint32_t value = 0;
    std::memcpy(&value, field, sizeof value);
    return value;
}

void set_integer_at(unsigned char* field, const FieldPlace& place, std::uint32_t value)
{
    if (place.width == 1) {
        *field = static_cast<unsigned char>(value);
    } else if (place.width == 2) {
        const auto half = static_cast<std::uint16_t>(value);
        std::memcpy(field, &half, sizeof half);
    } else {
        std::memcpy(field, &value, sizeof value);
    }
}

}  // namespace

void decode_user_record(const RecordImage& image, UserRecord& record)
{
    auto* const fields = reinterpret_cast<unsigned char*>(&record);
    std::size_t at = 0;
    for (const FieldPlace& place : runs) {
        unsigned char* const field = fields + place.offset;
        if (place.integer) {
            // Little-endian, assembled from bytes so the host's order never matters.
            std::uint32_t value = 0;
            for (std::size_t i = place.width; i-- > 0;) {
                value = (value << 8) | image[at + i];
            }
            set_integer_at(field, place, value);
        } else {
            std::memcpy(field, image.data() + at, place.width);
        }
        at += place.width;
    }
}

void encode_user_record(const UserRecord& record, RecordImage& image)
{
    const auto* const fields = reinterpret_cast<const unsigned char*>(&record);
    std::size_t at = 0;
    for (const FieldPlace& place : runs) {
        const unsigned char* const field = fields + place.offset;
        if (place.integer) {
            std::uint32_t value = integer_at(field, place);
            for (std::size_t i = 0; i < place.width; ++i) {
                image[at + i] = static_cast<std::uint8_t>(value & 0xFFu);
                value >>= 8;
            }
        } else {
            std::memcpy(image.data() + at, field, place.width);
        }
        at += place.width;
    }
}

}  // namespace xpirset
