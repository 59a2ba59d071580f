// SPDX-License-Identifier: MIT
#include <dos.hpp>

#include "cli/today.hpp"

namespace xpirset {

// Function 2Ah cannot fail: CX the year, DH the month, DL the day, as the
// system's clock holds them.
std::optional<LocalDate> local_today()
{
    dos::Registers r{0x2a00};
    dos::call(r);
    return LocalDate{static_cast<int>(r.cx), static_cast<int>(r.dx >> 8),
                     static_cast<int>(r.dx & 0xFFu)};
}

}  // namespace xpirset
