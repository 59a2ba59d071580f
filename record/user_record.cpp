// SPDX-License-Identifier: MIT
#include "record/user_record.hpp"

#include <type_traits>

namespace xpirset {
namespace {

// The layout, written once: every field in image order. Decoding, encoding
// and the size check below all walk this list, so they cannot drift apart.
template <class Record, class Visit>
constexpr void visit_fields(Record& r, Visit&& visit)
{
    visit(r.user_name);
    visit(r.opaque_036);
    visit(r.opaque_072);
    visit(r.opaque_093);
    visit(r.opaque_108);
    visit(r.opaque_110);
    visit(r.opaque_112);
    visit(r.opaque_128);
    visit(r.opaque_130);
    visit(r.opaque_131);
    visit(r.opaque_133);
    visit(r.opaque_134);
    visit(r.opaque_135);
    visit(r.opaque_136);
    visit(r.opaque_138);
    visit(r.priv_level);
    visit(r.opaque_142);
    visit(r.opaque_161);
    visit(r.opaque_162);
    visit(r.opaque_164);
    visit(r.opaque_166);
    visit(r.opaque_174);
    visit(r.opaque_175);
    visit(r.opaque_176);
    visit(r.opaque_178);
    visit(r.demote_priv);
    visit(r.expiry_date);
    visit(r.expiry_minutes);
    visit(r.expiry_flags);
    visit(r.opaque_191);
    visit(r.opaque_192);
    visit(r.keys);
    visit(r.opaque_200);
    visit(r.opaque_201);
    visit(r.opaque_202);
    visit(r.opaque_206);
    visit(r.opaque_210);
    visit(r.opaque_214);
    visit(r.opaque_224);
    visit(r.opaque_234);
    visit(r.opaque_235);
    visit(r.opaque_236);
}

// Bytes a field takes in the image. The record's integers are exact-width
// types, so their size is their width in the file on every host.
template <class Field>
constexpr std::size_t image_width()
{
    if constexpr (std::is_integral_v<Field>) {
        static_assert(sizeof(Field) <= 4);
        return sizeof(Field);
    } else {
        return std::tuple_size_v<Field>;
    }
}

constexpr std::size_t layout_size()
{
    UserRecord r{};
    std::size_t total = 0;
    visit_fields(
        r, [&total](auto& field) { total += image_width<std::remove_cvref_t<decltype(field)>>(); });
    return total;
}
static_assert(layout_size() == record_size, "the fields must cover the 240-byte image exactly");

}  // namespace

void decode_user_record(const RecordImage& image, UserRecord& record)
{
    std::size_t at = 0;
    visit_fields(record, [&](auto& field) {
        using Field = std::remove_cvref_t<decltype(field)>;
        constexpr std::size_t width = image_width<Field>();
        if constexpr (std::is_integral_v<Field>) {
            // Little-endian, assembled from bytes so the host's order never matters.
            std::uint32_t value = 0;
            for (std::size_t i = width; i-- > 0;) {
                value = (value << 8) | image[at + i];
            }
            field = static_cast<Field>(value);
        } else {
            for (std::size_t i = 0; i < width; ++i) {
                field[i] = static_cast<typename Field::value_type>(image[at + i]);
            }
        }
        at += width;
    });
}

void encode_user_record(const UserRecord& record, RecordImage& image)
{
    std::size_t at = 0;
    visit_fields(record, [&](const auto& field) {
        using Field = std::remove_cvref_t<decltype(field)>;
        constexpr std::size_t width = image_width<Field>();
        if constexpr (std::is_integral_v<Field>) {
            auto value = static_cast<std::uint32_t>(field);
            for (std::size_t i = 0; i < width; ++i) {
                image[at + i] = static_cast<std::uint8_t>(value & 0xFFu);
                value >>= 8;
            }
        } else {
            for (std::size_t i = 0; i < width; ++i) {
                image[at + i] = static_cast<std::uint8_t>(field[i]);
            }
        }
        at += width;
    });
}

}  // namespace xpirset
