// SPDX-License-Identifier: MIT
// Memory, strings, errno and the texts of its values.
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <dos.hpp>

extern "C" {

int dosrt_errno;

void* memcpy(void* to, const void* from, size_t n)
{
    auto* out = static_cast<unsigned char*>(to);
    const auto* in = static_cast<const unsigned char*>(from);
    while (n-- > 0) {
        *out++ = *in++;
    }
    return to;
}

void* memmove(void* to, const void* from, size_t n)
{
    auto* out = static_cast<unsigned char*>(to);
    const auto* in = static_cast<const unsigned char*>(from);
    if (out < in) {
        return memcpy(to, from, n);
    }
    while (n-- > 0) {
        out[n] = in[n];
    }
    return to;
}

void* memset(void* to, int c, size_t n)
{
    auto* out = static_cast<unsigned char*>(to);
    while (n-- > 0) {
        *out++ = static_cast<unsigned char>(c);
    }
    return to;
}

int memcmp(const void* a, const void* b, size_t n)
{
    const auto* left = static_cast<const unsigned char*>(a);
    const auto* right = static_cast<const unsigned char*>(b);
    for (; n > 0; --n, ++left, ++right) {
        if (*left != *right) {
            return *left < *right ? -1 : 1;
        }
    }
    return 0;
}

void* memchr(const void* text, int c, size_t n)
{
    const auto* at = static_cast<const unsigned char*>(text);
    for (; n > 0; --n, ++at) {
        if (*at == static_cast<unsigned char>(c)) {
            return const_cast<unsigned char*>(at);
        }
    }
    return nullptr;
}

char* strchr(const char* text, int c)
{
    for (;; ++text) {
        if (*text == static_cast<char>(c)) {
            return const_cast<char*>(text);
        }
        if (*text == '\0') {
            return nullptr;
        }
    }
}

size_t strlen(const char* text)
{
    size_t n = 0;
    while (text[n] != '\0') {
        ++n;
    }
    return n;
}

int strncmp(const char* a, const char* b, size_t n)
{
    for (; n > 0; --n, ++a, ++b) {
        if (*a != *b || *a == '\0') {
            return static_cast<unsigned char>(*a) - static_cast<unsigned char>(*b);
        }
    }
    return 0;
}

int strcmp(const char* a, const char* b)
{
    return strncmp(a, b, static_cast<size_t>(-1));
}

// The texts Linux gives, so that a reason reads the same on every host.
char* strerror(int error)
{
    static char unknown[32];
    const char* text = nullptr;
    switch (error) {
    case 0: text = "Success"; break;
    case ENOENT: text = "No such file or directory"; break;
    case EIO: text = "Input/output error"; break;
    case EBADF: text = "Bad file descriptor"; break;
    case ENOMEM: text = "Cannot allocate memory"; break;
    case EACCES: text = "Permission denied"; break;
    case EEXIST: text = "File exists"; break;
    case EISDIR: text = "Is a directory"; break;
    case EINVAL: text = "Invalid argument"; break;
    case EMFILE: text = "Too many open files"; break;
    case ENOSPC: text = "No space left on device"; break;
    case ESPIPE: text = "Illegal seek"; break;
    case EROFS: text = "Read-only file system"; break;
    case ERANGE: text = "Numerical result out of range"; break;
    case ENOSYS: text = "Function not implemented"; break;
    default: snprintf(unknown, sizeof unknown, "Unknown error %d", error); return unknown;
    }
    return const_cast<char*>(text);
}

}  // extern "C"

namespace dos {

bool failed(uint16_t dos_error)
{
    // The critical-error handler answered "fail" for a drive's error: the
    // reason is the drive's, which DOS keeps as the extended error.
    constexpr uint16_t failed_by_handler = 0x53;
    if (dos_error == failed_by_handler) {
        dos_error = extended_error();
    }
    switch (dos_error) {
    case 0x01: errno = ENOSYS; break;  // invalid function
    case 0x02:                         // file not found
    case 0x03:                         // path not found
    case 0x0f: errno = ENOENT; break;  // invalid drive
    case 0x04: errno = EMFILE; break;  // too many open files
    case 0x05:                         // access denied
    case 0x20:                         // sharing violation
    case 0x21: errno = EACCES; break;  // lock violation
    case 0x06: errno = EBADF; break;   // invalid handle
    case 0x08: errno = ENOMEM; break;  // insufficient memory
    case 0x0c: errno = EINVAL; break;  // invalid access code
    case 0x13: errno = EROFS; break;   // write-protected disk
    case 0x50: errno = EEXIST; break;  // file exists
    default: errno = EIO; break;       // a drive not ready or failing, general failure
    }
    return false;
}

}  // namespace dos
