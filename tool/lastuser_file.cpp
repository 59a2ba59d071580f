#include "lastuser_file.hpp"

#include "lastuser_file_platform.hpp"

namespace xpirset {
namespace {

// How long an edit or a report waits for another run's lock, and how often
// it looks again meanwhile.
constexpr int lock_wait_ms = 10'000;
constexpr int lock_poll_ms = 20;
constexpr const char* lock_gave_up = "locked by another process; gave up after 10 s";

// A program that rewrites the file truncates it first and writes it a few
// milliseconds later (a shell truncates before the writer has even started).
// A read that comes up short is trusted only if it is still short this much
// later.
constexpr int settle_ms = 50;

class Sleeper final : public Waiter {
  public:
    void wait(int ms) override { platform::sleep_ms(ms); }
};

}  // namespace

Waiter& real_time()
{
    static Sleeper sleeper;
    return sleeper;
}

Status LastuserFile::record_kept_changing()
{
    return {"writing", "the record changed on every try; nothing was written"};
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
    Status status;
    stream = platform::open(path, access, is_regular, status);
    if (stream == nullptr) {
        return status;
    }
    mode = access;
    // Unbuffered: every read goes to the file, so a second look at the
    // record sees what the file holds now, not what the first look buffered.
    std::setvbuf(stream, nullptr, _IONBF, 0);

    if (!is_regular) {
        return {};  // a pipe or a device has no lock to share
    }
    return lock();
}

Status LastuserFile::lock()
{
    const char* reason = nullptr;
    for (int waited = 0;; waited += lock_poll_ms) {
        switch (platform::try_lock(stream, mode, reason)) {
        case platform::LockResult::taken: is_locked = true; return {};
        case platform::LockResult::unsupported: return {};  // no locks here: go on without
        case platform::LockResult::failed: return {"locking", reason};
        case platform::LockResult::busy: break;
        }
        if (waited >= lock_wait_ms) {
            return {"locking", lock_gave_up};
        }
        pause->wait(lock_poll_ms);
    }
}

void LastuserFile::release()
{
    if (is_locked) {
        platform::unlock(stream);
        is_locked = false;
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

// One look: the record from offset 0, the file's size, and how many bytes of
// the record arrived.
Status LastuserFile::read_once(Snapshot& snapshot, long& arrived)
{
    std::clearerr(stream);
    if (std::fseek(stream, 0, SEEK_SET) != 0 || read_user_record(snapshot.record, stream) != 0 ||
        !platform::size(stream, snapshot.size)) {
        return platform::failed("reading");
    }
    arrived = std::ftell(stream);
    return {};
}

// A look that a rewriting program cannot fool: short is judged by the bytes
// that arrived, not by the size, since the file may have been refilled
// between the read and the look at its size, and a short record is trusted
// only if it is still short after the settle wait.
Status LastuserFile::read_settled(Snapshot& snapshot)
{
    long arrived = 0;
    if (const Status status = read_once(snapshot, arrived);
        !status.ok() || arrived >= static_cast<long>(record_size)) {
        return status;
    }
    if (const Status status = settle(); !status.ok()) {
        return status;
    }
    return read_once(snapshot, arrived);
}

Status LastuserFile::settle()
{
    if (mode == Access::edit) {
        pause->wait(settle_ms);
        return {};
    }
    // A report lets go of its shared lock while it waits, so that a stream
    // of reports of a short file never keeps an edit out.
    release();
    pause->wait(settle_ms);
    return lock();
}

Status LastuserFile::write_record(const UserRecord& record)
{
    if (std::fseek(stream, 0, SEEK_SET) != 0 || write_user_record(record, stream) != 0 ||
        std::fflush(stream) != 0 || !platform::sync(stream)) {
        return platform::failed("writing");
    }
    return {};
}

Status LastuserFile::close()
{
    release();
    std::FILE* file = stream;
    stream = nullptr;
    const bool closed = std::fclose(file) == 0;
    if (!closed && mode == Access::edit) {
        return platform::failed("writing");
    }
    // A report has read all it needs; closing a file only read can lose
    // nothing.
    return {};
}

}  // namespace xpirset
