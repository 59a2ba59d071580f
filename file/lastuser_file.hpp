// SPDX-License-Identifier: MIT
// The last-user file as the tool holds it: opened read-only for a report or a
// preview, or for update for an edit; locked against other runs of the tool
// and, on Linux outside NFS and SMB, against scripts that lock it with
// flock(1), a lock taken nowhere else; read so that a file caught mid-rewrite
// is not taken for a short one; written back only if the record still reads
// as it did before the options were applied; put back as it was if the write
// fails; and reported written only once it is on disk.
//
// What this cannot guarantee: the board and other programs that take no lock
// may write between that last look and the write, and their change is then
// overwritten; and a rewrite that leaves the file empty for longer than a
// second, or part-written and unchanged for longer than 50 ms, is taken for
// a short record.
#pragma once

#include <array>
#include <cstddef>
#include <type_traits>

#include "file/native_path.hpp"
#include "file/ticks.hpp"
#include "record/user_record.hpp"

namespace xpirset {

// The host's own number for an open file, which every host counts as an
// int: a descriptor on POSIX, the C runtime's descriptor on Windows, a
// handle on DOS. The record is read and written through it, never through a
// buffer, so a second look sees what the file holds now.
using FileHandle = int;
constexpr FileHandle no_file = -1;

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

// How a host counts the time it waits: in milliseconds, or, on DOS, in
// the BIOS's ticks of about 55 ms (ticks.hpp).
enum class Clock { milliseconds, bios_ticks };

// Where the file layer lets time pass: waiting for another run's lock, and
// giving a short file the moment a rewriting program needs to fill it. The
// tool sleeps; a test does at that moment what another program would. A
// plain function and its context, so that the tool needs no C++ runtime.
// Every wait and every bound is counted in the clock's units, each rounded
// up to whole units and never none.
class Waiter {
  public:
    using Function = void (*)(void* context, int units);

    constexpr Waiter(Function wait_for, void* its_context, Clock its_clock = Clock::milliseconds)
        : waits(wait_for), context(its_context), clock(its_clock)
    {
    }
    [[nodiscard]] constexpr int units(int ms) const
    {
        return clock == Clock::bios_ticks ? ticks::from_ms(ms) : ms;
    }
    void wait(int units) const { waits(context, units); }

  private:
    Function waits;
    void* context;
    Clock clock;
};

// The waiter that sleeps.
[[nodiscard]] Waiter real_time();

// What an edit does to the record, handed to the file layer as a function
// and its context, as a Waiter is: false declines the edit.
class Editor {
  public:
    using Function = bool (*)(void* context, UserRecord& record);

    constexpr Editor(Function edit_with, void* its_context) : edits(edit_with), context(its_context)
    {
    }
    [[nodiscard]] bool edit(UserRecord& record) const { return edits(context, record); }

  private:
    Function edits;
    void* context;
};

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
    // lock, or of a lease that keeps the open out, then gives up. The file is
    // the one path names once the lock is held; a file that took the name
    // while the run waited is opened, for a report too, only if it is a
    // regular file. path must stay valid while the file is open.
    [[nodiscard]] Status open(NativePath path, Access access);

    // Reads the record for a report or a preview.
    [[nodiscard]] Status read(UserRecord& record);

    // Reads the record, lets edit change it, and writes it back, flushed to
    // disk. If the record changed between the read and a second look just
    // before the write, or the name came to mean another file, the edit
    // starts over on what the file holds now; after a few such rounds it
    // gives up without writing. A write that fails puts the bytes that were
    // read back. An edit that returns false declines: nothing is written,
    // and update succeeds.
    [[nodiscard]] Status update(Editor editor);

    // The same for any callable that takes the record, returning bool (false
    // declines) or nothing. The callable itself is called, not a copy.
    template <class Edit, class = std::enable_if_t<std::is_invocable_v<Edit&, UserRecord&>>>
    [[nodiscard]] Status update(Edit&& edit)
    {
        using Target = std::remove_reference_t<Edit>;
        if constexpr (std::is_function_v<Target>) {
            Target* function = &edit;  // a function is no object to point to
            return update(Editor{call<Target*>, &function});
        } else {
            // Through void* and back to Target* in call, const included.
            return update(Editor{call<Target>, const_cast<void*>(static_cast<const void*>(&edit))});
        }
    }

    // Closes the file. After an edit that wrote, a failed close is a failed
    // write, of a record that may be on disk all the same; otherwise only
    // what was read was at stake, and that is read already.
    [[nodiscard]] Status close();

    // Lets go of the file after a failure, before it is reported: the
    // locks, then the handle. What a close would say is lost to the failure
    // being reported. Does nothing once the file is closed.
    void let_go();

  private:
    template <class Edit>
    static bool call(void* context, UserRecord& record)
    {
        Edit& edit = *static_cast<Edit*>(context);
        if constexpr (std::is_same_v<std::invoke_result_t<Edit&, UserRecord&>, bool>) {
            return edit(record);
        } else {
            edit(record);
            return true;
        }
    }

    // One look at the file: its record's image as read, and how many of its
    // 240 bytes the file holds. Two looks are compared byte for byte, which
    // the codec makes the same as comparing the records. Bytes past the
    // record are no part of it: a file that grows past byte 240 has the same
    // record. A short file that grew by bytes of zero has changed all the
    // same.
    struct Snapshot {
        RecordImage image{};
        long arrived = 0;

        [[nodiscard]] bool whole() const { return arrived >= static_cast<long>(record_size); }
        bool operator==(const Snapshot& other) const
        {
            return image == other.image && arrived == other.arrived;
        }
    };

    [[nodiscard]] bool still_named() const;
    [[nodiscard]] Access following() const;
    [[nodiscard]] Status attach(Access access);
    void detach();
    [[nodiscard]] Status follow_name();
    [[nodiscard]] Status lock();
    void release();
    [[nodiscard]] Status read_once(Snapshot& snapshot);
    [[nodiscard]] Status read_settled(Snapshot& snapshot);
    [[nodiscard]] Status pause_between_looks(int units);
    [[nodiscard]] Status write_record(const UserRecord& record, const Snapshot& before);
    [[nodiscard]] Status put_back(const Snapshot& before, std::size_t written, Status failure);
    [[nodiscard]] bool lock_wait_left() const;
    void wait_for_lock();

    Waiter pause;
    NativePath name = nullptr;
    FileHandle handle = no_file;
    Access mode = Access::report;
    bool is_regular = false;
    // Which locks are held, in the order they are taken; how long the run
    // has waited for them, and for a file that is still being written, so
    // far, in the waiter's units; and whether the edit has written anything
    // yet.
    std::array<bool, 2> locked{};
    int lock_waited = 0;
    int settle_waited = 0;
    bool wrote = false;
};

}  // namespace xpirset
