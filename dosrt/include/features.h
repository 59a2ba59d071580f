/* SPDX-License-Identifier: MIT */
/* The C++ library's configuration asks the C library who it is: no glibc. */
#ifndef DOSRT_FEATURES_H
#define DOSRT_FEATURES_H
#define __GLIBC_PREREQ(major, minor) 0
#endif
