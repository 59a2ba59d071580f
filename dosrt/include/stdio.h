/* SPDX-License-Identifier: MIT */
/* Streams on DOS handles: the standard ones turn '\n' into CR LF as DOS
   programs write lines; a file opened with fopen-like calls is binary and
   unbuffered. Only what the tool calls is here. */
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
#define _IOFBF 0
#define _IOLBF 1
#define _IONBF 2

int putc(int c, FILE* stream);
int fputc(int c, FILE* stream);
int putchar(int c);
int fputs(const char* text, FILE* stream);
size_t fwrite(const void* data, size_t size, size_t count, FILE* stream);
size_t fread(void* data, size_t size, size_t count, FILE* stream);
int fseek(FILE* stream, long offset, int whence);
int fflush(FILE* stream);
int fclose(FILE* stream);
int ferror(FILE* stream);
void clearerr(FILE* stream);
int setvbuf(FILE* stream, char* buffer, int mode, size_t size);
int printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
int fprintf(FILE* stream, const char* format, ...) __attribute__((format(printf, 2, 3)));
int snprintf(char* text, size_t size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
int vfprintf(FILE* stream, const char* format, va_list args);
int vsnprintf(char* text, size_t size, const char* format, va_list args);

/* A stream on a DOS handle that the caller opened; binary, unbuffered. NULL
   when every stream is in use. fclose closes the handle. */
FILE* fdopen(int handle, const char* mode);
int fileno(FILE* stream);

#ifdef __cplusplus
}
#endif

#endif
