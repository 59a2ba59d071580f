// SPDX-License-Identifier: MIT
// The last-user file as the tool holds it: opened read-only for a report or a
// preview, or for update for an edit; locked against other runs of the tool
// and against scripts that lock it with flock(1); read so that a file caught
// mid-rewrite is not taken for a short one; written back only if the record
// still reads as it did before the options were applied; put back as it was
// if the write fails; and reported written only once it is on disk.
//
// What this cannot guarantee: the board and other programs that take no lock
// may write between that last look and the write, and their change is then
// overwritten; and a rewrite that leaves the file empty for longer than a
// second, or part-written for longer than 50 ms, is taken for a short record.
#pragma once

#include <array>
#include <cstddef>
#include <cstdio>
#include <type_traits>

#include "user_record.hpp"

namespace xpirset {

// A path as the system's open call takes it: on Windows the wide name, so
// that every Unicode name opens exactly the file it names.
#ifdef _WIN32
using NativePath = const wchar_t*;
#else
using NativePath = const char*;
#endif

// A report reads any readable file; a preview reads, as a report does, only
// what an edit would write, so it shows nothing the edit could not store; an
// edit reads and writes a regular file.
enum class Access { report, preview, edit };

// What went wrong: the verb of the error line ("opening", "locking",
// "reading", "writing"), the system's text for the call that failed, and,
// after a failed or doubtful write, what it left in the file. A default
// Status is success.
struct Status {
    const char* verb = nullptr;
    const char* reason = nullptr;
    const char* aftermath = nullptr;

    [[nodiscard]] bool ok() const { return verb == nullptr; }
};

// Where the file layer lets time pass: waiting for another run's lock, and
// giving a short file the moment a rewriting program needs to fill it. The
// tool sleeps; a test does at that moment what another program would. A
// plain function and its context, so that the tool needs no C++ runtime.
class Waiter {
  public:
    using Function = void (*)(void* context, int ms);

    constexpr Waiter(Function wait_for, void* its_context) : waits(wait_for), context(its_context)
    {
    }
    void wait(int ms) const { waits(context, ms); }

  private:
    Function waits;
    void* context;
};

// The waiter that sleeps.
[[nodiscard]] Waiter real_time();

class LastuserFile {
  public:
    explicit LastuserFile(Waiter waiter = real_time()) : pause(waiter) {}
    LastuserFile(const LastuserFile&) = delete;
    LastuserFile& operator=(const LastuserFile&) = delete;
    ~LastuserFile();

    // A report opens any readable file and takes a shared lock on a regular
    // one; a preview opens only a regular file, read-only, under a shared
    // lock; an edit opens only a regular file, for update, under an
    // exclusive lock. Each waits about ten seconds for another holder of the
    // lock, then gives up. The file is the one path names once the lock is
    // held; path must stay valid while the file is open.
    [[nodiscard]] Status open(NativePath path, Access access);

    // Reads the record for a report or a preview.
    [[nodiscard]] Status read(UserRecord& record);

    // Reads the record, lets edit change it, and writes it back, flushed to
    // disk. If the record changed between the read and a second look just
    // before the write, the edit starts over on what the file holds now;
    // after a few such rounds it gives up without writing. A write that
    // fails puts the bytes that were read back. An edit that returns false
    // declines: nothing is written, and update succeeds.
    template <class Edit>
    [[nodiscard]] Status update(Edit&& edit);

    // Closes the file. After an edit a failed close is a failed write, of a
    // record that may be on disk all the same.
    [[nodiscard]] Status close();

  private:
    // One look at the file: its record, and how many of its 240 bytes the
    // file holds. Bytes past the record are no part of it: a file that grows
    // past byte 240 has the same record.
    struct Snapshot {
        UserRecord record{};
        long arrived = 0;

        [[nodiscard]] bool whole() const { return arrived >= static_cast<long>(record_size); }
        bool operator==(const Snapshot& other) const
        {
            return record == other.record && whole() == other.whole();
        }
    };

    [[nodiscard]] bool still_named() const;
    [[nodiscard]] Status attach();
    void detach();
    [[nodiscard]] Status follow_name();
    [[nodiscard]] Status lock();
    void release();
    [[nodiscard]] Status read_once(Snapshot& snapshot);
    [[nodiscard]] Status read_settled(Snapshot& snapshot);
    [[nodiscard]] Status settle(int ms);
    [[nodiscard]] Status write_record(const UserRecord& record, const Snapshot& before);
    [[nodiscard]] Status put_back(const Snapshot& before, std::size_t written, Status failure);
    // Status of an edit that found the record changed on every round, or
    // the file replaced under its name.
    [[nodiscard]] static Status record_kept_changing();
    [[nodiscard]] static Status file_kept_changing();

    static constexpr int max_rounds = 5;

    Waiter pause;
    NativePath name = nullptr;
    std::FILE* stream = nullptr;
    Access mode = Access::report;
    bool is_regular = false;
    // Which locks are held, in the order they are taken, and how long the
    // run has waited for them so far.
    std::array<bool, 2> locked{};
    int lock_waited_ms = 0;
};

template <class Edit>
Status LastuserFile::update(Edit&& edit)
{
    for (int round = 0; round < max_rounds; ++round) {
        Snapshot before;
        if (const Status status = read_settled(before); !status.ok()) {
            return status;
        }
        UserRecord record = before.record;
        if constexpr (std::is_same_v<std::invoke_result_t<Edit&, UserRecord&>, bool>) {
            if (!edit(record)) {
                return {};
            }
        } else {
            edit(record);
        }
        // Another program may have rewritten the file meanwhile; writing now
        // would put back what it replaced.
        Snapshot now;
        if (const Status status = read_once(now); !status.ok()) {
            return status;
        }
        if (now == before && still_named()) {
            return write_record(record, before);
        }
        if (const Status status = follow_name(); !status.ok()) {
            return status;
        }
    }
    return record_kept_changing();
}

}  // namespace xpirset
