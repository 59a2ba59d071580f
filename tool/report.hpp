#pragma once

#include <cstdio>

#include "user_record.hpp"

namespace xpirset {

// Prints the user's name, level and keys, and the expiry settings that apply.
// A failed write stays in out's error flag, which the caller checks once.
void print_settings(const UserRecord& record, std::FILE* out = stdout);

// Prints the same settings for scripts: one JSON object on one line, every
// field whatever the action, each code with the name the report gives it.
void print_json(const UserRecord& record, std::FILE* out = stdout);

}  // namespace xpirset
