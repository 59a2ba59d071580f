/* SPDX-License-Identifier: MIT */
#ifndef DOSRT_STRING_H
#define DOSRT_STRING_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

void* memcpy(void* to, const void* from, size_t n);
/* Takes overlapping ranges, which memcpy must not be given. */
void* memmove(void* to, const void* from, size_t n);
void* memset(void* to, int c, size_t n);
/* A NUL does not end the comparison, so both ranges must hold n bytes. */
int memcmp(const void* a, const void* b, size_t n);
void* memchr(const void* text, int c, size_t n);
size_t strlen(const char* text);
/* Searching for '\0' finds the terminator, not a null pointer. */
char* strchr(const char* text, int c);
int strcmp(const char* a, const char* b);
int strncmp(const char* a, const char* b, size_t n);
char* strerror(int error);

#ifdef __cplusplus
}
#endif

#endif
