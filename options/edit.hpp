// SPDX-License-Identifier: MIT
// The options at work on a record: what each stores, and what each did to
// the record as it stood, which its warning tells and --strict judges.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "options/ascii_text.hpp"
#include "options/calendar.hpp"
#include "options/reading.hpp"
#include "record/user_record.hpp"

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

// What a line of options leaves in the record that the board will not do as
// the line reads: every option may be well formed, and the expiry still
// never fire.
enum class RecordSlip {
    cleared,      // a C cleared what an earlier A, D, M or P of the line set
    no_basis,     // an action with no basis to take it on
    no_action,    // a date or minutes with no action to take
    date_passed,  // the date is already past: the expiry acts at the next logon
    moved_back,   // a renewal stored a date before the one the record held
};

struct RecordWarning {
    RecordSlip slip = RecordSlip::cleared;
    Line reason{};              // what the board will do; empty for cleared
    std::string_view clear{};   // cleared: the C, as given
    std::string_view undone{};  // cleared: the option whose setting it cleared
    // An expiry that can never fire is refused; a date already past may be
    // what the operator means, and a renewal stores what its rule says.
    [[nodiscard]] bool refused() const
    {
        return slip != RecordSlip::date_passed && slip != RecordSlip::moved_back;
    }
};

// Whether an option of this letter sets or clears the expiry.
[[nodiscard]] constexpr bool sets_expiry(char letter)
{
    return letter == 'A' || letter == 'C' || letter == 'D' || letter == 'M' || letter == 'P';
}

// The one warning that the expiry the record holds may call for, today being
// today: an action with no basis, a basis with no action, or a date that has
// passed.
[[nodiscard]] std::optional<RecordWarning> expiry_warning(const UserRecord& record,
                                                          LocalDate today);

// The warning a renewal calls for when the date it stored, in after, comes
// before the date that the record held, in before: it counted from today,
// since that date was not the expiry, and a member may lose time by it.
[[nodiscard]] std::optional<RecordWarning>
renewal_warning(const OptionReading& option, const UserRecord& before, const UserRecord& after);

// The options of one run, taken in turn on one record. Each is read once,
// stored on the record as the options before it left it, and judged by its
// reading and by what it did there: the outcome of an option that --strict
// refuses names every field of the record it changed. Renewals count from
// today. Once all are taken, finish() judges the line as a whole, on the
// record it leaves.
class OptionRun {
  public:
    OptionRun(const UserRecord& stored, LocalDate today)
        : start(stored), current(stored), minutes(stored.expiry_minutes), day(today)
    {
    }
    OptionOutcome take(std::string_view arg);
    // The record as the options taken so far leave it.
    [[nodiscard]] const UserRecord& record() const { return current; }

    // Tells tell(const RecordWarning&) each warning about the line as a
    // whole: args are the options that were taken, in order. First each
    // renewal that moved the date back (tell_moved_back), then each A, D, M
    // or P that a later C cleared, with that C (tell_cleared); then what the
    // record left holds, if the line sets or clears the expiry at all. A line
    // that leaves the expiry alone has nothing to say of it: a report, or a
    // change of keys, does not judge what was stored before.
    template <typename Args, typename Tell>
    void finish(const Args& args, Tell&& tell) const;

  private:
    UserRecord start;  // as the file held it
    UserRecord current;
    MinutesTotal minutes;
    LocalDate day;  // today, which renewals count from
};

// A function told each warning of a line, and its context: the walk that
// finds them is made once for each kind of list, whatever is told.
struct WarningTeller {
    void (*tell)(void* context, const RecordWarning& warning);
    void* context;
};

// Tells the warnings to tell(const RecordWarning&), as a WarningTeller.
template <typename Tell>
[[nodiscard]] WarningTeller warning_teller(Tell& tell)
{
    return {[](void* context, const RecordWarning& warning) {
                (*static_cast<Tell*>(context))(warning);
            },
            const_cast<void*>(static_cast<const void*>(&tell))};
}

// Tells teller of each A, D, M or P of args that a later C cleared, with
// that C; each C clears only what came after the C before it. Read from the
// letters alone, so the same with or without a record. Returns whether any
// option of args sets or clears the expiry.
template <typename Args>
bool tell_cleared_to(const Args& args, WarningTeller teller)
{
    bool on_expiry = false;
    auto since_clear = args.begin();
    for (auto at = args.begin(); at != args.end(); ++at) {
        const char letter = read_option(*at).letter;
        on_expiry = on_expiry || sets_expiry(letter);
        if (letter != 'C') {
            continue;
        }
        for (auto earlier = since_clear; earlier != at; ++earlier) {
            if (sets_expiry(read_option(*earlier).letter)) {
                RecordWarning warning;
                warning.clear = *at;
                warning.undone = *earlier;
                teller.tell(teller.context, warning);
            }
        }
        since_clear = at;
        ++since_clear;
    }
    return on_expiry;
}

// The same, told to tell(const RecordWarning&).
template <typename Args, typename Tell>
bool tell_cleared(const Args& args, Tell&& tell)
{
    return tell_cleared_to(args, warning_teller(tell));
}

// Tells tell(const RecordWarning&) of each renewal of args that stored a
// date before the one the record held, in order. The options are taken again
// from the record stored, so that each renewal is seen beside the date that
// it replaced.
template <typename Args, typename Tell>
void tell_moved_back(const UserRecord& stored, const Args& args, LocalDate today, Tell&& tell)
{
    UserRecord replayed = stored;
    for (const auto& arg : args) {
        const OptionReading option = read_option(arg);
        const UserRecord before = replayed;
        store_option(replayed, option, today);
        if (const std::optional<RecordWarning> moved = renewal_warning(option, before, replayed)) {
            tell(*moved);
        }
    }
}

template <typename Args, typename Tell>
void OptionRun::finish(const Args& args, Tell&& tell) const
{
    tell_moved_back(start, args, day, tell);
    if (tell_cleared(args, tell)) {
        if (const std::optional<RecordWarning> warning = expiry_warning(current, day)) {
            tell(*warning);
        }
    }
}

}  // namespace xpirset
