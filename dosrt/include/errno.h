/* SPDX-License-Identifier: MIT */
/* The numbers and texts are those of Linux, so that a reason reads the
   same on every host. */
#ifndef DOSRT_ERRNO_H
#define DOSRT_ERRNO_H

#ifdef __cplusplus
extern "C" {
#endif

extern int dosrt_errno;
#define errno dosrt_errno

#define ENOENT 2
#define EIO 5
#define EBADF 9
#define ENOMEM 12
#define EACCES 13
#define EEXIST 17
#define EISDIR 21
#define EINVAL 22
#define EMFILE 24
#define ENOSPC 28
#define ESPIPE 29
#define EROFS 30
#define ERANGE 34
#define ENOSYS 38

#ifdef __cplusplus
}
#endif

#endif
