// SPDX-License-Identifier: MIT
// The options at work on a record: what each stores, and what each did to
// the record as it stood, which its warning tells and --strict judges.
#pragma once

#include <cstdint>
#include <string_view>

#include "ascii_text.hpp"
#include "option_reading.hpp"
#include "today.hpp"
#include "user_record.hpp"

namespace xpirset {

// Stores one option, as read, in the record as the options before it left
// it; today is the day a renewal counts from. A reading that names no
// option changes nothing.
void store_option(UserRecord& record, const OptionReading& option, LocalDate today);

// Applies one command-line option to the record. Arguments that name no
// option are ignored; nothing is printed and nothing fails.
void apply_option(UserRecord& record, std::string_view arg, LocalDate today);

// The most minutes the record's signed count holds.
inline constexpr std::int64_t max_minutes = 2147483647;

// The minutes the M options come to, left to right, from the stored count;
// C starts them at 0 again. An option that takes the total past max_minutes
// is refused: the count would wrap.
class MinutesTotal {
  public:
    explicit MinutesTotal(std::int32_t stored) : total(stored) {}
    // Takes one option into the total; any option but C and M leaves it.
    [[nodiscard]] Verdict take(const OptionReading& option);

  private:
    std::int64_t total;
};

// What one option did, and --strict's word on it.
struct OptionOutcome {
    bool accepted = true;
    Line reason{};  // why --strict refuses the option; empty when accepted
    Line effect{};  // all it did to the record, for its warning; empty when accepted
};

// The options of one run, taken in turn on one record. Each is read once,
// stored on the record as the options before it left it, and judged by its
// reading and by what it did there: the outcome of an option that --strict
// refuses names every field of the record it changed. Renewals count from
// today.
class OptionRun {
  public:
    OptionRun(const UserRecord& stored, LocalDate today)
        : current(stored), minutes(stored.expiry_minutes), day(today)
    {
    }
    OptionOutcome take(std::string_view arg);
    // The record as the options taken so far leave it.
    [[nodiscard]] const UserRecord& record() const { return current; }

  private:
    UserRecord current;
    MinutesTotal minutes;
    LocalDate day;  // today, which renewals count from
};

}  // namespace xpirset
