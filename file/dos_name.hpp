// SPDX-License-Identifier: MIT
// Which paths DOS opens as they are written. DOS keeps a name as 8.3: up to
// 8 characters, a dot and up to 3 more. It cuts a longer part to fit, drops
// a trailing dot, takes spaces for padding and some marks for separators,
// all without a word, and so may open another file than the one named:
// LASTUS0123.BBS opens LASTUS01.BBS. Such a path is refused before anything
// is opened. Plain text handling, so that every host's tests run it.
#pragma once

#include <cstddef>

namespace xpirset::dos_name {

inline constexpr const char* too_long_name =
    "not an 8.3 name: more than 8 characters before the dot, which DOS would cut off";
inline constexpr const char* too_long_extension =
    "not an 8.3 name: more than 3 characters after the dot, which DOS would cut off";
inline constexpr const char* many_dots = "not an 8.3 name: more than one dot";
inline constexpr const char* no_name = "not an 8.3 name: nothing before the dot";
inline constexpr const char* trailing_dot =
    "not an 8.3 name: nothing after the dot, which DOS would drop";
inline constexpr const char* space = "not an 8.3 name: a space, which DOS takes for padding";
inline constexpr const char* wildcard =
    "not an 8.3 name: '*' or '?', which DOS takes for a wildcard";
inline constexpr const char* forbidden =
    "not an 8.3 name: a control character or one of \" + , ; : = < > [ ] |, which DOS does not "
    "take in a name";

namespace detail {

constexpr bool separator(char c)
{
    return c == '\\' || c == '/';
}

constexpr bool drive_letter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// One part of a path, between separators.
constexpr const char* part_problem(const char* part, std::size_t length)
{
    if ((length == 1 && part[0] == '.') || (length == 2 && part[0] == '.' && part[1] == '.')) {
        return nullptr;  // this directory, its parent
    }
    std::size_t dots = 0;
    std::size_t dot_at = 0;
    for (std::size_t i = 0; i < length; ++i) {
        const auto c = static_cast<unsigned char>(part[i]);
        if (c == ' ') {
            return space;
        }
        if (c == '*' || c == '?') {
            return wildcard;
        }
        if (c < 0x20 || c == 0x7f || c == '"' || c == '+' || c == ',' || c == ';' || c == ':' ||
            c == '=' || c == '<' || c == '>' || c == '[' || c == ']' || c == '|') {
            return forbidden;
        }
        if (c == '.') {
            if (++dots > 1) {
                return many_dots;
            }
            dot_at = i;
        }
    }
    const std::size_t name_length = dots == 0 ? length : dot_at;
    if (dots != 0 && name_length == 0) {
        return no_name;
    }
    if (name_length > 8) {
        return too_long_name;
    }
    if (dots != 0 && dot_at + 1 == length) {
        return trailing_dot;
    }
    if (dots != 0 && length - dot_at - 1 > 3) {
        return too_long_extension;
    }
    return nullptr;
}

}  // namespace detail

// Why DOS would not open path as it is written, or nullptr where it would.
// A drive ("C:") may start it; "." and ".." are parts like any other; both
// '\' and '/' separate parts.
constexpr const char* problem(const char* path)
{
    const char* at = path;
    if (detail::drive_letter(at[0]) && at[1] == ':') {
        at += 2;
    }
    while (*at != '\0') {
        const char* end = at;
        while (*end != '\0' && !detail::separator(*end)) {
            ++end;
        }
        if (const char* reason = detail::part_problem(at, static_cast<std::size_t>(end - at))) {
            return reason;
        }
        at = *end == '\0' ? end : end + 1;
    }
    return nullptr;
}

}  // namespace xpirset::dos_name
