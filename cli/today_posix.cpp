// SPDX-License-Identifier: MIT
#include <ctime>

#include "cli/today.hpp"

namespace xpirset {

// localtime_r: the local date without the shared buffer of localtime, and
// with the time zone read as date(1) reads it.
std::optional<LocalDate> local_today()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (now == static_cast<std::time_t>(-1) || localtime_r(&now, &local) == nullptr) {
        return std::nullopt;
    }
    return LocalDate{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

}  // namespace xpirset
