// SPDX-License-Identifier: MIT
// The tool's start on Windows.
#include <string>
#include <vector>
#include <windows.h>

#include "cli/run.hpp"

namespace {

std::string utf8_of(const wchar_t* wide)
{
    const int size = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    std::string text(size > 0 ? static_cast<std::size_t>(size - 1) : 0, '\0');
    if (size > 1) {
        WideCharToMultiByte(CP_UTF8, 0, wide, -1, text.data(), size, nullptr, nullptr);
    }
    return text;
}

}  // namespace

// The wide command line: the narrow one turns a character outside the ANSI
// code page into a look-alike ("Omega" for a Greek capital omega) or '?',
// which opens another file or none. The path opens by its wide name; every
// argument is also given as UTF-8, so that the error line shows the name as
// typed and an option's bytes at or above 0x80 are ignored as on Linux.
int wmain(int argc, wchar_t* wargv[])
{
    std::vector<std::string> utf8;
    std::vector<char*> argv;
    utf8.reserve(static_cast<std::size_t>(argc));
    for (int i = 0; i < argc; ++i) {
        utf8.push_back(utf8_of(wargv[i]));
    }
    for (std::string& arg : utf8) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    const int status = xpirset::run(argc, argv.data(), wargv);
    return status == xpirset::exit_minus_one ? xpirset::exit_failed_byte : status;
}
