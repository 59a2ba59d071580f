#include "lastuser_file.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <numeric>
#include <string>
#include <vector>

#include "temp_path.hpp"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace xpirset {
namespace {

using Bytes = std::string;

// Stands in for the clock: notes every wait the file layer asks for and, at
// that moment, does what another program would do meanwhile. No test here
// sleeps.
class ScriptedWaiter final : public Waiter {
  public:
    // Called at each wait with its number, counted from 1.
    std::function<void(int)> meanwhile;
    std::vector<int> waits;

    void wait(int ms) override
    {
        waits.push_back(ms);
        if (meanwhile) {
            meanwhile(static_cast<int>(waits.size()));
        }
    }
    [[nodiscard]] int waited_ms() const { return std::accumulate(waits.begin(), waits.end(), 0); }
};

// A lock on the file from outside this LastuserFile, as another run of the
// tool would take it. On POSIX an open-file-description lock, since a plain
// fcntl lock from this process would never conflict with the file layer's
// own; on Windows a lock of the same byte through a handle of its own.
class OtherHolder {
  public:
    explicit OtherHolder(const std::string& path)
    {
#ifdef _WIN32
        handle = CreateFileW(test::native_name(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
#else
        fd = ::open(path.c_str(), O_RDWR);
#endif
    }
    OtherHolder(const OtherHolder&) = delete;
    OtherHolder& operator=(const OtherHolder&) = delete;
    ~OtherHolder()
    {
#ifdef _WIN32
        CloseHandle(handle);
#else
        ::close(fd);
#endif
    }

    // Whether this kind of lock can be taken here at all.
    [[nodiscard]] bool available() const
    {
#ifdef _WIN32
        return handle != INVALID_HANDLE_VALUE;
#else
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        return fd >= 0 && fcntl(fd, F_OFD_GETLK, &lock) == 0;
#endif
    }

    // Takes the lock an edit takes, without waiting; false if another holds it.
    [[nodiscard]] bool lock_exclusive()
    {
#ifdef _WIN32
        OVERLAPPED range{};
        range.Offset = 0x80000000u;  // the byte runs of the tool lock
        return LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                          &range) != 0;
#else
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        return fcntl(fd, F_OFD_SETLK, &lock) == 0;
#endif
    }
    void unlock()
    {
#ifdef _WIN32
        OVERLAPPED range{};
        range.Offset = 0x80000000u;
        UnlockFileEx(handle, 0, 1, 0, &range);
#else
        struct flock lock {};
        lock.l_type = F_UNLCK;
        lock.l_whence = SEEK_SET;
        fcntl(fd, F_OFD_SETLK, &lock);
#endif
    }

  private:
#ifdef _WIN32
    HANDLE handle;
#else
    int fd;
#endif
};

// A file of its own for each test, so tests run in parallel never share one,
// and a waiter that the test scripts.
class LastuserFileTest : public ::testing::Test {
  protected:
    void TearDown() override { std::remove(path_.c_str()); }

    void store(const Bytes& bytes) const
    {
        std::ofstream(path_, std::ios::binary | std::ios::trunc) << bytes;
    }
    [[nodiscard]] Bytes stored() const
    {
        std::ifstream in(path_, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    [[nodiscard]] Status open(LastuserFile& file, Access access) const
    {
        return file.open(test::native_name(path_).c_str(), access);
    }

    const std::string path_ = test::own_temp_path();
    ScriptedWaiter clock_;
};

// A record of 240 bytes, all of them fill, with a tail after it.
Bytes record_of(char fill, std::size_t tail = 0)
{
    return Bytes(record_size, fill) + Bytes(tail, 'T');
}

// The bytes after an edit that sets keys to 0x04030201.
Bytes with_keys(Bytes bytes)
{
    bytes.replace(196, 4, "\x01\x02\x03\x04");
    return bytes;
}

void set_keys(UserRecord& record)
{
    record.keys = 0x04030201u;
}

constexpr Access every_access[] = {Access::report, Access::preview, Access::edit};

const char* name_of(Access access)
{
    switch (access) {
    case Access::report: return "report";
    case Access::preview: return "preview";
    case Access::edit: return "edit";
    }
    return "?";
}

// Reads the record as access does: an edit through update, writing back
// what set_keys made of it.
Status read_as(LastuserFile& file, Access access, UserRecord& record)
{
    if (access != Access::edit) {
        return file.read(record);
    }
    return file.update([&](UserRecord& r) {
        set_keys(r);
        record = r;
    });
}

TEST_F(LastuserFileTest, EditWritesTheRecordBackAndKeepsTheTail)
{
    store(record_of('a', 20));
    LastuserFile file(clock_);
    ASSERT_TRUE(open(file, Access::edit).ok());
    const Status status = file.update(set_keys);
    EXPECT_TRUE(status.ok()) << status.reason;
    EXPECT_TRUE(file.close().ok());
    EXPECT_EQ(stored(), with_keys(record_of('a', 20)));
    EXPECT_TRUE(clock_.waits.empty()) << "a whole record needs no wait";
}

// Another program changes the file while the options are being applied:
// the edit starts over on what the file holds now instead of writing back
// the record it read. A change of length alone is a change too.
TEST_F(LastuserFileTest, EditStartsOverWhenTheFileChangedMeanwhile)
{
    struct Case {
        const char* what;
        Bytes meanwhile;
    };
    const Case cases[] = {
        {"the board saves its user", record_of('b')},
        {"one byte of the record changes", "a" + record_of('a').substr(1, 238) + "b"},
        {"a tail is appended", record_of('a', 5)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        store(record_of('a'));
        LastuserFile file(clock_);
        ASSERT_TRUE(open(file, Access::edit).ok());
        int rounds = 0;
        const Status status = file.update([&](UserRecord& record) {
            if (++rounds == 1) {
                store(c.meanwhile);
            }
            set_keys(record);
        });
        EXPECT_TRUE(status.ok()) << status.reason;
        EXPECT_TRUE(file.close().ok());
        EXPECT_EQ(rounds, 2);
        EXPECT_EQ(stored(), with_keys(c.meanwhile));
    }
}

// A record that changes on every round is never written over: the edit
// fails and the file keeps what the other program wrote last.
TEST_F(LastuserFileTest, EditGivesUpOnARecordThatKeepsChanging)
{
    store(record_of('a'));
    LastuserFile file(clock_);
    ASSERT_TRUE(open(file, Access::edit).ok());
    char fill = 'a';
    int rounds = 0;
    const Status status = file.update([&](UserRecord& record) {
        ++rounds;
        store(record_of(++fill));
        record.keys = 0xFFFFFFFFu;
    });
    EXPECT_FALSE(status.ok());
    EXPECT_STREQ(status.verb, "writing");
    EXPECT_GE(rounds, 2);
    EXPECT_TRUE(file.close().ok());
    EXPECT_EQ(stored(), record_of(fill));
}

// A file that stays short is a short record, not an error, but only after
// one wait of 50 ms, the moment a rewriting program gets to fill it. An
// edit makes it 240 bytes long.
TEST_F(LastuserFileTest, ShortFileIsTrustedAfterExactlyOneWait)
{
    for (const std::size_t length : {std::size_t{1}, std::size_t{3}, record_size - 1}) {
        for (const Access access : every_access) {
            SCOPED_TRACE(std::to_string(length) + " bytes, " + name_of(access));
            const Bytes bytes = record_of('a').substr(0, length);
            store(bytes);
            clock_.waits.clear();
            LastuserFile file(clock_);
            ASSERT_TRUE(open(file, access).ok());
            UserRecord record;
            record.keys = 1;
            ASSERT_TRUE(read_as(file, access, record).ok());
            EXPECT_TRUE(file.close().ok());

            EXPECT_EQ(clock_.waits, std::vector<int>{50});
            const Bytes padded = bytes + Bytes(record_size - length, '\0');
            EXPECT_EQ(Bytes(record.user_name.data(), 36), padded.substr(0, 36));
            EXPECT_EQ(stored(), access == Access::edit ? with_keys(padded) : bytes);
        }
    }
}

// A program rewriting the file has emptied it, or written part of it, when
// the tool first looks; it has filled it by the end of the wait. The record
// read is the refilled one, and an edit lands on it.
TEST_F(LastuserFileTest, FileRefilledDuringTheSettleIsReadAgain)
{
    for (const std::size_t length : {std::size_t{0}, std::size_t{100}}) {
        for (const Access access : every_access) {
            SCOPED_TRACE(std::to_string(length) + " bytes, " + name_of(access));
            store(record_of('a').substr(0, length));
            clock_.waits.clear();
            clock_.meanwhile = [&](int) { store(record_of('b')); };
            LastuserFile file(clock_);
            ASSERT_TRUE(open(file, access).ok());
            UserRecord record;
            const Status status = read_as(file, access, record);
            EXPECT_TRUE(status.ok()) << status.reason;
            EXPECT_TRUE(file.close().ok());
            clock_.meanwhile = nullptr;

            EXPECT_EQ(clock_.waits.size(), 1u);
            EXPECT_EQ(record.user_name[0], 'b');
            EXPECT_EQ(stored(),
                      access == Access::edit ? with_keys(record_of('b')) : record_of('b'));
        }
    }
}

// Short is judged by the bytes that arrived, not by the size the system
// gives: a kernel file that says it is empty but reads a whole record is
// read at once, without a wait.
TEST_F(LastuserFileTest, ShortIsJudgedByTheBytesRead)
{
#ifdef _WIN32
    GTEST_SKIP() << "needs a file whose size says less than it holds";
#else
    const char* path = "/proc/self/maps";
    std::ifstream probe(path, std::ios::binary);
    const Bytes held{std::istreambuf_iterator<char>(probe), std::istreambuf_iterator<char>()};
    if (held.size() < record_size) {
        GTEST_SKIP() << path << " is not available or holds less than a record";
    }
    LastuserFile file(clock_);
    ASSERT_TRUE(file.open(path, Access::report).ok());
    UserRecord record;
    ASSERT_TRUE(file.read(record).ok());
    EXPECT_TRUE(file.close().ok());
    EXPECT_TRUE(clock_.waits.empty()) << "a whole record was read, yet the report waited";
    EXPECT_EQ(Bytes(record.user_name.data(), 36), held.substr(0, 36));
#endif
}

// A report of a short file waits before it trusts it; meanwhile it holds no
// lock, so that reports in a loop never keep an edit out.
TEST_F(LastuserFileTest, ReportHoldsNoLockWhileItWaits)
{
    for (const Access access : {Access::report, Access::preview}) {
        SCOPED_TRACE(name_of(access));
        store(record_of('a').substr(0, 100));
        OtherHolder other(path_);
        if (!other.available()) {
            GTEST_SKIP() << "no lock of another open file can be taken here";
        }
        bool taken = false;
        clock_.waits.clear();
        clock_.meanwhile = [&](int) {
            taken = other.lock_exclusive();
            other.unlock();
        };
        LastuserFile file(clock_);
        ASSERT_TRUE(open(file, access).ok());
        const bool free_while_read = other.lock_exclusive();
        if (free_while_read) {
            other.unlock();
        }
        EXPECT_FALSE(free_while_read) << "the report took no lock";
        UserRecord record;
        EXPECT_TRUE(file.read(record).ok());
        EXPECT_TRUE(file.close().ok());
        clock_.meanwhile = nullptr;
        EXPECT_EQ(clock_.waits.size(), 1u);
        EXPECT_TRUE(taken) << "an edit could not lock the file while the report waited";
    }
}

// Another run holds the lock: the edit waits for it, polling, and takes it
// once it is free; held past the bound, the edit gives up and says why, and
// writes nothing.
TEST_F(LastuserFileTest, LockIsWaitedForWithinItsBound)
{
    struct Case {
        const char* what;
        int released_at_wait;  // 0: never
        bool written;
    };
    const Case cases[] = {
        {"released after three polls", 3, true},
        {"held past the bound", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        store(record_of('a'));
        OtherHolder other(path_);
        if (!other.available()) {
            GTEST_SKIP() << "no lock of another open file can be taken here";
        }
        ASSERT_TRUE(other.lock_exclusive());
        clock_.waits.clear();
        clock_.meanwhile = [&](int wait) {
            if (wait == c.released_at_wait) {
                other.unlock();
            }
        };
        LastuserFile file(clock_);
        const Status opened = open(file, Access::edit);
        clock_.meanwhile = nullptr;
        if (c.written) {
            ASSERT_TRUE(opened.ok()) << opened.reason;
            EXPECT_EQ(clock_.waits.size(), 3u);
            EXPECT_TRUE(file.update(set_keys).ok());
            EXPECT_TRUE(file.close().ok());
            EXPECT_EQ(stored(), with_keys(record_of('a')));
        } else {
            EXPECT_STREQ(opened.verb, "locking");
            EXPECT_STREQ(opened.reason, "locked by another process; gave up after 10 s");
            EXPECT_GE(clock_.waited_ms(), 10'000);
            EXPECT_LE(clock_.waited_ms(), 10'100);
            EXPECT_EQ(stored(), record_of('a'));
            other.unlock();
        }
    }
}

// While an edit holds its lock, the board must still be able to lock and
// write the record: on Windows, where locks are mandatory, the lock covers
// a byte past any record, never the record itself; another run of the tool
// still finds it taken.
TEST_F(LastuserFileTest, HeldLockLeavesTheRecordOpenToTheBoard)
{
#ifndef _WIN32
    GTEST_SKIP() << "locks are advisory here; this matters where they are mandatory";
#else
    store(record_of('a'));
    LastuserFile holder(clock_);
    ASSERT_TRUE(open(holder, Access::edit).ok());

    const HANDLE board =
        CreateFileW(test::native_name(path_).c_str(), GENERIC_READ | GENERIC_WRITE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(board, INVALID_HANDLE_VALUE);
    OVERLAPPED record_range{};
    EXPECT_TRUE(LockFileEx(board, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0,
                           static_cast<DWORD>(record_size), 0, &record_range))
        << "the board cannot lock the record: error " << GetLastError();
    const Bytes update = record_of('b');
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(board, update.data(), static_cast<DWORD>(update.size()), &written,
                          &record_range));
    EXPECT_EQ(written, update.size());
    UnlockFileEx(board, 0, static_cast<DWORD>(record_size), 0, &record_range);
    CloseHandle(board);
    EXPECT_EQ(stored(), record_of('b'));

    LastuserFile second(clock_);
    EXPECT_STREQ(open(second, Access::edit).verb, "locking") << "a second run got the lock";
    EXPECT_TRUE(holder.close().ok());
#endif
}

TEST_F(LastuserFileTest, MissingFileIsNotCreated)
{
    for (const Access access : every_access) {
        SCOPED_TRACE(name_of(access));
        LastuserFile file(clock_);
        const Status status = open(file, access);
        EXPECT_STREQ(status.verb, "opening");
        EXPECT_NE(status.reason, nullptr);
    }
    EXPECT_FALSE(std::ifstream(path_).good());
}

}  // namespace
}  // namespace xpirset
