// SPDX-License-Identifier: MIT
#include "file/lastuser_file.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_path.hpp"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#endif

namespace xpirset {
namespace {

using Bytes = std::string;

// Stands in for the clock: notes every wait the file layer asks for and, at
// that moment, does what another program would do meanwhile. No test here
// sleeps.
class ScriptedWaiter {
  public:
    // Called at each wait with its number, counted from 1.
    std::function<void(int)> meanwhile;
    std::vector<int> waits;  // in the clock's units
    Clock clock = Clock::milliseconds;

    // The waiter a LastuserFile is given.
    operator Waiter() { return {wait, this, clock}; }  // NOLINT(google-explicit-constructor)

    static void wait(void* context, int units)
    {
        auto& self = *static_cast<ScriptedWaiter*>(context);
        self.waits.push_back(units);
        if (self.meanwhile) {
            self.meanwhile(static_cast<int>(self.waits.size()));
        }
    }
    [[nodiscard]] int waited_ms() const { return std::accumulate(waits.begin(), waits.end(), 0); }
};

// Locks on the file from outside this LastuserFile, as another run of the
// tool or a script would take them. On POSIX the byte-range lock is an
// open-file-description lock, since a plain fcntl lock from this process
// would never conflict with the file layer's own, and the whole-file lock is
// flock(1)'s; on Windows the byte-range lock is a lock of the same byte
// through a handle of its own, and there is no whole-file lock.
enum class Held { byte_range, whole_file };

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
    [[nodiscard]] bool available(Held kind) const
    {
#ifdef _WIN32
        return kind == Held::byte_range && handle != INVALID_HANDLE_VALUE;
#else
        if (kind == Held::whole_file) {
            return fd >= 0;
        }
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        return fd >= 0 && fcntl(fd, F_OFD_GETLK, &lock) == 0;
#endif
    }

    // Takes the lock an edit takes, without waiting; false if another holds it.
    [[nodiscard]] bool lock_exclusive(Held kind = Held::byte_range)
    {
#ifdef _WIN32
        (void)kind;
        OVERLAPPED range{};
        range.Offset = 0x80000000u;  // the byte runs of the tool lock
        return LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                          &range) != 0;
#else
        if (kind == Held::whole_file) {
            return flock(fd, LOCK_EX | LOCK_NB) == 0;
        }
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        return fcntl(fd, F_OFD_SETLK, &lock) == 0;
#endif
    }
    void unlock(Held kind = Held::byte_range)
    {
#ifdef _WIN32
        (void)kind;
        OVERLAPPED range{};
        range.Offset = 0x80000000u;
        UnlockFileEx(handle, 0, 1, 0, &range);
#else
        if (kind == Held::whole_file) {
            flock(fd, LOCK_UN);
            return;
        }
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
        return file.open(native_path_.c_str(), access);
    }

    const std::string path_ = test::own_temp_path();
    const test::NativeName native_path_ = test::native_name(path_);  // kept while a file is open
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

// An edit that declines, as one whose options are refused does, leaves the
// file as it was, even after changing the record in memory.
TEST_F(LastuserFileTest, EditThatDeclinesWritesNothing)
{
    store(record_of('a', 20));
    LastuserFile file(clock_);
    ASSERT_TRUE(open(file, Access::edit).ok());
    const Status status = file.update([](UserRecord& record) {
        set_keys(record);
        return false;
    });
    EXPECT_TRUE(status.ok()) << status.reason;
    EXPECT_TRUE(file.close().ok());
    EXPECT_EQ(stored(), record_of('a', 20));
}

// Another program changes the file while the options are being applied:
// the edit starts over on what the file holds now instead of writing back
// the record it read. Only the record counts: a file that grows past its
// 240 bytes, as a log-like appender makes it, still holds the same record.
TEST_F(LastuserFileTest, EditStartsOverWhenTheRecordChangedMeanwhile)
{
    struct Case {
        const char* what;
        Bytes meanwhile;
        int rounds;
    };
    // The last byte is NUL, so that a file cut before it reads the same
    // bytes and differs only in no longer holding all 240.
    const Bytes start = record_of('a').substr(0, record_size - 1) + '\0';
    const Case cases[] = {
        {"the board saves its user", record_of('b'), 2},
        {"one byte of the record changes", "b" + start.substr(1), 2},
        {"the file is cut short", start.substr(0, record_size - 1), 2},
        {"a tail is appended", start + "tail", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        store(start);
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
        EXPECT_EQ(rounds, c.rounds);
        const Bytes padded =
            c.meanwhile + Bytes(record_size - std::min(c.meanwhile.size(), record_size), '\0');
        EXPECT_EQ(stored(), with_keys(padded));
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
// A short file reads as zero past its end, whatever the record held before:
// one cut inside priv_level keeps that field's low byte.
TEST_F(LastuserFileTest, ShortFileIsTrustedAfterExactlyOneWait)
{
    for (const std::size_t length :
         {std::size_t{1}, std::size_t{3}, std::size_t{141}, record_size - 1}) {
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
            RecordImage image{};
            encode_user_record(record, image);
            EXPECT_EQ(Bytes(image.begin(), image.end()),
                      access == Access::edit ? with_keys(padded) : padded);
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

// A truncating rewriter leaves the file empty for as long as it takes to
// produce its data: an empty file is trusted only once it has stayed empty
// for a second, looked at every 10 to 20 ms. Bytes that arrive meanwhile are
// read, and part of a record still gets its own wait.
TEST_F(LastuserFileTest, EmptyFileIsTrustedOnlyAfterASecond)
{
    struct Case {
        const char* what;
        int filled_at_wait;  // 0: never
        Bytes filled;
    };
    const Case cases[] = {
        {"stays empty", 0, ""},
        {"a record arrives at the 30th look", 30, record_of('b')},
        {"part of one arrives at the last look", 50, record_of('b').substr(0, 100)},
    };
    for (const Case& c : cases) {
        for (const Access access : every_access) {
            SCOPED_TRACE(std::string(c.what) + ", " + name_of(access));
            store("");
            clock_.waits.clear();
            clock_.meanwhile = [&](int wait) {
                if (wait == c.filled_at_wait) {
                    store(c.filled);
                }
            };
            LastuserFile file(clock_);
            ASSERT_TRUE(open(file, access).ok());
            UserRecord record;
            ASSERT_TRUE(read_as(file, access, record).ok());
            EXPECT_TRUE(file.close().ok());
            clock_.meanwhile = nullptr;

            const bool part = !c.filled.empty() && c.filled.size() < record_size;
            const std::size_t polls = c.filled_at_wait == 0
                                          ? clock_.waits.size()
                                          : static_cast<std::size_t>(c.filled_at_wait);
            ASSERT_GE(clock_.waits.size(), polls);
            const std::vector<int> empty_polls(
                clock_.waits.begin(), clock_.waits.begin() + static_cast<std::ptrdiff_t>(polls));
            EXPECT_TRUE(std::all_of(empty_polls.begin(), empty_polls.end(),
                                    [](int ms) { return ms >= 10 && ms <= 20; }));
            if (c.filled_at_wait == 0) {
                const int waited = clock_.waited_ms();
                EXPECT_GE(waited, 1'000);
                EXPECT_LE(waited, 1'020);
            }
            EXPECT_EQ(clock_.waits.size(), polls + (part ? 1 : 0));
            const Bytes padded = c.filled + Bytes(record_size - c.filled.size(), '\0');
            EXPECT_EQ(Bytes(record.user_name.data(), 36), padded.substr(0, 36));
            EXPECT_EQ(stored(), access == Access::edit ? with_keys(padded) : c.filled);
        }
    }
}

// One rule after every look: a file that reads short is trusted only once it
// has looked the same for 50 ms, or for a second when it is empty, and a look
// that differs starts the time again for what it shows. Each case is the
// file as a writer leaves it, by the time the waits have added up to; the
// record read must be the writer's, not zeros or a part of it.
TEST_F(LastuserFileTest, ShortFileIsTrustedOnlyOnceItLooksTheSame)
{
    const Bytes b = record_of('b');
    struct Case {
        const char* what;
        std::function<Bytes(int ms)> file_at;
        bool settles;        // false: gives up, nothing written
        int min_ms, max_ms;  // the waits added up, from and to
    };
    const Case cases[] = {
        {"100 bytes, emptied, then a record appended after 300 ms",
         [&](int ms) { return ms == 0    ? b.substr(0, 100)
                              : ms < 350 ? ""
                                         : b; }, true, 350, 370},
        {"100 bytes growing by 10 every 20 ms",
         [&](int ms) {
             return b.substr(0,
                             std::min(record_size, static_cast<std::size_t>(100 + ms / 20 * 10)));
         },
         true, 280, 300},
        {"empty throughout", [](int) { return Bytes(); }, true, 1'000, 1'020},
        {"100 bytes throughout", [&](int) { return b.substr(0, 100); }, true, 50, 50},
        {"100 bytes rewritten in place at the same length, twice",
         [](int ms) { return Bytes(100, "abc"[std::min(ms / 50, 2)]); }, true, 150, 150},
        {"100 bytes, then empty for good", [&](int ms) { return ms == 0 ? b.substr(0, 100) : ""; },
         true, 1'050, 1'070},
        {"empty, then 100 bytes after 500 ms",
         [&](int ms) { return ms < 500 ? "" : b.substr(0, 100); }, true, 550, 570},
        {"a byte more every 50 ms, for longer than the bound",
         [&](int ms) { return b.substr(0, static_cast<std::size_t>(1 + ms / 50)); }, false, 2'000,
         2'050},
    };
    for (const Case& c : cases) {
        for (const Access access : every_access) {
            SCOPED_TRACE(std::string(c.what) + ", " + name_of(access));
            store(c.file_at(0));
            clock_.waits.clear();
            Bytes last = c.file_at(0);
            clock_.meanwhile = [&](int) {
                if (Bytes now = c.file_at(clock_.waited_ms()); now != last) {
                    store(now);
                    last = now;
                }
            };
            LastuserFile file(clock_);
            ASSERT_TRUE(open(file, access).ok());
            UserRecord record;
            const Status status = read_as(file, access, record);
            EXPECT_TRUE(file.close().ok());
            clock_.meanwhile = nullptr;

            EXPECT_GE(clock_.waited_ms(), c.min_ms);
            EXPECT_LE(clock_.waited_ms(), c.max_ms);
            if (!c.settles) {
                EXPECT_STREQ(status.verb, "reading");
                EXPECT_STREQ(status.reason, "the file kept changing; nothing was written");
                EXPECT_EQ(stored(), last);
                continue;
            }
            ASSERT_TRUE(status.ok()) << status.reason;
            const Bytes padded = last + Bytes(record_size - last.size(), '\0');
            EXPECT_EQ(Bytes(record.user_name.data(), 36), padded.substr(0, 36));
            EXPECT_EQ(stored(), access == Access::edit ? with_keys(padded) : last);
        }
    }
}

#ifndef _WIN32
// Whether path opens as the kernel's own file, which says it is empty
// however much it holds. An emulator may answer the open with a copy of its
// own instead, whose size is true.
bool opens_as_kernel_file(const char* path)
{
    struct stat named {};
    struct stat opened {};
    const int fd = ::open(path, O_RDONLY);
    const bool kernel_file = fd >= 0 && fstat(fd, &opened) == 0 && stat(path, &named) == 0 &&
                             opened.st_ino == named.st_ino && opened.st_size == 0;
    if (fd >= 0) {
        ::close(fd);
    }
    return kernel_file;
}
#endif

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
    if (!opens_as_kernel_file(path)) {
        GTEST_SKIP() << path << " opens as a copy here, not as the kernel's own file";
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
// lock, so that reports in a loop never keep an edit, or a script that
// takes flock(1), out.
TEST_F(LastuserFileTest, ReportHoldsNoLockWhileItWaits)
{
    for (const Held kind : {Held::byte_range, Held::whole_file}) {
        for (const Access access : {Access::report, Access::preview}) {
            SCOPED_TRACE(std::string(kind == Held::byte_range ? "another run, " : "flock(1), ") +
                         name_of(access));
            store(record_of('a').substr(0, 100));
            OtherHolder other(path_);
            if (!other.available(kind)) {
                std::printf("no such lock from another open file here: row skipped\n");
                continue;
            }
            bool taken = false;
            clock_.waits.clear();
            clock_.meanwhile = [&](int) {
                taken = other.lock_exclusive(kind);
                other.unlock(kind);
            };
            LastuserFile file(clock_);
            ASSERT_TRUE(open(file, access).ok());
            const bool free_while_read = other.lock_exclusive(kind);
            if (free_while_read) {
                other.unlock(kind);
            }
            EXPECT_FALSE(free_while_read) << "the report took no such lock";
            UserRecord record;
            EXPECT_TRUE(file.read(record).ok());
            EXPECT_TRUE(file.close().ok());
            clock_.meanwhile = nullptr;
            EXPECT_EQ(clock_.waits.size(), 1u);
            EXPECT_TRUE(taken) << "an edit could not lock the file while the report waited";
        }
    }
}

// An edit is the other side of that: it holds its exclusive locks from the
// first look to the write, through every wait for a short file, so that no
// other run or script can change the record between what the edit read and
// what it writes.
TEST_F(LastuserFileTest, EditHoldsItsLockWhileItWaits)
{
    for (const Held kind : {Held::byte_range, Held::whole_file}) {
        for (const std::size_t length : {std::size_t{0}, std::size_t{100}}) {
            SCOPED_TRACE(std::string(kind == Held::byte_range ? "another run, " : "flock(1), ") +
                         std::to_string(length) + " bytes");
            store(record_of('a').substr(0, length));
            OtherHolder other(path_);
            if (!other.available(kind)) {
                std::printf("no such lock from another open file here: row skipped\n");
                continue;
            }
            int free_at_waits = 0;
            clock_.waits.clear();
            clock_.meanwhile = [&](int) {
                if (other.lock_exclusive(kind)) {
                    ++free_at_waits;
                    other.unlock(kind);
                }
            };
            LastuserFile file(clock_);
            ASSERT_TRUE(open(file, Access::edit).ok());
            EXPECT_TRUE(file.update(set_keys).ok());
            EXPECT_TRUE(file.close().ok());
            clock_.meanwhile = nullptr;
            EXPECT_FALSE(clock_.waits.empty()) << "a short file was trusted without a wait";
            EXPECT_EQ(free_at_waits, 0) << "the lock was free at " << free_at_waits << " of "
                                        << clock_.waits.size() << " waits";
            const Bytes padded =
                record_of('a').substr(0, length) + Bytes(record_size - length, '\0');
            EXPECT_EQ(stored(), with_keys(padded));
        }
    }
}

// Another run of the tool, or a script under flock(1), holds the file: the
// edit waits, polling, and goes on once it is free. Held past the bound, the
// edit gives up, says why and writes nothing; the bound is one for all the
// locks, not one for each.
TEST_F(LastuserFileTest, LockIsWaitedForWithinItsBound)
{
    struct Case {
        const char* what;
        std::vector<Held> held;
        int first_released_at_wait;  // 0: never; the others are never released
        bool written;
    };
    const Case cases[] = {
        {"another run, released after three polls", {Held::byte_range}, 3, true},
        {"another run, past the bound", {Held::byte_range}, 0, false},
        {"flock(1), released after three polls", {Held::whole_file}, 3, true},
        {"flock(1), past the bound", {Held::whole_file}, 0, false},
        {"another run for 5 s, then flock(1) past the bound",
         {Held::byte_range, Held::whole_file},
         250,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        store(record_of('a'));
        OtherHolder other(path_);
        if (!std::all_of(c.held.begin(), c.held.end(),
                         [&](Held kind) { return other.available(kind); })) {
            std::printf("no such lock from another open file here: %s skipped\n", c.what);
            continue;
        }
        for (const Held kind : c.held) {
            ASSERT_TRUE(other.lock_exclusive(kind));
        }
        clock_.waits.clear();
        clock_.meanwhile = [&](int wait) {
            if (wait == c.first_released_at_wait) {
                other.unlock(c.held.front());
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
        }
        for (const Held kind : c.held) {
            other.unlock(kind);
        }
    }
}

// Where the clock is the BIOS's tick, as on DOS, every wait and bound is
// counted in whole ticks: a poll of 20 or 50 ms is one tick, not none, and
// the bounds take the ticks they round up to, not a tick for every poll
// that the milliseconds would have made (500 for the lock's 10 s).
TEST_F(LastuserFileTest, WaitsAndBoundsCountInTicks)
{
    const Bytes b = record_of('b');
    struct Case {
        const char* what;
        Bytes file;
        bool held;                     // another run holds the lock throughout
        std::function<Bytes(int)> at;  // the file after that many ticks; none: unchanged
        std::size_t polls;             // each of one tick
        const char* reason;            // null: settles
    };
    const Case cases[] = {
        {"part of a record, unchanged", b.substr(0, 100), false, nullptr, 1, nullptr},
        {"empty, unchanged", "", false, nullptr, 19, nullptr},
        {"a byte more at every tick", b.substr(0, 1), false,
         [&](int ticks) { return b.substr(0, static_cast<std::size_t>(1 + ticks)); }, 37,
         "the file kept changing; nothing was written"},
        {"locked past the bound", b, true, nullptr, 183,
         "locked by another process; gave up after 10 s"},
    };
    clock_.clock = Clock::bios_ticks;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        store(c.file);
        OtherHolder other(path_);
        if (c.held && !(other.available(Held::byte_range) && other.lock_exclusive())) {
            std::printf("no lock from another open file here: %s skipped\n", c.what);
            continue;
        }
        clock_.waits.clear();
        clock_.meanwhile = [&](int wait) {
            if (c.at) {
                store(c.at(wait));
            }
        };
        LastuserFile file(clock_);
        Status status = open(file, Access::edit);
        if (status.ok()) {
            status = file.update(set_keys);
        }
        clock_.meanwhile = nullptr;
        EXPECT_TRUE(file.close().ok());

        EXPECT_EQ(clock_.waits, std::vector<int>(c.polls, 1));
        if (c.reason == nullptr) {
            EXPECT_TRUE(status.ok()) << status.reason;
        } else {
            EXPECT_STREQ(status.reason, c.reason);
        }
    }
}

#ifdef __linux__
// A lease on the file, as a file server takes one for a client that holds
// the file open: another open breaks it, and the holder, told by a signal,
// gives it up when it will.
class Lease {
  public:
    Lease(const std::string& path, int type)
        : fd(::open(path.c_str(), type == F_WRLCK ? O_RDWR : O_RDONLY))
    {
        taken = fd >= 0 && fcntl(fd, F_SETLEASE, type) == 0;
        error = taken ? 0 : errno;
    }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    ~Lease()
    {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    void give_up() const { fcntl(fd, F_SETLEASE, F_UNLCK); }

    bool taken = false;
    int error = 0;

  private:
    int fd;
};
#endif

// A lease held on the file makes an open that would break it fail at once,
// a report's as an edit's or a preview's; it is tried again every poll until
// the holder gives the lease up, within the lock's bound and counted against
// it.
TEST_F(LastuserFileTest, LeaseIsWaitedOutWithinTheLockBound)
{
#ifndef __linux__
    GTEST_SKIP() << "leases are Linux's";
#else
    struct Case {
        const char* what;
        Access access;
        int lease;
        int given_up_at_wait;  // 0: never
        bool locked_after;     // then another run locks the file past the bound
        const char* verb;      // nullptr: opened and read
        const char* reason;
    };
    const Case cases[] = {
        {"an edit, a read lease given up at the third poll", Access::edit, F_RDLCK, 3, false,
         nullptr, nullptr},
        {"a preview, a write lease given up at the third poll", Access::preview, F_WRLCK, 3, false,
         nullptr, nullptr},
        {"a report, a write lease given up at the third poll", Access::report, F_WRLCK, 3, false,
         nullptr, nullptr},
        {"an edit, a read lease kept past the bound", Access::edit, F_RDLCK, 0, false, "opening",
         "leased by another process; gave up after 10 s"},
        {"a report, a write lease kept past the bound", Access::report, F_WRLCK, 0, false,
         "opening", "leased by another process; gave up after 10 s"},
        {"an edit, a lease for 5 s, then another run's lock past the bound", Access::edit, F_RDLCK,
         250, true, "locking", "locked by another process; gave up after 10 s"},
    };
    // The break is told to the holder, this process, by SIGIO, whose
    // default would end it.
    const auto old_handler = std::signal(SIGIO, SIG_IGN);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        store(record_of('a'));
        if (c.locked_after && !OtherHolder(path_).available(Held::byte_range)) {
            std::printf("no lock of another open file here: %s skipped\n", c.what);
            continue;
        }
        const Lease lease(path_, c.lease);
        if (!lease.taken) {
            std::signal(SIGIO, old_handler);
            GTEST_SKIP() << "no lease can be taken here (see /proc/sys/fs/leases-enable): "
                         << std::strerror(lease.error);
        }
        std::optional<OtherHolder> other;
        clock_.waits.clear();
        clock_.meanwhile = [&](int wait) {
            if (wait == c.given_up_at_wait) {
                lease.give_up();
                if (c.locked_after) {
                    other.emplace(path_);
                    EXPECT_TRUE(other->available(Held::byte_range) && other->lock_exclusive());
                }
            }
        };
        LastuserFile file(clock_);
        const Status opened = open(file, c.access);
        clock_.meanwhile = nullptr;
        if (c.verb != nullptr) {
            EXPECT_STREQ(opened.verb, c.verb);
            EXPECT_STREQ(opened.reason, c.reason);
            EXPECT_GE(clock_.waited_ms(), 10'000);
            EXPECT_LE(clock_.waited_ms(), 10'100);
            lease.give_up();  // before the file is read here: a write lease keeps that out too
            EXPECT_EQ(stored(), record_of('a'));
            continue;
        }
        ASSERT_TRUE(opened.ok()) << opened.reason;
        EXPECT_EQ(clock_.waits, std::vector<int>(3, 20));
        UserRecord record;
        EXPECT_TRUE(read_as(file, c.access, record).ok());
        EXPECT_TRUE(file.close().ok());
        EXPECT_EQ(stored(), c.access == Access::edit ? with_keys(record_of('a')) : record_of('a'));
    }
    std::signal(SIGIO, old_handler);
#endif
}

// A report that takes its locks again after each look at an empty file
// still waits for them about ten seconds in all, not ten seconds a look:
// here another run holds the file for 8 s after each look.
TEST_F(LastuserFileTest, ReportWaitsForItsLocksTenSecondsInAll)
{
    store("");
    OtherHolder other(path_);
    if (!other.available(Held::byte_range)) {
        GTEST_SKIP() << "no lock of another open file can be taken here";
    }
    bool holding = false;
    int held_for = 0;
    clock_.meanwhile = [&](int) {
        if (!holding) {
            holding = other.lock_exclusive();
            held_for = 0;
        } else if (++held_for == 400) {
            other.unlock();
            holding = false;
        }
    };
    LastuserFile file(clock_);
    ASSERT_TRUE(open(file, Access::report).ok());
    UserRecord record;
    const Status status = file.read(record);
    clock_.meanwhile = nullptr;
    if (holding) {
        other.unlock();
    }
    EXPECT_STREQ(status.verb, "locking");
    EXPECT_STREQ(status.reason, "locked by another process; gave up after 10 s");
    EXPECT_LE(clock_.waited_ms(), 10'000 + 1'000 + 100) << "the lock waits add up past the bound";
}

// A script under flock(1) that replaces the file by a rename, a program that
// renames a new file over it while the tool waits on it empty, or one that
// does so while the options are applied: the tool goes to the file the name
// means now, at its next look, and never writes the one that lost its name.
TEST_F(LastuserFileTest, FileReplacedByARenameIsFollowed)
{
#ifdef _WIN32
    GTEST_SKIP() << "a file open here cannot be renamed over";
#else
    const std::string replacement = path_ + ".new";
    enum class When { lock_wait, settle, edit };
    struct Case {
        const char* what;
        Bytes start;
        When when;
        std::vector<Access> accesses;
        std::size_t waits;  // the rename comes at the third
        int rounds;
    };
    const std::vector<Access> all(std::begin(every_access), std::end(every_access));
    const Case cases[] = {
        {"flock(1) held while the rename happens",
         record_of('a'),
         When::lock_wait,
         {Access::edit},
         3,
         1},
        {"renamed over while the file is looked at empty", "", When::settle, all, 3, 1},
        {"renamed over while the options are applied",
         record_of('a'),
         When::edit,
         {Access::edit},
         0,
         2},
    };
    for (const Case& c : cases) {
        for (const Access access : c.accesses) {
            SCOPED_TRACE(std::string(c.what) + ", " + name_of(access));
            store(c.start);
            OtherHolder other(path_);
            if (c.when == When::lock_wait) {
                ASSERT_TRUE(other.available(Held::whole_file));
                ASSERT_TRUE(other.lock_exclusive(Held::whole_file));
            }
            const auto rename_over = [&] {
                std::ofstream(replacement, std::ios::binary) << record_of('b');
                ASSERT_EQ(std::rename(replacement.c_str(), path_.c_str()), 0);
            };
            clock_.waits.clear();
            clock_.meanwhile = [&](int wait) {
                if (c.when != When::edit && wait == 3) {
                    rename_over();
                    other.unlock(Held::whole_file);
                }
            };
            LastuserFile file(clock_);
            ASSERT_TRUE(open(file, access).ok());
            UserRecord record;
            int rounds = 0;
            const Status status =
                access != Access::edit ? file.read(record) : file.update([&](UserRecord& r) {
                    if (++rounds == 1 && c.when == When::edit) {
                        rename_over();
                    }
                    set_keys(r);
                    record = r;
                });
            clock_.meanwhile = nullptr;
            EXPECT_TRUE(status.ok()) << status.reason;
            EXPECT_TRUE(file.close().ok());
            EXPECT_EQ(clock_.waits.size(), c.waits) << "the look after the rename missed it";
            EXPECT_EQ(record.user_name[0], 'b');
            EXPECT_EQ(stored(),
                      access == Access::edit ? with_keys(record_of('b')) : record_of('b'));
            if (access == Access::edit) {
                EXPECT_EQ(rounds, c.rounds);
            }
        }
    }
#endif
}

#ifndef _WIN32
// Turns an open that waits for ever into one that fails: SIGALRM, handled
// without SA_RESTART, interrupts whatever call is waiting when it comes. A
// watchdog, not a clock: code that never waits never meets it.
class Watchdog {
  public:
    explicit Watchdog(unsigned seconds)
    {
        struct sigaction bark {};
        bark.sa_handler = [](int) {};
        sigemptyset(&bark.sa_mask);
        sigaction(SIGALRM, &bark, &saved);
        alarm(seconds);
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;
    ~Watchdog()
    {
        alarm(0);
        sigaction(SIGALRM, &saved, nullptr);
    }

  private:
    struct sigaction saved {};
};
#endif

// While the tool waits on a short file, the name may come to mean a FIFO,
// renamed over it or reached through a symbolic link. Opened to be read, a
// FIFO without a writer would hold the run for ever: the look after the wait
// refuses it, for a report as for an edit, and never opens it to wait.
TEST_F(LastuserFileTest, NameThatComesToMeanAFifoIsRefused)
{
#ifdef _WIN32
    GTEST_SKIP() << "there are no FIFOs here";
#else
    const std::string fifo = path_ + ".fifo";
    const std::string link = path_ + ".link";
    for (const bool through_link : {false, true}) {
        for (const Access access : every_access) {
            SCOPED_TRACE(std::string(through_link ? "a link to a FIFO, " : "a FIFO, ") +
                         name_of(access));
            store(record_of('a').substr(0, 100));
            ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
            clock_.waits.clear();
            clock_.meanwhile = [&](int wait) {
                if (wait != 1) {
                    return;
                }
                if (through_link) {
                    ASSERT_EQ(symlink(fifo.c_str(), link.c_str()), 0);
                    ASSERT_EQ(std::rename(link.c_str(), path_.c_str()), 0);
                } else {
                    ASSERT_EQ(std::rename(fifo.c_str(), path_.c_str()), 0);
                }
            };
            LastuserFile file(clock_);
            ASSERT_TRUE(open(file, access).ok());
            UserRecord record;
            Status status;
            {
                const Watchdog watchdog(5);
                status = read_as(file, access, record);
            }
            clock_.meanwhile = nullptr;
            EXPECT_STREQ(status.verb, "opening");
            EXPECT_STREQ(status.reason, "not a regular file");
            EXPECT_EQ(clock_.waits.size(), 1u);
            EXPECT_TRUE(file.close().ok());
            struct stat named {};
            EXPECT_EQ(stat(path_.c_str(), &named), 0);
            EXPECT_TRUE(S_ISFIFO(named.st_mode)) << "the FIFO was disturbed";
            std::remove(path_.c_str());
            std::remove(fifo.c_str());
        }
    }
#endif
}

// While a run waits out a lease that is never given up, the name may come
// to mean a FIFO, which a read-only open would wait on for a writer for
// ever, or a device, whose bytes are no record. The open after each wait
// refuses both, for a report as for a preview or an edit, at the first try
// after the name changed.
TEST_F(LastuserFileTest, NameThatChangesWhileALeaseIsWaitedOutIsRefused)
{
#ifndef __linux__
    GTEST_SKIP() << "leases are Linux's";
#else
    const std::string fifo = path_ + ".fifo";
    const std::string link = path_ + ".link";
    enum class Put { a_fifo, link_to_fifo, link_to_device };
    struct Case {
        const char* what;
        Put put;
        mode_t type;  // what the name means afterwards, through any link
    };
    const Case cases[] = {
        {"a FIFO renamed over the file", Put::a_fifo, S_IFIFO},
        {"a link to a FIFO renamed over the file", Put::link_to_fifo, S_IFIFO},
        {"a link to /dev/zero renamed over the file", Put::link_to_device, S_IFCHR},
    };
    const auto old_handler = std::signal(SIGIO, SIG_IGN);
    for (const Case& c : cases) {
        for (const Access access : every_access) {
            SCOPED_TRACE(std::string(c.what) + ", " + name_of(access));
            store(record_of('a'));
            // A read lease keeps out only an open for writing.
            const Lease lease(path_, access == Access::edit ? F_RDLCK : F_WRLCK);
            if (!lease.taken) {
                std::signal(SIGIO, old_handler);
                GTEST_SKIP() << "no lease can be taken here (see /proc/sys/fs/leases-enable): "
                             << std::strerror(lease.error);
            }
            if (c.put != Put::link_to_device) {
                ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
            }
            clock_.waits.clear();
            clock_.meanwhile = [&](int wait) {
                if (wait != 3) {
                    return;
                }
                if (c.put == Put::a_fifo) {
                    ASSERT_EQ(std::rename(fifo.c_str(), path_.c_str()), 0);
                    return;
                }
                const char* target = c.put == Put::link_to_fifo ? fifo.c_str() : "/dev/zero";
                ASSERT_EQ(symlink(target, link.c_str()), 0);
                ASSERT_EQ(std::rename(link.c_str(), path_.c_str()), 0);
            };
            LastuserFile file(clock_);
            Status status;
            {
                const Watchdog watchdog(5);
                status = open(file, access);
            }
            clock_.meanwhile = nullptr;
            EXPECT_STREQ(status.verb, "opening");
            EXPECT_STREQ(status.reason, "not a regular file");
            EXPECT_EQ(clock_.waits.size(), 3u) << "refused at the first open after the change";
            EXPECT_TRUE(file.close().ok());
            struct stat named {};
            EXPECT_EQ(stat(path_.c_str(), &named), 0);
            EXPECT_EQ(named.st_mode & S_IFMT, c.type) << "the name was disturbed";
            std::remove(path_.c_str());
            std::remove(fifo.c_str());
        }
    }
    std::signal(SIGIO, old_handler);
#endif
}

// A write that stops partway, here at a file-size limit of 192 bytes, puts
// back the bytes that were read over what it changed, and cuts a file it
// made longer back to its old size.
TEST_F(LastuserFileTest, FailedWritePutsTheOldRecordBack)
{
#ifdef _WIN32
    GTEST_SKIP() << "there is no file-size limit to stop a write partway here";
#else
    struct Case {
        const char* what;
        Bytes start;
    };
    const Case cases[] = {
        {"a whole record with a tail", record_of('a', 10)},
        {"a short file", record_of('a').substr(0, 100)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        store(c.start);
        LastuserFile file(clock_);
        ASSERT_TRUE(open(file, Access::edit).ok());

        rlimit saved{};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
        rlimit limit = saved;
        limit.rlim_cur = 192;
        const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
        const Status status = file.update([](UserRecord& record) {
            record.user_name[0] = 'z';  // in the bytes written before the limit
            set_keys(record);           // in the bytes after it
        });
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, old_handler);

        EXPECT_STREQ(status.verb, "writing");
        EXPECT_STREQ(status.reason, std::strerror(EFBIG));
        EXPECT_STREQ(status.aftermath, "the old record was put back");
        EXPECT_TRUE(file.close().ok());
        EXPECT_EQ(stored(), c.start);
    }
#endif
}

// The kernel's own files look regular, but writing one changes a setting of
// the running system: only a report reads them.
TEST_F(LastuserFileTest, KernelFilesAreOnlyReported)
{
#ifndef __linux__
    GTEST_SKIP() << "the kernel's file systems are Linux's";
#else
    const char* path = "/proc/self/maps";
    for (const Access access : every_access) {
        SCOPED_TRACE(name_of(access));
        LastuserFile file(clock_);
        const Status status = file.open(path, access);
        if (access == Access::report) {
            if (opens_as_kernel_file(path)) {
                EXPECT_TRUE(status.ok()) << status.reason;
            }
        } else {
            EXPECT_STREQ(status.verb, "opening");
            EXPECT_STREQ(status.reason, "not a regular file");
        }
    }
#endif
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
