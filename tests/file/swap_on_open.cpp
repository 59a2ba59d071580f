// SPDX-License-Identifier: MIT
// Loaded into the tool with LD_PRELOAD: another program's rename, put in the
// window between the tool's look at the file's name and its open of it.
//
//   XPIRSET_SWAP_NAME=NAME XPIRSET_SWAP_WITH=OTHER LD_PRELOAD=swap_on_open.so xpirset ...
//
// Right before the first open of NAME, spelt as the tool spells it, OTHER
// is renamed over NAME: a FIFO, a link to a device, a directory. A directory
// cannot be renamed over a file, so there NAME is removed first. Every
// other open goes through untouched. Linux's C library only.

// The tool's open may be open or open64, so the shim defines both, which
// the 64-bit file offsets would make one name.
#undef _FILE_OFFSET_BITS

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool swapped = false;

void swap_before(const char* path)
{
    const char* name = std::getenv("XPIRSET_SWAP_NAME");
    const char* other = std::getenv("XPIRSET_SWAP_WITH");
    if (swapped || name == nullptr || other == nullptr || std::strcmp(path, name) != 0) {
        return;
    }
    swapped = true;
    const int saved = errno;
    if (std::rename(other, name) != 0 &&
        (errno != ENOTDIR || unlink(name) != 0 || std::rename(other, name) != 0)) {
        std::fprintf(stderr, "swap_on_open: %s over %s: %s\n", other, name, std::strerror(errno));
        std::abort();
    }
    errno = saved;
}

template <class Call>
Call next(const char* symbol)
{
    void* found = dlsym(RTLD_NEXT, symbol);
    if (found == nullptr) {
        std::fprintf(stderr, "swap_on_open: no %s to call\n", symbol);
        std::abort();
    }
    return reinterpret_cast<Call>(found);
}

using Open = int (*)(const char*, int, ...);
using OpenChecked = int (*)(const char*, int);

// The mode is there only for a file that the open may create.
mode_t mode_of(int flags, va_list arguments)
{
    return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE
               ? static_cast<mode_t>(va_arg(arguments, unsigned))
               : 0;
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = mode_of(flags, arguments);
    va_end(arguments);
    swap_before(path);
    static const Open call = next<Open>("open");
    return call(path, flags, mode);
}

int open64(const char* path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = mode_of(flags, arguments);
    va_end(arguments);
    swap_before(path);
    static const Open call = next<Open>("open64");
    return call(path, flags, mode);
}

// What a build with _FORTIFY_SOURCE calls instead.
int __open_2(const char* path, int flags)
{
    swap_before(path);
    static const OpenChecked call = next<OpenChecked>("__open_2");
    return call(path, flags);
}

int __open64_2(const char* path, int flags)
{
    swap_before(path);
    static const OpenChecked call = next<OpenChecked>("__open64_2");
    return call(path, flags);
}
}
