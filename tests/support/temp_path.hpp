// SPDX-License-Identifier: MIT
// Files of a test's own in the temporary folder, and their names as the
// file layer's open takes them.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "support/native_name.hpp"

#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

namespace xpirset::test {

// A path that no other test, and no other run of this suite at the same
// time, uses: CTest runs each test as a process of its own, in parallel
// under -j, and one test's TearDown must not remove another's file.
inline std::string own_temp_path()
{
#ifdef _WIN32
    const int process = _getpid();
#else
    const int process = static_cast<int>(getpid());
#endif
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    return ::testing::TempDir() + "xpirset_" + test->test_suite_name() + "." + test->name() + "." +
           std::to_string(process) + ".bbs";
}

}  // namespace xpirset::test
