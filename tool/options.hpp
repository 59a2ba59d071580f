#pragma once

#include <cstdint>
#include <string_view>

#include "user_record.hpp"

namespace xpirset {

// Applies one command-line option to the record. Arguments that name no
// option are ignored; nothing is printed and nothing fails.
void apply_option(UserRecord& record, std::string_view arg);

// The signed decimal at the start of text, after white space. Digits past
// the range of 32 bits wrap; no digit reads as 0.
[[nodiscard]] std::int32_t parse_decimal(std::string_view text);

}  // namespace xpirset
