// SPDX-License-Identifier: MIT
// Today, as the run sees it: each host's clock, asked once by the run.
#pragma once

#include <optional>

#include "options/calendar.hpp"

namespace xpirset {

// The local date, as `date +%F` prints it; nothing when the clock gives
// none. Each platform's file has its own way to ask.
[[nodiscard]] std::optional<LocalDate> local_today();

}  // namespace xpirset
