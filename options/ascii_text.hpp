// SPDX-License-Identifier: MIT
// Text helpers shared by the option readings, the warnings and the report:
// fixed 7-bit character classes, C strings as views, and one line of text
// written printf-style into a fixed buffer.
#pragma once

#include <array>
#include <cstdarg>
#include <cstdio>
#include <string_view>

// printf-style checking of a format and its arguments. GCC's plain "printf"
// means the Microsoft runtime's rules on Windows, which the C++ library there
// replaces; clang knows no "gnu_printf".
#if defined(__clang__)
#define XPIRSET_PRINTF(format_at, first_at) [[gnu::format(printf, format_at, first_at)]]
#else
#define XPIRSET_PRINTF(format_at, first_at) [[gnu::format(gnu_printf, format_at, first_at)]]
#endif

namespace xpirset {

// Fixed 7-bit character classes: the same on every host, locale and code
// page. No byte from 128 to 255 is a digit, a letter or white space, and
// upper-casing changes only 'a' to 'z'.
[[nodiscard]] constexpr bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}
[[nodiscard]] constexpr bool is_letter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
[[nodiscard]] constexpr bool is_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
[[nodiscard]] constexpr char ascii_upper(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// Text that comes from C ends at its first NUL: an argument, a stored name.
[[nodiscard]] constexpr std::string_view c_string(std::string_view text)
{
    return text.substr(0, text.find('\0'));
}

// One line of text, always NUL-ended; what does not fit is cut off.
using Line = std::array<char, 176>;

// Writes the line, as snprintf would, in place of what it held.
XPIRSET_PRINTF(2, 3) inline void write_line(Line& line, const char* format, ...)
{
    std::va_list args;
    va_start(args, format);
    std::vsnprintf(line.data(), line.size(), format, args);
    va_end(args);
}

// The line as a view, up to its NUL.
[[nodiscard]] inline std::string_view text_of(const Line& line)
{
    return c_string(std::string_view(line.data(), line.size()));
}

}  // namespace xpirset
