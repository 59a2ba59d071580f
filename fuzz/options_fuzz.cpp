// SPDX-License-Identifier: MIT
// Fuzz target: the option edits.
//
// Input: the first 240 bytes are the record image (zero-padded when the input
// is shorter); the bytes after them are the arguments, split on '\n'. The
// image is decoded, every argument applied with apply_option, and the record
// encoded again. The target aborts when
//   - encoding the decoded image without edits does not give the image back;
//   - --strict accepts an argument and still gives a reason or an effect,
//     or rejects it without both, or with one that is not a single line of
//     printable text;
//   - the run that judges the options stores other bytes than apply_option;
//   - a byte or bit changed that none of the applied options may touch:
//     opaque fields, bits 4-7 of byte 190, bytes 184-185, and the fields of
//     the options that were not applied.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "options/edit.hpp"
#include "record/user_record.hpp"
#include "support/option_reach.hpp"
#include "support/record_bytes.hpp"

namespace {

using xpirset::record_size;
using xpirset::RecordImage;
using xpirset::test::encoded;

// The day renewals count from: fixed, so that a crash can be replayed.
constexpr xpirset::LocalDate renewed_from{2026, 12, 17};

// A text of a verdict: NUL-ended within its buffer, on one line.
std::string_view line_of(const xpirset::Line& text)
{
    const auto* end = static_cast<const char*>(std::memchr(text.data(), '\0', text.size()));
    if (end == nullptr) {
        std::abort();  // the text overran its buffer
    }
    const std::string_view line(text.data(), static_cast<std::size_t>(end - text.data()));
    for (const char c : line) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            std::abort();  // a control byte would reach the terminal or break the line
        }
    }
    return line;
}

// --strict's word on an option: an accepted one has neither reason nor
// effect; a refused one has both, since its warning tells what the edit
// stores all the same.
void check_outcome(const xpirset::OptionOutcome& outcome)
{
    const std::string_view reason = line_of(outcome.reason);
    const std::string_view effect = line_of(outcome.effect);
    if (outcome.accepted != reason.empty() || outcome.accepted != effect.empty()) {
        std::abort();  // a verdict without its reason or its effect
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

    xpirset::OptionRun run(record, renewed_from);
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
        check_outcome(run.take(arg));
        xpirset::apply_option(record, arg, renewed_from);
        xpirset::test::allow_option(mask, arg);
        pos += length + 1;
    }

    const RecordImage after = encoded(record);
    if (encoded(run.record()) != after) {
        std::abort();  // the judged run and the edit stored different bytes
    }
    for (std::size_t i = 0; i < record_size; ++i) {
        if (((image[i] ^ after[i]) & ~mask[i] & 0xFFu) != 0) {
            std::abort();  // an option changed a byte it has no business changing
        }
    }
    return 0;
}
