// SPDX-License-Identifier: MIT
// The file layer's calls on Windows.
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include "file/platform.hpp"

namespace xpirset::platform {
namespace {

const char* system_text(DWORD code)
{
    static char text[256];
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, code, 0, text, sizeof text, nullptr);
    if (length == 0) {
        std::snprintf(text, sizeof text, "system error %lu", static_cast<unsigned long>(code));
    }
    // The system's messages end with a line break of their own.
    std::size_t end = std::strlen(text);
    while (end > 0 && (text[end - 1] == '\r' || text[end - 1] == '\n' || text[end - 1] == ' ')) {
        text[--end] = '\0';
    }
    return text;
}

HANDLE handle_of(std::FILE* file)
{
    return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
}

// Byte-range locks are mandatory on Windows, so the lock covers one byte far
// past any record: runs of this tool exclude each other, while the board's
// own reads and writes of the record are never blocked.
OVERLAPPED lock_range()
{
    OVERLAPPED range{};
    range.Offset = 0x80000000u;
    return range;
}

}  // namespace

OpenResult open(NativePath path, Access access, std::FILE*& file, bool& regular, Status& status)
{
    file = _wfopen(path, access == Access::edit ? L"r+b" : L"rb");
    if (file == nullptr) {
        status = failed("opening");
        return OpenResult::failed;
    }
    struct _stat64 info {};
    regular = _fstat64(_fileno(file), &info) == 0 && (info.st_mode & _S_IFMT) == _S_IFREG;
    if (access != Access::report && !regular) {
        // NUL, a console or a port: refused before anything is read or written.
        std::fclose(file);
        file = nullptr;
        status = {"opening", "not a regular file"};
        return OpenResult::failed;
    }
    return OpenResult::opened;
}

LockResult try_lock(std::FILE* file, LockKind kind, Access access, const char*& reason)
{
    if (kind != LockKind::byte_range) {
        return LockResult::unsupported;  // scripts here have no whole-file lock to share
    }
    OVERLAPPED range = lock_range();
    DWORD flags = LOCKFILE_FAIL_IMMEDIATELY;
    if (access == Access::edit) {
        flags |= LOCKFILE_EXCLUSIVE_LOCK;
    }
    if (LockFileEx(handle_of(file), flags, 0, 1, 0, &range)) {
        return LockResult::taken;
    }
    const DWORD error = GetLastError();
    reason = system_text(error);
    switch (error) {
    case ERROR_LOCK_VIOLATION:
    case ERROR_IO_PENDING: return LockResult::busy;
    case ERROR_NOT_SUPPORTED:
    case ERROR_INVALID_FUNCTION:
    case ERROR_CALL_NOT_IMPLEMENTED: return LockResult::unsupported;
    default: return LockResult::failed;
    }
}

void unlock(std::FILE* file, LockKind kind)
{
    if (kind != LockKind::byte_range) {
        return;
    }
    OVERLAPPED range = lock_range();
    UnlockFileEx(handle_of(file), 0, 1, 0, &range);
}

bool still_named(NativePath /*path*/, std::FILE* /*file*/)
{
    return true;  // a file open here cannot be renamed over or removed
}

bool truncate(std::FILE* file, long bytes)
{
    return _chsize_s(_fileno(file), bytes) == 0;
}

bool sync(std::FILE* file)
{
    return _commit(_fileno(file)) == 0;
}

Clock clock()
{
    return Clock::milliseconds;
}

// The units are milliseconds here.
void sleep(int units)
{
    Sleep(static_cast<DWORD>(units));
}

}  // namespace xpirset::platform
