#include "lastuser_file.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#ifdef _WIN32
#include <process.h>
#define getpid _getpid
#else
#include <unistd.h>
#endif

namespace xpirset {
namespace {

using Bytes = std::string;

// A file of its own for each test, so tests run in parallel never share one.
class LastuserFileTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        path_ = ::testing::TempDir() + "lastuser_file_" + info->name() + "_" +
                std::to_string(getpid()) + ".bbs";
    }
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
#ifdef _WIN32
        const std::wstring wide(path_.begin(), path_.end());  // TempDir is ASCII here
        return file.open(wide.c_str(), access);
#else
        return file.open(path_.c_str(), access);
#endif
    }

    std::string path_;
};

// A record of 240 bytes, all of them fill, with a tail after it.
Bytes record_of(char fill, std::size_t tail = 0)
{
    return Bytes(record_size, fill) + Bytes(tail, 'T');
}

TEST_F(LastuserFileTest, EditWritesTheRecordBackAndKeepsTheTail)
{
    store(record_of('a', 20));
    LastuserFile file;
    ASSERT_TRUE(open(file, Access::edit).ok());
    const Status status = file.update([](UserRecord& record) { record.keys = 0x04030201u; });
    EXPECT_TRUE(status.ok()) << status.reason;
    EXPECT_TRUE(file.close().ok());

    Bytes expected = record_of('a', 20);
    expected.replace(196, 4, "\x01\x02\x03\x04");
    EXPECT_EQ(stored(), expected);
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
        {"a tail is appended", record_of('a', 5)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        store(record_of('a'));
        LastuserFile file;
        ASSERT_TRUE(open(file, Access::edit).ok());
        int rounds = 0;
        const Status status = file.update([&](UserRecord& record) {
            if (++rounds == 1) {
                store(c.meanwhile);
            }
            record.keys = 0x04030201u;
        });
        EXPECT_TRUE(status.ok()) << status.reason;
        EXPECT_TRUE(file.close().ok());
        EXPECT_EQ(rounds, 2);

        Bytes expected = c.meanwhile;
        expected.replace(196, 4, "\x01\x02\x03\x04");
        EXPECT_EQ(stored(), expected);
    }
}

// A record that changes on every round is never written over: the edit
// fails and the file keeps what the other program wrote last.
TEST_F(LastuserFileTest, EditGivesUpOnARecordThatKeepsChanging)
{
    store(record_of('a'));
    LastuserFile file;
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

// A file that stays short is a short record, not an error; an edit makes
// it 240 bytes long.
TEST_F(LastuserFileTest, ShortFileIsReadAsZerosAndGrowsOnEdit)
{
    store("Ada");
    LastuserFile file;
    ASSERT_TRUE(open(file, Access::report).ok());
    UserRecord record;
    record.keys = 1;
    EXPECT_TRUE(file.read(record).ok());
    EXPECT_TRUE(file.close().ok());
    EXPECT_EQ(std::string(record.user_name.data(), 3), "Ada");
    EXPECT_EQ(record.keys, 0u);

    LastuserFile edit;
    ASSERT_TRUE(open(edit, Access::edit).ok());
    EXPECT_TRUE(edit.update([](UserRecord&) {}).ok());
    EXPECT_TRUE(edit.close().ok());
    EXPECT_EQ(stored(), "Ada" + Bytes(record_size - 3, '\0'));
}

// While an edit holds its lock, the board must still be able to write the
// record: on Windows, where locks are mandatory, the lock therefore covers
// a byte past any record, never the record itself.
TEST_F(LastuserFileTest, HeldLockLeavesTheRecordOpenToTheBoard)
{
#ifndef _WIN32
    GTEST_SKIP() << "locks are advisory here; this matters where they are mandatory";
#endif
    store(record_of('a'));
    LastuserFile holder;
    ASSERT_TRUE(open(holder, Access::edit).ok());
    store(record_of('b'));
    EXPECT_EQ(stored(), record_of('b'));
    EXPECT_TRUE(holder.close().ok());
}

TEST_F(LastuserFileTest, MissingFileIsNotCreated)
{
    LastuserFile file;
    for (const Access access : {Access::report, Access::edit}) {
        const Status status = open(file, access);
        EXPECT_STREQ(status.verb, "opening");
        EXPECT_NE(status.reason, nullptr);
    }
    EXPECT_FALSE(std::ifstream(path_).good());
}

}  // namespace
}  // namespace xpirset
