// SPDX-License-Identifier: MIT
#include "file/dos_name.hpp"

#include <gtest/gtest.h>

namespace xpirset::dos_name {
namespace {

TEST(DosNameTest, TakesWhatDosOpensAsWritten)
{
    const char* const paths[] = {
        "LASTUS01.BBS",
        "lastus01.bbs",  // DOS raises the case, and its file systems ignore it
        "A",
        "ABCDEFGH",
        "ABCDEFGH.I",
        "A.BBS",
        "C:LASTUS01.BBS",
        "c:\\BBS\\NODE1\\LASTUS01.BBS",
        "\\BBS\\LASTUS01.BBS",
        "BBS/NODE1/LASTUS01.BBS",
        ".\\LASTUS01.BBS",
        "..\\..\\BBS\\LASTUS01.BBS",
        "C:..\\LASTUS01.BBS",
        "C:",
        "C:\\",
        "BBS\\",
        "\x8fSA.\x81\xa4",  // letters of the code page
        "NODE-1_!\\{A}#$%@.~&'",
    };
    for (const char* path : paths) {
        SCOPED_TRACE(path);
        EXPECT_EQ(problem(path), nullptr);
    }
}

// Each with the reason it gives: every part of the path is held to 8.3,
// not the last alone.
TEST(DosNameTest, RefusesWhatDosWouldChange)
{
    struct Case {
        const char* path;
        const char* reason;
    };
    const Case cases[] = {
        {"LASTUS0123.BBS", too_long_name},
        {"ABCDEFGHI", too_long_name},
        {"C:\\BOARDFILES\\LASTUS01.BBS", too_long_name},
        {"LASTUS01.BBSX", too_long_extension},
        {"..\\LASTUS01.BBS1", too_long_extension},
        {"LASTUS01.BBS.BAK", many_dots},
        {"...", many_dots},
        {"BBS..\\LASTUS01.BBS", many_dots},
        {".BBS", no_name},
        {"LASTUS01.", trailing_dot},
        {"NODE1.\\LASTUS01.BBS", trailing_dot},
        {"LASTUS01.BBS ", space},
        {"LAST 01.BBS", space},
        {"LASTUS*.BBS", wildcard},
        {"LASTUS0?.BBS", wildcard},
        {"LAST;01.BBS", forbidden},
        {"LAST+01.BBS", forbidden},
        {"LAST=01.BBS", forbidden},
        {"LAST,01.BBS", forbidden},
        {"LAST|01.BBS", forbidden},
        {"LAST\"01.BBS", forbidden},
        {"LAST[1].BBS", forbidden},
        {"LAST\t01.BBS", forbidden},
        {"LASTUS01.BBS:ALT", forbidden},
        {"1:LASTUS01.BBS", forbidden},  // a drive is a letter
        {"BBS\\C:LASTUS01.BBS", forbidden},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_STREQ(problem(c.path), c.reason);
    }
}

}  // namespace
}  // namespace xpirset::dos_name
