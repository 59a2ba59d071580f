// The few calls of the file layer that differ between POSIX and Windows.
// lastuser_file_posix.cpp and lastuser_file_windows.cpp each implement all of
// them, and the build takes one; lastuser_file.cpp keeps the protocol that
// uses them (open, lock, settle, start over, write, sync) free of platform
// code.
#pragma once

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "lastuser_file.hpp"

namespace xpirset::platform {

// The verb of the error line with the system's text for the last call.
inline Status failed(const char* verb)
{
    return {verb, std::strerror(errno)};
}

// Opens path the way access needs it: read-only for a report or a preview,
// for update for an edit. A directory is always refused, and so is anything
// but a regular file unless access is a report, before anything is read or
// written. regular says whether the file is a regular one.
[[nodiscard]] std::FILE* open(NativePath path, Access access, bool& regular, Status& status);

enum class LockResult { taken, busy, unsupported, failed };

// One try at the lock that runs of the tool share: shared for a report or a
// preview, exclusive for an edit. Never waits. reason gets the system's text
// when the lock is not taken.
[[nodiscard]] LockResult try_lock(std::FILE* file, Access access, const char*& reason);
void unlock(std::FILE* file);

// The file's size in bytes.
[[nodiscard]] bool size(std::FILE* file, long long& bytes);

// Flushes what was written to the file down to the disk; false on failure.
[[nodiscard]] bool sync(std::FILE* file);

void sleep_ms(int ms);

}  // namespace xpirset::platform
