// SPDX-License-Identifier: MIT
// The file layer's calls on DOS, through INT 21h.
//
// What DOS cannot tell, and what is done instead:
// - Whether the name still means the open file. DOS has no call that
//   names the file a handle is open on, nor one that tells two files apart
//   by anything but their names. The name is taken to mean the open file,
//   as on Windows, the nearest host, where an open file cannot be renamed
//   over or removed. With SHARE loaded DOS refuses that too; without it,
//   nothing stops it and nothing here could see it.
// - Whether the file belongs to a file system that the system makes up
//   rather than stores, as Linux's kernel file systems are refused. DOS
//   tells a character device (NUL, CON, a printer, a serial port) from a
//   file, and that is refused for every run, reports included: a device's
//   name opens the device whatever its folder and extension, and reading
//   it reads no record, or waits on a keyboard or a caller's line. A
//   redirector's drive, a network's or one that OS/2 or Windows lends a
//   DOS session, reads as a disk, and is taken for one.
// - Whether the drive is local, on a network or lent by a multitasker. Every
//   drive is treated alike: the lock is asked for, and where no lock
//   service answers, the tool goes on without one, as on a system without
//   locks.
#include <dos.hpp>

#include <cstdio>

#include "file/dos_name.hpp"
#include "file/platform.hpp"
#include "file/ticks.hpp"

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

// Opened to share with every other program ("deny none"): the board keeps
// the file open while a user is on, and must go on reading and writing it.
// A path that DOS would not open as written is refused first: DOS would
// make it fit 8.3 and might open another user's file.
OpenResult open(NativePath path, Access access, FileHandle& file, Status& status, bool& regular)
{
    file = no_file;
    if (const char* reason = dos_name::problem(path)) {
        status = {"opening", reason};
        return OpenResult::failed;
    }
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
    } else if (device) {
        status = not_regular;
    } else {
        file = handle;
        regular = true;
        status = {};
        return OpenResult::opened;
    }
    dos::close(handle);
    return OpenResult::failed;
}

// Every file here is a regular one, read from its start.
bool read(FileHandle file, bool /*from_start*/, std::span<std::uint8_t> bytes, std::size_t& arrived)
{
    arrived = 0;
    long position = 0;
    if (!dos::seek(file, 0, SEEK_SET, position)) {
        return false;
    }
    while (arrived < bytes.size()) {
        uint16_t done = 0;
        if (!dos::read(file, bytes.data() + arrived, static_cast<uint16_t>(bytes.size() - arrived),
                       done)) {
            return false;
        }
        if (done == 0) {
            break;  // the end of the file
        }
        arrived += done;
    }
    return true;
}

bool write(FileHandle file, std::span<const std::uint8_t> bytes, std::size_t& written)
{
    written = 0;
    long position = 0;
    uint16_t done = 0;
    if (bytes.empty()) {
        return true;  // a write of nothing would cut the file here
    }
    if (!dos::seek(file, 0, SEEK_SET, position) ||
        !dos::write(file, bytes.data(), static_cast<uint16_t>(bytes.size()), done)) {
        return false;
    }
    written = done;
    if (done < bytes.size()) {
        errno = ENOSPC;  // DOS reports a full disk as a short write
        return false;
    }
    return true;
}

bool close(FileHandle file)
{
    return dos::close(file);
}

namespace {

// DOS's locks (function 5Ch, served by SHARE or by the network's
// redirector) are mandatory: a locked range can be neither read nor
// written by anyone else, the board included. So the lock covers one byte
// far past any record, the byte that the Windows build locks, so that runs
// on DOS and on Windows nodes sharing one drive keep each other out too.
constexpr uint32_t lock_offset = 0x80000000u;
constexpr uint32_t lock_length = 1;

constexpr uint16_t no_lock_service = 0x01;
constexpr uint16_t network_request_not_supported = 0x32;
constexpr uint16_t lock_violation = 0x21;

}  // namespace

// DOS has no shared lock: a report takes the same lock as an edit, and
// waits as an edit does while another run holds it.
LockResult try_lock(FileHandle file, LockKind kind, Access /*access*/, const char*& reason)
{
    if (kind != LockKind::byte_range) {
        return LockResult::unsupported;  // DOS has no whole-file lock to share
    }
    uint16_t error = 0;
    if (dos::lock(file, lock_offset, lock_length, false, error)) {
        return LockResult::taken;
    }
    reason = std::strerror(errno);
    switch (error) {
    case lock_violation: return LockResult::busy;
    case no_lock_service:
    case network_request_not_supported: return LockResult::unsupported;
    default: return LockResult::failed;
    }
}

// A lock must be let go of before its file is closed: DOS leaves what
// happens to a lock still held at the close undefined.
void unlock(FileHandle file, LockKind kind)
{
    if (kind != LockKind::byte_range) {
        return;
    }
    uint16_t error = 0;
    static_cast<void>(dos::lock(file, lock_offset, lock_length, true, error));
}

// See the top of this file.
bool still_named(NativePath /*path*/, FileHandle /*file*/)
{
    return true;
}

// DOS cuts a file where a write of 0 bytes happens.
bool truncate(FileHandle file, long bytes)
{
    long position = 0;
    uint16_t done = 0;
    return dos::seek(file, bytes, SEEK_SET, position) && dos::write(file, nullptr, 0, done);
}

// Function 68h commits the file; a DOS older than 3.3 lacks it, and there
// closing a second handle on the file writes its buffers out instead.
bool sync(FileHandle file)
{
    constexpr uint16_t invalid_function = 0x01;
    uint16_t error = 0;
    if (dos::commit(file, error)) {
        return true;
    }
    int copy = -1;
    return error == invalid_function && dos::duplicate(file, copy) && dos::close(copy);
}

// The BIOS's tick is DOS's clock: every wait and every bound of the file
// layer is counted in its ticks.
Clock clock()
{
    return Clock::bios_ticks;
}

// While it waits, the program gives its time slice back where a
// multitasker takes it, so that the other nodes' sessions run; where none
// does, it asks no more.
void sleep(int units)
{
    static bool slices_taken = true;
    ticks::wait(units, dos::bios_ticks, [] {
        if (slices_taken) {
            slices_taken = dos::release_time_slice();
        }
    });
}

}  // namespace xpirset::platform
