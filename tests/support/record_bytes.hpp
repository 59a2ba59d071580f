// SPDX-License-Identifier: MIT
// Builds record images byte by byte, so a failing case shows which bytes matter.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <random>
#include <vector>

#include "record/user_record.hpp"

namespace xpirset::test {

// Turns short lists of offset and bytes into full record images, and wraps the codec's output
// parameters as return values so tests can compare results in one expression.
struct Bytes {
    std::size_t offset;
    std::vector<std::uint8_t> values;
};

inline RecordImage image_with(std::initializer_list<Bytes> parts)
{
    RecordImage image{};
    for (const Bytes& part : parts) {
        for (std::size_t i = 0; i < part.values.size(); ++i) {
            // Parts apply in order, so a later one overwrites an earlier one where they overlap;
            // at() throws if a part runs past the image.
            image.at(part.offset + i) = part.values[i];
        }
    }
    return image;
}

inline UserRecord decoded(const RecordImage& image)
{
    UserRecord record;
    decode_user_record(image, record);
    return record;
}

inline RecordImage encoded(const UserRecord& record)
{
    RecordImage image{};
    encode_user_record(record, image);
    return image;
}

inline RecordImage random_image(std::mt19937& rng)
{
    // Drawn as int because the standard distribution does not support 8-bit types.
    std::uniform_int_distribution<int> byte(0, 255);
    RecordImage image{};
    for (auto& b : image) {
        b = static_cast<std::uint8_t>(byte(rng));
    }
    return image;
}

}  // namespace xpirset::test
