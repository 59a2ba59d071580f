// SPDX-License-Identifier: MIT
#include "file/lastuser_file.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <span>
#include <string_view>
#include <tuple>

#include "file/platform.hpp"

namespace xpirset {
namespace {

// How long an edit or a report waits for other holders of its locks, all of
// them together, and how often it looks again meanwhile. A lease that keeps
// any run, a report too, from opening the file counts against the same bound.
constexpr int lock_wait_ms = 10'000;
constexpr int lock_poll_ms = 20;

// "PREFIX N s": a message that names a bound in seconds, made from the
// bound's own constant so that the two never disagree. Made at compile time,
// where a prefix too long for the text does not compile.
struct Text {
    std::array<char, 64> chars{};
    [[nodiscard]] constexpr const char* c_str() const { return chars.data(); }
};

constexpr Text after_seconds(std::string_view prefix, int ms)
{
    Text text;
    std::size_t at = 0;
    for (const char c : prefix) {
        text.chars.at(at++) = c;
    }
    int digits = 1;
    for (int rest = ms / 1000; rest >= 10; rest /= 10) {
        ++digits;
    }
    for (int i = digits, rest = ms / 1000; i-- > 0; rest /= 10) {
        text.chars.at(at + static_cast<std::size_t>(i)) = static_cast<char>('0' + rest % 10);
    }
    at += static_cast<std::size_t>(digits);
    text.chars.at(at++) = ' ';
    text.chars.at(at) = 's';
    return text;
}

static_assert(lock_wait_ms % 1'000 == 0, "the lock's bound is told in whole seconds");
constexpr Text lock_gave_up =
    after_seconds("locked by another process; gave up after ", lock_wait_ms);
constexpr Text lease_gave_up =
    after_seconds("leased by another process; gave up after ", lock_wait_ms);

// The locks in the order they are taken: another run of the tool takes the
// byte-range lock first, so two runs never wait for each other's second.
constexpr std::array<platform::LockKind, 2> lock_order = {platform::LockKind::byte_range,
                                                          platform::LockKind::whole_file};

// A program that rewrites the file truncates it first and writes it a moment
// later, at once or in pieces. A file that reads short is trusted only once
// it has looked the same for this long: part of a record for 50 ms, an empty
// file, which a truncating program leaves for as long as it takes to produce
// its data, for a second, looked at every 20 ms. All the waits of a run
// together have one bound.
constexpr int short_wait_ms = 50;
constexpr int empty_wait_ms = 1'000;
constexpr int empty_poll_ms = 20;
constexpr int settle_bound_ms = 2'000;
constexpr const char* kept_changing = "the file kept changing; nothing was written";

// How many times the open finds the file replaced under its name, and the
// edit finds the record changed before its write, before each gives up.
constexpr int max_replaced_opens = 5;
constexpr int max_changed_records = 5;

constexpr const char* put_back_whole = "the old record was put back";
constexpr const char* half_written = "the record may be half written: check it before retrying";
constexpr const char* maybe_on_disk = "the new record may be on disk: run a report before retrying";

void sleep(void* /*context*/, int units)
{
    platform::sleep(units);
}

}  // namespace

Waiter real_time()
{
    return {sleep, nullptr, platform::clock()};
}

LastuserFile::~LastuserFile()
{
    let_go();
}

void LastuserFile::let_go()
{
    if (handle != no_file) {
        release();
        static_cast<void>(platform::close(handle));  // only after a failure, which says more
        handle = no_file;
    }
}

// The file is opened by its name once, and again only after the name has
// come to mean another file and the first is closed: never while it is
// open. Closing any descriptor of a file drops every fcntl lock this process
// holds on it, so a second open of the same file, however briefly, would
// let go of the lock the first one holds. Whether the name still means the
// open file is asked of the name's status instead.
Status LastuserFile::open(NativePath path, Access access)
{
    name = path;
    mode = access;
    for (int round = 0; round < max_replaced_opens; ++round) {
        if (const Status status = attach(round == 0 ? mode : following()); !status.ok()) {
            return status;
        }
        if (still_named()) {
            return {};
        }
        // Replaced while the lock was awaited, as a script under flock(1)
        // replaces it by a rename: the name now means another file.
        detach();
    }
    return {"opening", "the file was replaced on every try; nothing was written"};
}

bool LastuserFile::still_named() const
{
    return !is_regular || platform::still_named(name, handle);
}

// How a file that took the name after the first open is opened. A report
// reads whatever the user named, a pipe too; what took the name since is
// read only if it is a regular file, as a preview reads it: a FIFO renamed
// over the file, opened to be read, would wait for a writer for ever.
Access LastuserFile::following() const
{
    return mode == Access::report ? Access::preview : mode;
}

// Opens the file the name means now, as access opens it, and locks it as
// the run's mode locks. A lease is waited out as a lock is: the holder
// gives it up once told that this open wants it. Meanwhile the name may
// come to mean something else, so every open after a wait is one that
// follows the name: a FIFO or a device that took it is refused, not waited
// on or read as a record.
Status LastuserFile::attach(Access access)
{
    Status status;
    for (;;) {
        const platform::OpenResult result =
            platform::open(name, access, handle, status, is_regular);
        if (result == platform::OpenResult::opened) {
            break;
        }
        if (result == platform::OpenResult::failed) {
            return status;
        }
        if (!lock_wait_left()) {
            return {"opening", lease_gave_up.c_str()};
        }
        wait_for_lock();
        access = following();
    }
    if (!is_regular) {
        return {};  // a pipe or a device has no lock to share
    }
    return lock();
}

void LastuserFile::detach()
{
    release();
    static_cast<void>(platform::close(handle));  // only read so far: nothing to lose
    handle = no_file;
}

// After a moment without a look, the name may mean another file: one that
// replaced the open one by a rename. Whatever is read or written from here
// on must be that file.
Status LastuserFile::follow_name()
{
    if (still_named()) {
        return {};
    }
    detach();
    return attach(following());
}

bool LastuserFile::lock_wait_left() const
{
    return lock_waited < pause.units(lock_wait_ms);
}

void LastuserFile::wait_for_lock()
{
    const int poll = pause.units(lock_poll_ms);
    pause.wait(poll);
    lock_waited += poll;
}

// Takes each lock in turn. The waits for all of them, over the whole run,
// have one bound: a report that takes its locks again after each look at a
// short file still gives up after about ten seconds in all.
Status LastuserFile::lock()
{
    static_assert(lock_order.size() == std::tuple_size_v<decltype(locked)>);
    const char* reason = nullptr;
    for (std::size_t i = 0; i < locked.size(); ++i) {
        while (!locked[i]) {
            switch (platform::try_lock(handle, lock_order[i], mode, reason)) {
            case platform::LockResult::taken: locked[i] = true; continue;
            case platform::LockResult::unsupported: break;  // none here: go on without
            case platform::LockResult::failed: return {"locking", reason};
            case platform::LockResult::busy:
                if (!lock_wait_left()) {
                    return {"locking", lock_gave_up.c_str()};
                }
                wait_for_lock();
                continue;
            }
            break;
        }
    }
    return {};
}

void LastuserFile::release()
{
    for (std::size_t i = locked.size(); i-- > 0;) {
        if (locked[i]) {
            platform::unlock(handle, lock_order[i]);
            locked[i] = false;
        }
    }
}

Status LastuserFile::read(UserRecord& record)
{
    if (!is_regular) {
        // A pipe or a device is read once, as it comes; what it lacks of a
        // record stays zero.
        RecordImage image{};
        std::size_t arrived = 0;
        if (!platform::read(handle, false, image, arrived)) {
            return platform::failed("reading");
        }
        decode_user_record(image, record);
        return {};
    }
    Snapshot snapshot;
    const Status status = read_settled(snapshot);
    decode_user_record(snapshot.image, record);
    return status;
}

Status LastuserFile::update(Editor editor)
{
    for (int round = 0; round < max_changed_records; ++round) {
        Snapshot before;
        if (const Status status = read_settled(before); !status.ok()) {
            return status;
        }
        UserRecord record{};
        decode_user_record(before.image, record);
        if (!editor.edit(record)) {
            return {};
        }
        // Another program may have rewritten the file meanwhile, in place or
        // by renaming another over it; writing now would put back what it
        // replaced, or write a file that no longer has the name.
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
    return {"writing", "the record changed on every try; nothing was written"};
}

// One look: the record from offset 0, and how many of its bytes arrived.
Status LastuserFile::read_once(Snapshot& snapshot)
{
    snapshot.image = {};  // what a short file lacks stays zero
    std::size_t arrived = 0;
    if (!platform::read(handle, true, snapshot.image, arrived)) {
        return platform::failed("reading");
    }
    snapshot.arrived = static_cast<long>(arrived);
    return {};
}

// A look that a rewriting program cannot fool. A file that reads a whole
// record is taken at once. One that reads short is looked at again until it
// has looked the same for as long as what it shows needs; every look that
// differs from the one before starts that time again, for what it shows: a
// file that went from part of a record to empty waits an empty file's
// second, one that grew waits its 50 ms again. Short is judged by the bytes
// that arrived, not by the size, which may have changed since the read.
Status LastuserFile::read_settled(Snapshot& snapshot)
{
    if (const Status status = read_once(snapshot); !status.ok()) {
        return status;
    }
    int unchanged = 0;
    while (!snapshot.whole()) {
        const bool empty = snapshot.arrived == 0;
        if (unchanged >= pause.units(empty ? empty_wait_ms : short_wait_ms)) {
            return {};
        }
        if (settle_waited >= pause.units(settle_bound_ms)) {
            return {"reading", kept_changing};
        }
        const int poll = pause.units(empty ? empty_poll_ms : short_wait_ms);
        if (const Status status = pause_between_looks(poll); !status.ok()) {
            return status;
        }
        settle_waited += poll;
        Snapshot next;
        if (const Status status = read_once(next); !status.ok()) {
            return status;
        }
        unchanged = next == snapshot ? unchanged + poll : 0;
        snapshot = next;
    }
    return {};
}

// Lets time pass between two looks, then follows the name to whatever file
// it means by now.
Status LastuserFile::pause_between_looks(int units)
{
    if (mode == Access::edit) {
        pause.wait(units);
        return follow_name();
    }
    // A report lets go of its shared locks while it waits, so that a stream
    // of reports of a short file never keeps an edit out.
    release();
    pause.wait(units);
    if (const Status status = lock(); !status.ok()) {
        return status;
    }
    return follow_name();
}

Status LastuserFile::write_record(const UserRecord& record, const Snapshot& before)
{
    wrote = true;
    RecordImage image{};
    encode_user_record(record, image);
    std::size_t written = 0;
    if (!platform::write(handle, image, written)) {
        return put_back(before, written, platform::failed("writing"));
    }
    if (!platform::sync(handle)) {
        Status failure = platform::failed("writing");
        failure.aftermath = maybe_on_disk;
        return failure;
    }
    return {};
}

// A write failed after `written` bytes: the bytes that were read go back over
// what it may have changed, once, and a file it made longer is cut back to
// its old size.
Status LastuserFile::put_back(const Snapshot& before, std::size_t written, Status failure)
{
    const auto old_size = static_cast<std::size_t>(before.arrived);
    const std::size_t changed = std::min(written, old_size);
    std::size_t put = 0;
    const bool restored =
        written == 0 || (platform::write(handle, std::span(before.image).first(changed), put) &&
                         (written <= old_size || platform::truncate(handle, before.arrived)) &&
                         platform::sync(handle));
    failure.aftermath = restored ? put_back_whole : half_written;
    return failure;
}

Status LastuserFile::close()
{
    if (handle == no_file) {
        return {};  // never opened, or its open failed
    }
    release();
    const FileHandle file = handle;
    handle = no_file;
    const bool closed = platform::close(file);
    if (!closed && wrote) {
        Status failure = platform::failed("writing");
        failure.aftermath = maybe_on_disk;
        return failure;
    }
    // A report, or an edit that declined, has read all it needs; closing a
    // file only read can lose nothing.
    return {};
}

}  // namespace xpirset
