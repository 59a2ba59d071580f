// SPDX-License-Identifier: MIT
// The user record at the start of a last-user file: its 240-byte image and
// the decoded form that the report and the option edits work on.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace xpirset {

inline constexpr std::size_t record_size = 240;
using RecordImage = std::array<std::uint8_t, record_size>;

template <std::size_t N>
using Opaque = std::array<std::uint8_t, N>;

inline constexpr std::size_t user_name_size = 36;

// The 42 fields in image order. Members named opaque_NNN are carried through
// byte for byte; NNN is their offset in the image.
struct UserRecord {
    std::array<char, user_name_size> user_name{};  // ends at the first NUL, if any
    Opaque<36> opaque_036{};
    Opaque<21> opaque_072{};
    Opaque<15> opaque_093{};
    Opaque<2> opaque_108{};
    Opaque<2> opaque_110{};
    Opaque<16> opaque_112{};
    Opaque<2> opaque_128{};
    Opaque<1> opaque_130{};
    Opaque<2> opaque_131{};
    Opaque<1> opaque_133{};
    Opaque<1> opaque_134{};
    Opaque<1> opaque_135{};
    Opaque<2> opaque_136{};
    Opaque<2> opaque_138{};
    std::int16_t priv_level = 0;
    Opaque<19> opaque_142{};
    Opaque<1> opaque_161{};
    Opaque<2> opaque_162{};
    Opaque<2> opaque_164{};
    Opaque<8> opaque_166{};
    Opaque<1> opaque_174{};
    Opaque<1> opaque_175{};
    Opaque<2> opaque_176{};
    Opaque<2> opaque_178{};
    std::uint16_t demote_priv = 0;
    std::uint32_t expiry_date = 0;  // low half a PackedDate, high half untouched
    std::int32_t expiry_minutes = 0;
    std::uint8_t expiry_flags = 0;  // bits 0-1 basis, 2-3 action, 4-7 untouched
    Opaque<1> opaque_191{};
    Opaque<4> opaque_192{};
    std::uint32_t keys = 0;
    Opaque<1> opaque_200{};
    Opaque<1> opaque_201{};
    Opaque<4> opaque_202{};
    Opaque<4> opaque_206{};
    Opaque<4> opaque_210{};
    Opaque<10> opaque_214{};
    Opaque<10> opaque_224{};
    Opaque<1> opaque_234{};
    Opaque<1> opaque_235{};
    Opaque<4> opaque_236{};

    bool operator==(const UserRecord&) const = default;
};

// The expiry date, laid out like a DOS file date: day in bits 0-4, month in
// bits 5-8, years since 1980 in bits 9-15.
struct PackedDate {
    std::uint16_t bits = 0;

    [[nodiscard]] constexpr unsigned day() const { return bits & 0x1Fu; }
    [[nodiscard]] constexpr unsigned month() const { return (bits >> 5) & 0x0Fu; }
    [[nodiscard]] constexpr unsigned year() const { return (bits >> 9) & 0x7Fu; }

    // Each part is cut to its width, as the record stores it.
    [[nodiscard]] static constexpr PackedDate of(unsigned month, unsigned day, unsigned year)
    {
        return {static_cast<std::uint16_t>(((year & 0x7Fu) << 9) | ((month & 0x0Fu) << 5) |
                                           (day & 0x1Fu))};
    }
};

[[nodiscard]] constexpr PackedDate packed_date(std::uint32_t expiry_date)
{
    return {static_cast<std::uint16_t>(expiry_date & 0xFFFFu)};
}

[[nodiscard]] constexpr std::uint32_t with_packed_date(std::uint32_t expiry_date, PackedDate date)
{
    return (expiry_date & 0xFFFF0000u) | date.bits;
}

// Decoding reads every field from the image; encoding writes every byte of it.
void decode_user_record(const RecordImage& image, UserRecord& record);
void encode_user_record(const UserRecord& record, RecordImage& image);

}  // namespace xpirset
