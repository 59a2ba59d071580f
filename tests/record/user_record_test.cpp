// SPDX-License-Identifier: MIT
#include "record/user_record.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "support/record_bytes.hpp"

namespace xpirset {
namespace {

using test::Bytes;
using test::decoded;
using test::encoded;
using test::image_with;

// Checks the record codec against images whose bytes are set by hand. Decoding is tested first on
// single fields, then on an image that gives away each field's offset, then on a name with no
// terminator. The codec tests go the other way, from record to image, and close the loop with
// random images. An image starts out zeroed, so a case states just the bytes it cares about.
struct DecodeCase {
    const char* what;
    RecordImage image;
    std::function<void(const UserRecord&)> check;
};

TEST(UserRecordDecode, DocumentedValues)
{
    const DecodeCase cases[] = {
        {"Twit as own level", image_with({{140, {0xFE, 0xFF}}}),
         [](const UserRecord& r) { EXPECT_EQ(r.priv_level, -2); }},
        {"Twit as demote-to level", image_with({{180, {0xFE, 0xFF}}}),
         [](const UserRecord& r) { EXPECT_EQ(r.demote_priv, 0xFFFE); }},
        {"minutes of -1", image_with({{186, {0xFF, 0xFF, 0xFF, 0xFF}}}),
         [](const UserRecord& r) { EXPECT_EQ(r.expiry_minutes, -1); }},
        {"packed date 1 January 1995", image_with({{182, {0x21, 0x1E}}}),
         [](const UserRecord& r) {
             // The bytes 0x21, 0x1E make 0x1E21: the low five bits give day 1, the next four month
             // 1, and the top seven year 15, counted from 1980.
             const PackedDate date = packed_date(r.expiry_date);
             EXPECT_EQ(date.day(), 1u);
             EXPECT_EQ(date.month(), 1u);
             EXPECT_EQ(date.year(), 15u);
             EXPECT_EQ(r.expiry_date, 0x1E21u);
         }},
        {"date keeps its high half apart", image_with({{182, {0x00, 0x00, 0x34, 0x12}}}),
         [](const UserRecord& r) {
             // The date is the low 16 bits, zero here, while bytes 184 and 185 land in the upper
             // half of expiry_date and must survive decoding.
             EXPECT_EQ(packed_date(r.expiry_date).bits, 0);
             EXPECT_EQ(r.expiry_date, 0x12340000u);
         }},
        {"keys little-endian", image_with({{196, {0x01, 0x00, 0x00, 0x80}}}),
         [](const UserRecord& r) { EXPECT_EQ(r.keys, 0x80000001u); }},
        {"flags byte whole", image_with({{190, {0xF6}}}),
         [](const UserRecord& r) { EXPECT_EQ(r.expiry_flags, 0xF6); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.check(decoded(c.image));
    }
}

// Byte i of this image is i, so each field's first byte names its offset.
TEST(UserRecordDecode, EveryFieldAtItsOffset)
{
    RecordImage image{};
    for (std::size_t i = 0; i < image.size(); ++i) {
        // The image holds 240 bytes, so every index fits in one byte and no two offsets share a
        // value.
        image[i] = static_cast<std::uint8_t>(i);
    }
    const UserRecord r = decoded(image);
    // The integer fields at 140, 180, 182, 186, 190 and 196 are left out here; their whole values
    // are checked after the loop.
    const std::pair<unsigned, unsigned> first_bytes[] = {
        {0, static_cast<unsigned char>(r.user_name[0])},
        {36, r.opaque_036[0]},
        {72, r.opaque_072[0]},
        {93, r.opaque_093[0]},
        {108, r.opaque_108[0]},
        {110, r.opaque_110[0]},
        {112, r.opaque_112[0]},
        {128, r.opaque_128[0]},
        {130, r.opaque_130[0]},
        {131, r.opaque_131[0]},
        {133, r.opaque_133[0]},
        {134, r.opaque_134[0]},
        {135, r.opaque_135[0]},
        {136, r.opaque_136[0]},
        {138, r.opaque_138[0]},
        {142, r.opaque_142[0]},
        {161, r.opaque_161[0]},
        {162, r.opaque_162[0]},
        {164, r.opaque_164[0]},
        {166, r.opaque_166[0]},
        {174, r.opaque_174[0]},
        {175, r.opaque_175[0]},
        {176, r.opaque_176[0]},
        {178, r.opaque_178[0]},
        {191, r.opaque_191[0]},
        {192, r.opaque_192[0]},
        {200, r.opaque_200[0]},
        {201, r.opaque_201[0]},
        {202, r.opaque_202[0]},
        {206, r.opaque_206[0]},
        {210, r.opaque_210[0]},
        {214, r.opaque_214[0]},
        {224, r.opaque_224[0]},
        {234, r.opaque_234[0]},
        {235, r.opaque_235[0]},
        {236, r.opaque_236[0]},
    };
    for (const auto& [offset, first] : first_bytes) {
        EXPECT_EQ(first, offset) << "field at offset " << offset;
    }
    EXPECT_EQ(r.opaque_236[3], 239);
    // Bytes 140 and 141 hold 0x8C and 0x8D, so a little-endian read gives 0x8D8C; this checks
    // width and byte order along with the offset.
    EXPECT_EQ(static_cast<std::uint16_t>(r.priv_level), 0x8D8C);
    EXPECT_EQ(r.demote_priv, 0xB5B4);
    EXPECT_EQ(r.expiry_date, 0xB9B8B7B6u);
    EXPECT_EQ(static_cast<std::uint32_t>(r.expiry_minutes), 0xBDBCBBBAu);
    EXPECT_EQ(r.expiry_flags, 0xBE);
    EXPECT_EQ(r.keys, 0xC7C6C5C4u);
}

TEST(UserRecordDecode, NameFillingItsFieldEndsThere)
{
    // The X directly after the name shows whether decoding stops at the field's end or spills into
    // its neighbour.
    RecordImage image = image_with({{36, {'X'}}});
    for (std::size_t i = 0; i < user_name_size; ++i) {
        image[i] = static_cast<std::uint8_t>('a' + i % 26);
    }
    const UserRecord r = decoded(image);
    // The string is built from the array's full size because no NUL ends the name: 26 letters,
    // then a to j, fill all 36 bytes.
    EXPECT_EQ(std::string(r.user_name.data(), r.user_name.size()),
              "abcdefghijklmnopqrstuvwxyzabcdefghij");
    EXPECT_EQ(r.opaque_036[0], 'X');
}

TEST(UserRecordCodec, RandomImagesRoundTripByteForByte)
{
    // The fixed seed draws the same images on each run, so a failing image number can be
    // reproduced.
    std::mt19937 rng(240);
    for (int n = 0; n < 2000; ++n) {
        const RecordImage image = test::random_image(rng);
        ASSERT_EQ(encoded(decoded(image)), image) << "image " << n;
    }
}

TEST(UserRecordCodec, IntegersEncodeLittleEndian)
{
    UserRecord r{};
    r.priv_level = -2;
    r.demote_priv = 0x0102;
    r.expiry_date = 0x06050403;
    // Written as a subtraction because 2147483648 does not fit a 32-bit int, so negating it would
    // not give an int.
    r.expiry_minutes = -2147483647 - 1;
    r.expiry_flags = 0x9A;
    r.keys = 0xDDCCBBAA;
    // Adjacent fields share a part: 180 covers demote_priv and expiry_date, 186 the minutes and
    // the flags byte at 190. All other bytes must encode as zero.
    EXPECT_EQ(encoded(r), image_with({{140, {0xFE, 0xFF}},
                                      {180, {0x02, 0x01, 0x03, 0x04, 0x05, 0x06}},
                                      {186, {0x00, 0x00, 0x00, 0x80, 0x9A}},
                                      {196, {0xAA, 0xBB, 0xCC, 0xDD}}}));
}

}  // namespace
}  // namespace xpirset
