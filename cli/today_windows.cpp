// SPDX-License-Identifier: MIT
#include <windows.h>

#include "cli/today.hpp"

namespace xpirset {

// GetLocalTime cannot fail: the local date as the system's clock and time
// zone give it.
std::optional<LocalDate> local_today()
{
    SYSTEMTIME local{};
    GetLocalTime(&local);
    return LocalDate{static_cast<int>(local.wYear), static_cast<int>(local.wMonth),
                     static_cast<int>(local.wDay)};
}

}  // namespace xpirset
