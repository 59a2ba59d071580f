// SPDX-License-Identifier: MIT
// The command line past what DOS passes. DOS hands a program at most 126
// characters of its command tail and drops the rest without a word, so a
// tail of 126 characters may be a cut one. Shells that take longer lines
// (MS-DOS 7's, 4DOS) put the whole line, the command first, in the
// environment variable CMDLINE. It is taken only where it is plainly this
// run's line: it names this program, and what follows the name begins with
// the very characters DOS passed. Plain text handling, so that every host's
// tests run it.
#pragma once

#include <stddef.h>

namespace dosrt::long_line {

// The most characters of its command tail DOS passes a program.
inline constexpr size_t tail_limit = 126;

namespace detail {

constexpr char upper(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

constexpr bool blank(char c)
{
    return c == ' ' || c == '\t';
}

constexpr bool ends_name(char c)
{
    return c == '\0' || c == '.' || blank(c);
}

// A program's name in its path or in a command as typed: past the drive and
// the folders, and up to the extension.
constexpr const char* name_of(const char* path)
{
    const char* name = path;
    for (; *path != '\0' && !blank(*path); ++path) {
        if (*path == '\\' || *path == '/' || *path == ':') {
            name = path + 1;
        }
    }
    return name;
}

}  // namespace detail

// Where the whole command tail starts in line, CMDLINE's value; nullptr
// where line does not name program (the path DOS started it from) as its
// command, or where its tail does not begin with the received characters.
constexpr const char* whole_tail(const char* line, const char* program, const char* received,
                                 size_t received_length)
{
    const char* command = detail::name_of(line);
    const char* name = detail::name_of(program);
    if (detail::ends_name(*command)) {
        return nullptr;
    }
    while (!detail::ends_name(*command) && detail::upper(*command) == detail::upper(*name)) {
        ++command;
        ++name;
    }
    if (!detail::ends_name(*command) || !detail::ends_name(*name)) {
        return nullptr;
    }
    const char* tail = command;
    while (*tail != '\0' && !detail::blank(*tail)) {
        ++tail;
    }
    for (size_t i = 0; i < received_length; ++i) {
        if (tail[i] != received[i] || tail[i] == '\0') {
            return nullptr;
        }
    }
    return tail;
}

}  // namespace dosrt::long_line
