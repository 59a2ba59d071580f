// SPDX-License-Identifier: MIT
// A path as the system's open call takes it, the one type of the file
// layer that differs between hosts: on Windows the wide name, so that every
// Unicode name opens exactly the file it names; elsewhere the bytes the
// command line gave.
#pragma once

namespace xpirset {

#ifdef _WIN32
using NativePath = const wchar_t*;
#else
using NativePath = const char*;
#endif

}  // namespace xpirset
