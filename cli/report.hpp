// SPDX-License-Identifier: MIT
#pragma once

#include <cstdio>
#include <string_view>

#include "record/user_record.hpp"

namespace xpirset {

// How a byte of text from outside, a stored name or an argument echoed back,
// reaches the terminal. A control byte prints as '?': a newline would forge
// a line, and an escape would start a sequence on the operator's terminal.
// Bytes from 128 up print as they are.
[[nodiscard]] constexpr char shown_byte(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 || byte == 0x7F) ? '?' : c;
}

// Writes text with each byte as shown_byte shows it.
void put_shown(std::string_view text, std::FILE* out);

// Prints the user's name, level and keys, and the expiry settings that apply.
// A failed write stays in out's error flag, which the caller checks once.
void print_settings(const UserRecord& record, std::FILE* out = stdout);

// Prints the same settings for scripts: one JSON object on one line, every
// field whatever the action, each code with the name the report gives it.
void print_json(const UserRecord& record, std::FILE* out = stdout);

}  // namespace xpirset
