#pragma once

#include <cstdio>

#include "user_record.hpp"

namespace xpirset {

// Prints the user's name, level and keys, and the expiry settings that apply.
void print_settings(const UserRecord& record, std::FILE* out = stdout);

}  // namespace xpirset
