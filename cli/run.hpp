// SPDX-License-Identifier: MIT
// One run of the tool, from the command line to the exit status. Each
// system's start file (start_posix.cpp, start_windows.cpp, start_dos.cpp)
// gets the process ready the way that system needs and hands its command
// line over.
#pragma once

#include "file/lastuser_file.hpp"

namespace xpirset {

// The status of every failed run: -1, all bits set, which arrives as 255
// where only one byte of the status is kept. Scripts test for 255.
inline constexpr int exit_minus_one = -1;

// A command line the tool refuses: an unknown flag, or an option that
// --strict rejects. Nothing was written.
inline constexpr int exit_usage = 2;

// argv as UTF-8 (or the bytes typed, where the system has no other form),
// argv[argc] null; native_argv the same arguments as the system's open call
// takes a path. Returns the exit status.
int run(int argc, char** argv, const NativePath* native_argv);

}  // namespace xpirset
