/* SPDX-License-Identifier: MIT */
/* The standard streams, which turn '\n' into CR LF as DOS programs write
   lines. Only what the tool calls is here. */
#ifndef DOSRT_STDIO_H
#define DOSRT_STDIO_H

#include <stdarg.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct dosrt_file FILE;

extern FILE* const stdout;
extern FILE* const stderr;
#define stdout stdout
#define stderr stderr

#define EOF (-1)
#define SEEK_SET 0
#define SEEK_CUR 1
#define SEEK_END 2

int putc(int c, FILE* stream);
int fputc(int c, FILE* stream);
int putchar(int c);
int fputs(const char* text, FILE* stream);
size_t fwrite(const void* data, size_t size, size_t count, FILE* stream);
int fflush(FILE* stream);
int fclose(FILE* stream);
int ferror(FILE* stream);
int printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
int fprintf(FILE* stream, const char* format, ...) __attribute__((format(printf, 2, 3)));
int snprintf(char* text, size_t size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
int vfprintf(FILE* stream, const char* format, va_list args);
int vsnprintf(char* text, size_t size, const char* format, va_list args);

#ifdef __cplusplus
}
#endif

#endif
