// SPDX-License-Identifier: MIT
// A test's file name as the file layer's open takes it: wide on Windows.
// The tests name their files in ASCII, so each byte widens to one character.
#pragma once

#include <string>

namespace xpirset::test {

#ifdef _WIN32
using NativeName = std::wstring;
inline NativeName native_name(const std::string& path)
{
    return {path.begin(), path.end()};
}
#else
using NativeName = std::string;
inline NativeName native_name(const std::string& path)
{
    return path;
}
#endif

}  // namespace xpirset::test
