// SPDX-License-Identifier: MIT
#include "lastuser_file.hpp"

#include <algorithm>
#include <array>
#include <tuple>

#include "lastuser_file_platform.hpp"

namespace xpirset {
namespace {

// How long an edit or a report waits for other holders of its locks, all of
// them together, and how often it looks again meanwhile.
constexpr int lock_wait_ms = 10'000;
constexpr int lock_poll_ms = 20;
constexpr const char* lock_gave_up = "locked by another process; gave up after 10 s";

// The locks in the order they are taken: another run of the tool takes the
// byte-range lock first, so two runs never wait for each other's second.
constexpr std::array<platform::LockKind, 2> lock_order = {platform::LockKind::byte_range,
                                                          platform::LockKind::whole_file};

// A program that rewrites the file truncates it first and writes it a moment
// later. A file that reads part of a record is trusted only if it still does
// this much later; an empty file, which a truncating program leaves for as
// long as it takes to produce its data, only once it has stayed empty for a
// second, looked at every poll.
constexpr int settle_ms = 50;
constexpr int empty_wait_ms = 1'000;
constexpr int empty_poll_ms = 20;

constexpr const char* put_back_whole = "the old record was put back";
constexpr const char* half_written = "the record may be half written: check it before retrying";
constexpr const char* maybe_on_disk = "the new record may be on disk: run a report before retrying";

void sleep(void* /*context*/, int ms)
{
    platform::sleep_ms(ms);
}

}  // namespace

Waiter real_time()
{
    return {sleep, nullptr};
}

Status LastuserFile::record_kept_changing()
{
    return {"writing", "the record changed on every try; nothing was written"};
}

Status LastuserFile::file_kept_changing()
{
    return {"opening", "the file was replaced on every try; nothing was written"};
}

LastuserFile::~LastuserFile()
{
    if (stream != nullptr) {
        release();
        std::fclose(stream);  // only after a failure, which is reported already
    }
}

Status LastuserFile::open(NativePath path, Access access)
{
    name = path;
    mode = access;
    for (int round = 0; round < max_rounds; ++round) {
        if (const Status status = attach(); !status.ok()) {
            return status;
        }
        if (still_named()) {
            return {};
        }
        // Replaced while the lock was awaited, as a script under flock(1)
        // replaces it by a rename: the name now means another file.
        detach();
    }
    return file_kept_changing();
}

bool LastuserFile::still_named() const
{
    return !is_regular || platform::still_named(name, stream);
}

// Opens the file the name means now, and locks it.
Status LastuserFile::attach()
{
    Status status;
    stream = platform::open(name, mode, is_regular, status);
    if (stream == nullptr) {
        return status;
    }
    // Unbuffered: every read goes to the file, so a second look at the
    // record sees what the file holds now, not what the first look buffered.
    std::setvbuf(stream, nullptr, _IONBF, 0);

    if (!is_regular) {
        return {};  // a pipe or a device has no lock to share
    }
    return lock();
}

void LastuserFile::detach()
{
    release();
    std::fclose(stream);  // only read so far: nothing to lose
    stream = nullptr;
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
    return attach();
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
            switch (platform::try_lock(stream, lock_order[i], mode, reason)) {
            case platform::LockResult::taken: locked[i] = true; continue;
            case platform::LockResult::unsupported: break;  // none here: go on without
            case platform::LockResult::failed: return {"locking", reason};
            case platform::LockResult::busy:
                if (lock_waited_ms >= lock_wait_ms) {
                    return {"locking", lock_gave_up};
                }
                pause.wait(lock_poll_ms);
                lock_waited_ms += lock_poll_ms;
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
            platform::unlock(stream, lock_order[i]);
            locked[i] = false;
        }
    }
}

Status LastuserFile::read(UserRecord& record)
{
    if (!is_regular) {
        // A pipe or a device is read once, as it comes.
        if (read_user_record(record, stream) != 0) {
            return platform::failed("reading");
        }
        return {};
    }
    Snapshot snapshot;
    const Status status = read_settled(snapshot);
    record = snapshot.record;
    return status;
}

// One look: the record from offset 0, and how many of its bytes arrived.
Status LastuserFile::read_once(Snapshot& snapshot)
{
    std::clearerr(stream);
    if (std::fseek(stream, 0, SEEK_SET) != 0 || read_user_record(snapshot.record, stream) != 0) {
        return platform::failed("reading");
    }
    snapshot.arrived = std::min(std::ftell(stream), static_cast<long>(record_size));
    return {};
}

// A look that a rewriting program cannot fool. Short is judged by the bytes
// that arrived, not by the size, which may have changed since the read.
Status LastuserFile::read_settled(Snapshot& snapshot)
{
    if (const Status status = read_once(snapshot); !status.ok()) {
        return status;
    }
    for (int waited = 0; snapshot.arrived == 0 && waited < empty_wait_ms; waited += empty_poll_ms) {
        if (const Status status = settle(empty_poll_ms); !status.ok()) {
            return status;
        }
        if (const Status status = read_once(snapshot); !status.ok()) {
            return status;
        }
    }
    if (snapshot.arrived == 0 || snapshot.whole()) {
        return {};
    }
    if (const Status status = settle(settle_ms); !status.ok()) {
        return status;
    }
    return read_once(snapshot);
}

Status LastuserFile::settle(int ms)
{
    if (mode == Access::edit) {
        pause.wait(ms);
        return follow_name();
    }
    // A report lets go of its shared locks while it waits, so that a stream
    // of reports of a short file never keeps an edit out.
    release();
    pause.wait(ms);
    if (const Status status = lock(); !status.ok()) {
        return status;
    }
    return follow_name();
}

Status LastuserFile::write_record(const UserRecord& record, const Snapshot& before)
{
    std::size_t written = 0;
    if (std::fseek(stream, 0, SEEK_SET) != 0 || write_user_record(record, stream, &written) != 0 ||
        std::fflush(stream) != 0) {
        return put_back(before, written, platform::failed("writing"));
    }
    if (!platform::sync(stream)) {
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
    RecordImage old{};
    encode_user_record(before.record, old);
    std::clearerr(stream);
    const bool restored =
        written == 0 ||
        (std::fseek(stream, 0, SEEK_SET) == 0 &&
         std::fwrite(old.data(), 1, changed, stream) == changed && std::fflush(stream) == 0 &&
         (written <= old_size || platform::truncate(stream, before.arrived)) &&
         platform::sync(stream));
    failure.aftermath = restored ? put_back_whole : half_written;
    return failure;
}

Status LastuserFile::close()
{
    if (stream == nullptr) {
        return {};  // never opened, or its open failed
    }
    release();
    std::FILE* file = stream;
    stream = nullptr;
    const bool closed = std::fclose(file) == 0;
    if (!closed && mode == Access::edit) {
        Status failure = platform::failed("writing");
        failure.aftermath = maybe_on_disk;
        return failure;
    }
    // A report has read all it needs; closing a file only read can lose
    // nothing.
    return {};
}

}  // namespace xpirset
