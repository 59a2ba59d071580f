// SPDX-License-Identifier: MIT
// What --strict makes of an option: whether it stores exactly what it says,
// and if not, why, and what it does to the record all the same. The same
// verdict is a rejection under --strict and a warning without it.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "user_record.hpp"

namespace xpirset {

// One line of text, always NUL-ended.
using Reason = std::array<char, 112>;

struct Verdict {
    bool accepted = true;
    Reason reason{};  // why --strict refuses the option; empty when accepted
    Reason effect{};  // what the option does to the record without --strict
};

// The keys a K option turns on and off: no bit is in both.
struct KeyChange {
    std::uint32_t on = 0;
    std::uint32_t off = 0;
};

// The judges: each is given the option's operand and the value the option
// stores for it, and says whether that value is what the operand says.
[[nodiscard]] Verdict judge_letter_alone(char letter, std::string_view operand);
[[nodiscard]] Verdict judge_no_option(std::string_view arg);
[[nodiscard]] Verdict judge_keys(std::string_view operand, KeyChange change);
[[nodiscard]] Verdict judge_minutes(std::string_view operand, std::uint32_t added);
[[nodiscard]] Verdict judge_date(std::string_view operand, PackedDate stored);
[[nodiscard]] Verdict judge_level(std::string_view operand, std::int16_t stored);

// The most minutes the record's signed count holds.
inline constexpr std::int64_t max_minutes = 2147483647;

// The minutes the M options come to, left to right, from the stored count;
// C starts them at 0 again. An option that takes the total past max_minutes
// is refused: the count would wrap.
class MinutesTotal {
  public:
    explicit MinutesTotal(std::int32_t stored) : total(stored) {}
    // C: the minutes start again from 0.
    void clear() { total = 0; }
    // M: adds the option's minutes.
    [[nodiscard]] Verdict add(std::uint32_t added);

  private:
    std::int64_t total;
};

}  // namespace xpirset
