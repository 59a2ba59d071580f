// SPDX-License-Identifier: MIT
// The file layer's calls on DOS, through INT 21h.
#include <dos.hpp>

#include "lastuser_file_platform.hpp"

namespace xpirset::platform {
namespace {

const Status not_regular = {"opening", "not a regular file"};

// A name that means a directory is refused by name, as elsewhere: DOS's
// own refusal to open it reads as a missing permission.
bool names_directory(NativePath path)
{
    uint16_t bits = 0;
    return dos::attributes(path, bits) && (bits & dos::attribute_directory) != 0;
}

}  // namespace

// Opened to share with every other program: the board keeps the file open
// while a user is on, and must go on reading and writing it.
OpenResult open(NativePath path, Access access, std::FILE*& file, bool& regular, Status& status)
{
    file = nullptr;
    if (names_directory(path)) {
        errno = EISDIR;
        status = failed("opening");
        return OpenResult::failed;
    }
    const uint8_t mode = access == Access::edit ? dos::read_write : dos::read_only;
    int handle = -1;
    if (!dos::open(path, mode | dos::deny_none, handle)) {
        status = failed("opening");
        return OpenResult::failed;
    }
    bool device = false;
    if (!dos::is_device(handle, device)) {
        status = failed("opening");
    } else if (device && access != Access::report) {
        status = not_regular;
    } else if ((file = fdopen(handle, access == Access::edit ? "r+b" : "rb")) == nullptr) {
        status = failed("opening");
    }
    if (file == nullptr) {
        dos::close(handle);
        return OpenResult::failed;
    }
    regular = !device;
    status = {};
    return OpenResult::opened;
}

// No lock is taken: plain DOS runs one program at a time, but in the
// sessions of a multitasker or on a network two runs can overlap, and this
// build does not yet keep them apart. The file layer goes on without a lock
// that is unsupported.
LockResult try_lock(std::FILE* /*file*/, LockKind /*kind*/, Access /*access*/,
                    const char*& /*reason*/)
{
    return LockResult::unsupported;
}

void unlock(std::FILE* /*file*/, LockKind /*kind*/) {}

// DOS has no way to ask which file an open handle is: the name is taken to
// mean the open file still.
bool still_named(NativePath /*path*/, std::FILE* /*file*/)
{
    return true;
}

// DOS cuts a file where a write of 0 bytes happens.
bool truncate(std::FILE* file, long bytes)
{
    long position = 0;
    uint16_t done = 0;
    return dos::seek(fileno(file), bytes, SEEK_SET, position) &&
           dos::write(fileno(file), nullptr, 0, done);
}

// Function 68h commits the file; a DOS older than 3.3 lacks it, and there
// closing a second handle on the file writes its buffers out instead.
bool sync(std::FILE* file)
{
    constexpr uint16_t invalid_function = 0x01;
    uint16_t error = 0;
    if (dos::commit(fileno(file), error)) {
        return true;
    }
    int copy = -1;
    return error == invalid_function && dos::duplicate(fileno(file), copy) && dos::close(copy);
}

// Counted in the BIOS's ticks of about 55 ms, at least one of them.
void sleep_ms(int ms)
{
    constexpr int ms_per_tick = 55;
    const uint32_t needed = static_cast<uint32_t>((ms + ms_per_tick - 1) / ms_per_tick);
    uint32_t passed = 0;
    uint32_t last = dos::bios_ticks();
    while (passed < needed) {
        const uint32_t now = dos::bios_ticks();
        if (now != last) {
            passed += 1;  // also across midnight, where the count starts again
            last = now;
        }
    }
}

}  // namespace xpirset::platform
