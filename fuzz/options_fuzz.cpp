// Fuzz target: the option edits.
//
// Input: the first 240 bytes are the record image (zero-padded when the input
// is shorter); the bytes after them are the arguments, split on '\n'. The
// image is decoded, every argument applied with apply_option, and the record
// encoded again. The target aborts when
//   - encoding the decoded image without edits does not give the image back;
//   - a byte or bit changed that none of the applied options may touch:
//     opaque fields, bits 4-7 of byte 190, bytes 184-185, and the fields of
//     the options that were not applied.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "options.hpp"
#include "user_record.hpp"

namespace {

using xpirset::record_size;
using xpirset::RecordImage;

// For each byte of the image, the bits that the options applied so far may change.
using ChangeMask = std::array<std::uint8_t, record_size>;

// Where the whole-byte fields that options change lie in the image.
struct Field {
    std::size_t offset;
    std::size_t width;
};
constexpr Field priv_level{140, 2};
constexpr Field demote_priv{180, 2};
constexpr Field packed_date{182, 2};  // the low half of expiry_date
constexpr Field expiry_minutes{186, 4};
constexpr Field keys{196, 4};
constexpr std::size_t flags_offset = 190;

void allow(ChangeMask& mask, Field field)
{
    for (std::size_t i = 0; i < field.width; ++i) {
        mask.at(field.offset + i) = 0xFF;
    }
}

// The option is chosen by the argument's first byte, upper-cased in ASCII
// only. Written out here afresh rather than taken from the tool.
void allow_option(ChangeMask& mask, std::string_view arg)
{
    if (arg.empty()) {
        return;
    }
    char letter = arg.front();
    if (letter >= 'a' && letter <= 'z') {
        letter = static_cast<char>(letter - 'a' + 'A');
    }
    switch (letter) {
    case 'A': mask[flags_offset] |= 0x0C; break;  // action
    case 'C':
        mask[flags_offset] |= 0x0F;  // action and basis
        allow(mask, demote_priv);
        allow(mask, packed_date);
        allow(mask, expiry_minutes);
        break;
    case 'D':
        mask[flags_offset] |= 0x03;  // basis
        allow(mask, packed_date);
        break;
    case 'K': allow(mask, keys); break;
    case 'M':
        mask[flags_offset] |= 0x03;  // basis
        allow(mask, expiry_minutes);
        break;
    case 'N': allow(mask, priv_level); break;
    case 'P':
        mask[flags_offset] |= 0x0C;  // action
        allow(mask, demote_priv);
        break;
    default: break;
    }
}

RecordImage encoded(const xpirset::UserRecord& record)
{
    RecordImage image{};
    encode_user_record(record, image);
    return image;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    RecordImage image{};
    const std::size_t image_bytes = size < record_size ? size : record_size;
    if (image_bytes > 0) {
        std::memcpy(image.data(), data, image_bytes);
    }

    xpirset::UserRecord record{};
    decode_user_record(image, record);
    if (encoded(record) != image) {
        std::abort();  // decoding and encoding without edits is not the identity
    }

    ChangeMask mask{};
    std::size_t pos = image_bytes;
    while (pos < size) {
        const auto* begin = data + pos;
        const auto* end = static_cast<const std::uint8_t*>(std::memchr(begin, '\n', size - pos));
        const std::size_t length =
            end == nullptr ? size - pos : static_cast<std::size_t>(end - begin);
        // Each argument gets a buffer of its own and of its exact length, so
        // that AddressSanitizer sees a read past its end.
        const auto copy = std::make_unique<char[]>(length == 0 ? 1 : length);
        if (length > 0) {
            std::memcpy(copy.get(), begin, length);
        }
        const std::string_view arg(copy.get(), length);
        xpirset::apply_option(record, arg);
        allow_option(mask, arg);
        pos += length + 1;
    }

    const RecordImage after = encoded(record);
    for (std::size_t i = 0; i < record_size; ++i) {
        if (((image[i] ^ after[i]) & ~mask[i] & 0xFFu) != 0) {
            std::abort();  // an option changed a byte it has no business changing
        }
    }
    return 0;
}
