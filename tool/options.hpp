// SPDX-License-Identifier: MIT
#pragma once

#include <string_view>

#include "user_record.hpp"

namespace xpirset {

// Applies one command-line option to the record. Arguments that name no
// option are ignored; nothing is printed and nothing fails.
void apply_option(UserRecord& record, std::string_view arg);

}  // namespace xpirset
