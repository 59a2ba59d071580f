// SPDX-License-Identifier: MIT
// The few calls of the file layer that differ between hosts. posix.cpp,
// windows.cpp and dos.cpp each implement all of them, and the build takes
// one; lastuser_file.cpp keeps the protocol that uses them (open, lock,
// settle, start over, write, sync) free of platform code.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "file/lastuser_file.hpp"

namespace xpirset::platform {

// The verb of the error line with the system's text for the last call.
inline Status failed(const char* verb)
{
    return {verb, std::strerror(errno)};
}

// Opens path the way access needs it: read-only for a report or a preview,
// for update for an edit. A directory is always refused, and so is anything
// but a regular file on a disk unless access is a report, before anything is
// read or written. regular says whether the file is a regular one. leased:
// another program holds a lease on the regular file, which it gives up on
// being told of this open; nothing was opened, and the open may be tried
// again.
enum class OpenResult { opened, leased, failed };
[[nodiscard]] OpenResult open(NativePath path, Access access, FileHandle& file, Status& status,
                              bool& regular);

// Reads until bytes is full or the file ends: a regular file from its first
// byte, on every look; a pipe or a device from where it stands, as it
// comes. arrived gets how many bytes came, a failure's too. False, with
// errno set, when the system reports an error.
[[nodiscard]] bool read(FileHandle file, bool from_start, std::span<std::uint8_t> bytes,
                        std::size_t& arrived);

// Writes bytes over the file's first bytes. written gets how many the file
// took, a failure's too, so that exactly those can be put back. False, with
// errno set, when it took fewer than all.
[[nodiscard]] bool write(FileHandle file, std::span<const std::uint8_t> bytes,
                         std::size_t& written);

// Closes the file; false, with errno set, when the system reports that the
// close failed, which after a write may mean that the write was lost.
[[nodiscard]] bool close(FileHandle file);

// The locks that runs of the tool take, in the order they take them: a
// byte-range lock, which other runs of the tool take; then, where the system
// has one, a whole-file lock, which shell scripts take with flock(1).
enum class LockKind { byte_range, whole_file };
enum class LockResult { taken, busy, unsupported, failed };

// One try at a lock: shared for a report or a preview, exclusive for an
// edit. Never waits. reason gets the system's text when it is not taken.
[[nodiscard]] LockResult try_lock(FileHandle file, LockKind kind, Access access,
                                  const char*& reason);
void unlock(FileHandle file, LockKind kind);

// Whether path still names the open file: a file that another has replaced
// by a rename, or that was removed, is no longer the file the user named.
[[nodiscard]] bool still_named(NativePath path, FileHandle file);

// Cuts the file back to bytes long; false on failure.
[[nodiscard]] bool truncate(FileHandle file, long bytes);

// Flushes what was written to the file down to the disk; false on failure.
[[nodiscard]] bool sync(FileHandle file);

// How this system counts the time it waits, and a wait of that many of its
// units.
[[nodiscard]] Clock clock();
void sleep(int units);

}  // namespace xpirset::platform
