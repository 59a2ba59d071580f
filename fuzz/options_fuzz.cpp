// SPDX-License-Identifier: MIT
// Fuzz target: the option edits.
//
// Input: the first 240 bytes are the record image (zero-padded when the input
// is shorter); the bytes after them are the arguments, split on '\n'. The
// image is decoded, every argument applied with apply_option, and the record
// encoded again. The target aborts when
//   - encoding the decoded image without edits does not give the image back;
//   - --strict accepts an argument and still gives a reason, or rejects it
//     without one, or with one that is not a single line;
//   - a byte or bit changed that none of the applied options may touch:
//     opaque fields, bits 4-7 of byte 190, bytes 184-185, and the fields of
//     the options that were not applied.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "command_line.hpp"
#include "option_reach.hpp"
#include "options.hpp"
#include "record_bytes.hpp"
#include "user_record.hpp"

namespace {

using xpirset::record_size;
using xpirset::RecordImage;
using xpirset::test::encoded;

// --strict's verdict on an argument: an accepted one leaves the reason
// empty, a rejected one gets a reason that fits one line of its buffer.
void check_strict_reason(std::string_view arg)
{
    xpirset::Reason reason{};
    const bool accepted = xpirset::check_option(arg, reason);
    const auto* end = static_cast<const char*>(std::memchr(reason.data(), '\0', reason.size()));
    if (end == nullptr) {
        std::abort();  // the reason overran its buffer
    }
    const std::string_view text(reason.data(), static_cast<std::size_t>(end - reason.data()));
    if (accepted != text.empty() || text.find('\n') != std::string_view::npos) {
        std::abort();  // a verdict without its reason, or a reason on two lines
    }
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

    xpirset::test::ChangeMask mask{};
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
        check_strict_reason(arg);
        xpirset::apply_option(record, arg);
        xpirset::test::allow_option(mask, arg);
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
