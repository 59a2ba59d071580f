// SPDX-License-Identifier: MIT
// Loaded into the tool with LD_PRELOAD: a system clock that gives no date.
//
//   XPIRSET_NO_CLOCK=time|localtime LD_PRELOAD=no_clock.so xpirset ...
//
// time: time() fails, as it does where the system has no time to give.
// localtime: localtime_r() finds no local date for the time it is given,
// as for a time past what its year can hold. Anything else, or nothing,
// leaves both calls to the C library. Linux's C library only.
#include <dlfcn.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

bool failing(const char* call)
{
    const char* which = std::getenv("XPIRSET_NO_CLOCK");
    return which != nullptr && std::strcmp(which, call) == 0;
}

template <class Call>
Call next(const char* symbol)
{
    void* found = dlsym(RTLD_NEXT, symbol);
    if (found == nullptr) {
        std::fprintf(stderr, "no_clock: no %s to call\n", symbol);
        std::abort();
    }
    return reinterpret_cast<Call>(found);
}

}  // namespace

extern "C" {

std::time_t time(std::time_t* now)
{
    if (failing("time")) {
        errno = EOVERFLOW;
        return static_cast<std::time_t>(-1);
    }
    using Time = std::time_t (*)(std::time_t*);
    static const Time call = next<Time>("time");
    return call(now);
}

std::tm* localtime_r(const std::time_t* now, std::tm* local)
{
    if (failing("localtime")) {
        errno = EOVERFLOW;
        return nullptr;
    }
    using Local = std::tm* (*)(const std::time_t*, std::tm*);
    static const Local call = next<Local>("localtime_r");
    return call(now, local);
}
}
