// SPDX-License-Identifier: MIT
#include "dosrt/long_line.hpp"

#include <gtest/gtest.h>

#include <string>

namespace dosrt::long_line {
namespace {

// What DOS passes of a line: its first 126 characters after the command.
std::string received_of(const std::string& tail)
{
    return tail.substr(0, tail_limit);
}

const std::string whole = " T1.BBS --strict C A K+" + std::string(92, '1') + " D12/31/2027";

TEST(LongLineTest, TakesTheLineThatNamesThisProgramAndGoesOnAsDosPassedIt)
{
    const std::string received = received_of(whole);
    struct Case {
        std::string line;
        const char* program;
    };
    const Case cases[] = {
        {"XPIRSET" + whole, "C:\\XPIRSET.COM"},
        {"xpirset" + whole, "C:\\BBS\\XPIRSET.COM"},
        {"XPIRSET.COM" + whole, "C:\\XPIRSET.COM"},
        {"c:\\bbs\\xpirset.com" + whole, "C:\\BBS\\XPIRSET.COM"},
        {"..\\XPIRSET" + whole, "C:\\XPIRSET.COM"},
        {"D:XPIRSET" + whole, "D:\\XPIRSET.COM"},
        {"XPS" + whole, "C:\\TOOLS.V2\\XPS.COM"},  // renamed, in a folder with a dot
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.substr(0, 24));
        const char* tail = whole_tail(c.line.c_str(), c.program, received.data(), received.size());
        ASSERT_NE(tail, nullptr);
        EXPECT_EQ(std::string(tail), whole);
    }
}

// Each a line that must not be taken: it would act on what the user did
// not type, or on another program's line.
TEST(LongLineTest, RefusesEveryOtherLine)
{
    const std::string received = received_of(whole);
    std::string changed = whole;
    changed[100] = '2';
    struct Case {
        std::string line;
        const char* program;
    };
    const Case cases[] = {
        {"OTHER" + whole, "C:\\XPIRSET.COM"},
        {"XPIRSETX" + whole, "C:\\XPIRSET.COM"},
        {"XPIRSE" + whole, "C:\\XPIRSET.COM"},
        {"XPIRSET" + whole, "C:\\XPIRSE.COM"},
        {"XPIRSET\\OTHER" + whole, "C:\\XPIRSET.COM"},
        {whole, "C:\\XPIRSET.COM"},                // no command
        {".COM" + whole, "C:\\.COM"},              // a command with no name
        {"XPIRSET" + changed, "C:\\XPIRSET.COM"},  // not what DOS passed
        {"XPIRSET" + whole.substr(1), "C:\\XPIRSET.COM"},
        {"XPIRSET " + whole, "C:\\XPIRSET.COM"},
        {"XPIRSET" + whole.substr(0, 100), "C:\\XPIRSET.COM"},  // shorter than what came
        {"", "C:\\XPIRSET.COM"},
        {"XPIRSET" + whole, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.substr(0, 24));
        EXPECT_EQ(whole_tail(c.line.c_str(), c.program, received.data(), received.size()), nullptr);
    }
}

// A line that ends where DOS's 126 characters end is as long as what came;
// the NUL that ends it is never taken for a character passed.
TEST(LongLineTest, TakesALineNoLongerThanWhatCame)
{
    const std::string line = "XPIRSET" + received_of(whole);
    const std::string received = received_of(whole);
    EXPECT_EQ(whole_tail(line.c_str(), "C:\\XPIRSET.COM", received.data(), received.size()),
              line.c_str() + 7);
    const std::string with_nul = received.substr(0, 125) + std::string(1, '\0');
    EXPECT_EQ(whole_tail(("XPIRSET" + received.substr(0, 125)).c_str(), "C:\\XPIRSET.COM",
                         with_nul.data(), with_nul.size()),
              nullptr);
}

}  // namespace
}  // namespace dosrt::long_line
