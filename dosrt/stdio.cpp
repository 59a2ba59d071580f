// SPDX-License-Identifier: MIT
// The standard streams and formatted output. Each gathers its bytes and
// writes them as lines of DOS's, CR LF; standard error goes out at the end of
// every call. The record file is read and written through DOS's handle
// calls, never through a stream.
#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <dos.hpp>

// The line buffer of a standard stream lies apart from it, in zeroed data,
// so that the program file does not carry it.
constexpr unsigned line_size = 128;

struct dosrt_file {
    int handle = -1;
    bool error = false;
    unsigned used = 0;
    char* buffer = nullptr;  // line_size bytes
};

namespace {

char output_line[line_size];
char error_line[line_size];
dosrt_file standard_output{1, false, 0, output_line};
dosrt_file standard_error{2, false, 0, error_line};

bool write_all(dosrt_file* stream, const char* data, unsigned size)
{
    if (size == 0) {
        return true;  // a write of 0 bytes would cut the file
    }
    uint16_t done = 0;
    if (!dos::write(stream->handle, data, static_cast<uint16_t>(size), done)) {
        stream->error = true;
        return false;
    }
    if (done < size) {
        errno = ENOSPC;  // DOS reports a full disk as a short write
        stream->error = true;
        return false;
    }
    return true;
}

bool drain(dosrt_file* stream)
{
    const unsigned used = stream->used;
    stream->used = 0;
    return write_all(stream, stream->buffer, used);
}

bool put_buffered(dosrt_file* stream, char c)
{
    if (stream->used == line_size && !drain(stream)) {
        return false;
    }
    stream->buffer[stream->used++] = c;
    return true;
}

// Standard error is not buffered past the call that wrote to it.
void end_of_call(dosrt_file* stream)
{
    if (stream == &standard_error) {
        drain(stream);
    }
}

bool put(dosrt_file* stream, char c)
{
    if (stream->handle < 0) {
        errno = EBADF;
        stream->error = true;
        return false;
    }
    if (c == '\n' && !put_buffered(stream, '\r')) {
        return false;
    }
    return put_buffered(stream, c);
}

// Where formatted output goes: a stream, or a string of size bytes.
struct Sink {
    dosrt_file* stream = nullptr;
    char* text = nullptr;
    size_t size = 0;
    int length = 0;

    void add(char c)
    {
        if (stream != nullptr) {
            put(stream, c);
        } else if (static_cast<size_t>(length) + 1 < size) {
            text[length] = c;
        }
        ++length;
    }
    void pad(char c, int n)
    {
        while (n-- > 0) {
            add(c);
        }
    }
};

// How one conversion is laid out: its flags, width and precision.
struct Layout {
    bool left = false;
    bool zero = false;
    int width = 0;
    int precision = -1;
};

void put_text(Sink& sink, const char* text, const Layout& layout)
{
    int length = 0;
    while (text[length] != '\0' && (layout.precision < 0 || length < layout.precision)) {
        ++length;
    }
    if (!layout.left) {
        sink.pad(' ', layout.width - length);
    }
    for (int i = 0; i < length; ++i) {
        sink.add(text[i]);
    }
    if (layout.left) {
        sink.pad(' ', layout.width - length);
    }
}

// value /= base, returning the remainder. Done 16 bits at a time in 32-bit
// arithmetic: a 64-bit division would call the compiler's helper library,
// which is 32-bit code.
unsigned divide(unsigned long long& value, unsigned base)
{
    unsigned long long quotient = 0;
    unsigned long remainder = 0;
    for (int shift = 48; shift >= 0; shift -= 16) {
        const unsigned long part =
            (remainder << 16) | static_cast<unsigned long>((value >> shift) & 0xffff);
        quotient |= static_cast<unsigned long long>(part / base) << shift;
        remainder = part % base;
    }
    value = quotient;
    return static_cast<unsigned>(remainder);
}

void put_number(Sink& sink, unsigned long long magnitude, bool negative, unsigned base, bool upper,
                const Layout& layout)
{
    char digits[24];
    int count = 0;
    const char* numerals = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    do {
        digits[count++] = numerals[divide(magnitude, base)];
    } while (magnitude != 0);
    const int shown = count > layout.precision ? count : layout.precision;
    const int length = shown + (negative ? 1 : 0);
    const bool zero_fill = layout.zero && !layout.left && layout.precision < 0;
    if (!layout.left && !zero_fill) {
        sink.pad(' ', layout.width - length);
    }
    if (negative) {
        sink.add('-');
    }
    if (zero_fill) {
        sink.pad('0', layout.width - length);
    }
    sink.pad('0', shown - count);
    while (count > 0) {
        sink.add(digits[--count]);
    }
    if (layout.left) {
        sink.pad(' ', layout.width - length);
    }
}

// The conversions the tool prints: %c %s %d %i %u %x %X %%, with the flags
// '-' and '0', a width, a precision and the lengths l and ll.
void format(Sink& sink, const char* at, va_list args)
{
    while (*at != '\0') {
        if (*at != '%') {
            sink.add(*at++);
            continue;
        }
        ++at;
        Layout layout;
        for (;; ++at) {
            if (*at == '-') {
                layout.left = true;
            } else if (*at == '0') {
                layout.zero = true;
            } else {
                break;
            }
        }
        while (*at >= '0' && *at <= '9') {
            layout.width = layout.width * 10 + (*at++ - '0');
        }
        if (*at == '.') {
            ++at;
            layout.precision = 0;
            while (*at >= '0' && *at <= '9') {
                layout.precision = layout.precision * 10 + (*at++ - '0');
            }
        }
        int longs = 0;
        while (*at == 'l' && longs < 2) {
            ++at;
            ++longs;
        }
        switch (const char conversion = *at++) {
        case 'd':
        case 'i': {
            const long long value = longs == 2   ? va_arg(args, long long)
                                    : longs == 1 ? va_arg(args, long)
                                                 : va_arg(args, int);
            const unsigned long long magnitude = value < 0
                                                     ? 0ULL - static_cast<unsigned long long>(value)
                                                     : static_cast<unsigned long long>(value);
            put_number(sink, magnitude, value < 0, 10, false, layout);
            break;
        }
        case 'u':
        case 'x':
        case 'X': {
            const unsigned long long value = longs == 2   ? va_arg(args, unsigned long long)
                                             : longs == 1 ? va_arg(args, unsigned long)
                                                          : va_arg(args, unsigned);
            put_number(sink, value, false, conversion == 'u' ? 10 : 16, conversion == 'X', layout);
            break;
        }
        case 'c': {
            const char text[2] = {static_cast<char>(va_arg(args, int)), '\0'};
            if (text[0] == '\0') {
                sink.add('\0');
            } else {
                put_text(sink, text, layout);
            }
            break;
        }
        case 's': {
            const char* text = va_arg(args, const char*);
            put_text(sink, text != nullptr ? text : "(null)", layout);
            break;
        }
        case '%': sink.add('%'); break;
        default: return;  // not one the tool prints
        }
    }
}

}  // namespace

extern "C" {

FILE* const stdout = &standard_output;
FILE* const stderr = &standard_error;

int fputc(int c, FILE* stream)
{
    const bool ok = put(stream, static_cast<char>(c));
    end_of_call(stream);
    return ok ? static_cast<unsigned char>(c) : EOF;
}

int putc(int c, FILE* stream)
{
    return fputc(c, stream);
}

int putchar(int c)
{
    return fputc(c, stdout);
}

int fputs(const char* text, FILE* stream)
{
    bool ok = true;
    while (*text != '\0' && ok) {
        ok = put(stream, *text++);
    }
    end_of_call(stream);
    return ok ? 0 : EOF;
}

size_t fwrite(const void* data, size_t size, size_t count, FILE* stream)
{
    const size_t total = size * count;
    if (total == 0) {
        return 0;
    }
    const auto* bytes = static_cast<const char*>(data);
    size_t put_count = 0;
    while (put_count < total && put(stream, bytes[put_count])) {
        ++put_count;
    }
    end_of_call(stream);
    return put_count / size;
}

int fflush(FILE* stream)
{
    if (stream->handle >= 0 && !drain(stream)) {
        return EOF;
    }
    return 0;
}

int fclose(FILE* stream)
{
    if (stream->handle < 0) {
        errno = EBADF;
        return EOF;
    }
    // As in C, an earlier failure stays in the error flag and is not this
    // call's: only what fails now, the last bytes or the close, fails it.
    bool ok = fflush(stream) == 0;
    ok = dos::close(stream->handle) && ok;
    stream->handle = -1;
    return ok ? 0 : EOF;
}

int ferror(FILE* stream)
{
    return stream->error ? 1 : 0;
}

int vfprintf(FILE* stream, const char* text, va_list args)
{
    Sink sink;
    sink.stream = stream;
    format(sink, text, args);
    end_of_call(stream);
    return stream->error ? -1 : sink.length;
}

int fprintf(FILE* stream, const char* text, ...)
{
    va_list args;
    va_start(args, text);
    const int length = vfprintf(stream, text, args);
    va_end(args);
    return length;
}

int printf(const char* text, ...)
{
    va_list args;
    va_start(args, text);
    const int length = vfprintf(stdout, text, args);
    va_end(args);
    return length;
}

int vsnprintf(char* text, size_t size, const char* format_text, va_list args)
{
    Sink sink;
    sink.text = text;
    sink.size = size;
    format(sink, format_text, args);
    if (size > 0) {
        text[static_cast<size_t>(sink.length) < size ? static_cast<size_t>(sink.length)
                                                     : size - 1] = '\0';
    }
    return sink.length;
}

int snprintf(char* text, size_t size, const char* format_text, ...)
{
    va_list args;
    va_start(args, format_text);
    const int length = vsnprintf(text, size, format_text, args);
    va_end(args);
    return length;
}

}  // extern "C"

// What is left in the standard streams goes out before the program ends.
void dosrt_flush_standard_streams()
{
    fflush(stdout);
    fflush(stderr);
}
