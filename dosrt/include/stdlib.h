/* SPDX-License-Identifier: MIT */
#ifndef DOSRT_STDLIB_H
#define DOSRT_STDLIB_H

#include <stddef.h>

#define EXIT_SUCCESS 0
#define EXIT_FAILURE 1

#ifdef __cplusplus
extern "C" {
#endif

[[noreturn]] void exit(int status);
[[noreturn]] void abort(void);
int abs(int value);
long labs(long value);
/* Named by the C++ library's random_shuffle, which the tool never calls:
   declared, never defined. */
int rand(void);

#ifdef __cplusplus
}
#endif

#endif
