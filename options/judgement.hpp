// SPDX-License-Identifier: MIT
// A line of options judged once, on the record as the file holds it: the
// record the line leaves, how many things --strict refuses in it, and that
// record kept, so that each warning or refusal can be told word for word
// once the file is let go of. The command line decides whether to say it:
// the refusals, the warnings, or nothing.
#pragma once

#include <optional>

#include "options/calendar.hpp"
#include "options/edit.hpp"
#include "record/user_record.hpp"

namespace xpirset {

// Whether the record's expiry acts on a date: the one expiry whose warning
// needs today.
[[nodiscard]] bool acts_on_date(const UserRecord& record);

class LineJudgement {
  public:
    // Takes every option of args, left to right, on the record stored, then
    // judges the line as a whole on the record it leaves. today is the day
    // renewals count from and a date is judged passed by: a line that renews
    // needs it; without it, no date has passed yet (judge_date).
    template <typename Args>
    LineJudgement(const UserRecord& stored, const Args& args, std::optional<LocalDate> today);

    // The record as the line leaves it.
    [[nodiscard]] const UserRecord& record() const { return left; }
    // How many things --strict refuses: options, and what the line leaves.
    [[nodiscard]] int refused() const { return refusals; }

    // Whether a date warning waits for today: the line sets the expiry, it
    // acts on a date, and nothing else is to be said of it.
    [[nodiscard]] bool date_unjudged() const
    {
        return on_expiry && !expiry && !day && acts_on_date(left);
    }
    // Judges the date by today, where the clock gave a day.
    void judge_date(std::optional<LocalDate> today);

    // Tells tell(arg, const OptionOutcome&) of each option that --strict
    // refuses, in order, with all it did; args are the line's options.
    template <typename Args, typename Tell>
    void tell_options(const Args& args, Tell&& tell) const;
    // Tells tell(const RecordWarning&) of what the line leaves: each renewal
    // that moved the date back, each C that cleared what the line set, then
    // the expiry's warning, if any. A line that renews was given today.
    template <typename Args, typename Tell>
    void tell_record(const Args& args, Tell&& tell) const
    {
        if (day) {
            tell_moved_back(stored, args, *day, tell);
        }
        tell_cleared(args, tell);
        if (expiry) {
            tell(*expiry);
        }
    }

  private:
    UserRecord stored;
    UserRecord left;
    std::optional<LocalDate> day;
    int refusals = 0;
    int refused_options = 0;
    bool on_expiry = false;
    std::optional<RecordWarning> expiry;
};

template <typename Args>
LineJudgement::LineJudgement(const UserRecord& stored_record, const Args& args,
                             std::optional<LocalDate> today)
    : stored(stored_record), left(stored_record), day(today)
{
    OptionRun run(stored, day.value_or(LocalDate{}));
    for (const auto& arg : args) {
        refused_options += run.take(arg).accepted ? 0 : 1;
    }
    refusals = refused_options;
    left = run.record();
    on_expiry = tell_cleared(args, [&](const RecordWarning& /*cleared*/) { ++refusals; });
    if (on_expiry) {
        expiry = expiry_warning(left, day.value_or(LocalDate{}));
        refusals += expiry && expiry->refused() ? 1 : 0;
    }
}

// The options are taken again from the record stored, on the same day: the
// run that judged them says the same again, word for word, and nothing of it
// need be kept meanwhile. A line whose every option was taken has nothing to
// tell, and is not run again.
template <typename Args, typename Tell>
void LineJudgement::tell_options(const Args& args, Tell&& tell) const
{
    if (refused_options == 0) {
        return;
    }
    OptionRun run(stored, day.value_or(LocalDate{}));
    for (const auto& arg : args) {
        if (const OptionOutcome outcome = run.take(arg); !outcome.accepted) {
            tell(arg, outcome);
        }
    }
}

// Whether any option of args is a renewal, which counts from today.
template <typename Args>
[[nodiscard]] bool any_renewal(const Args& args)
{
    for (const auto& arg : args) {
        if (read_option(arg).renewal) {
            return true;
        }
    }
    return false;
}

// Whether --strict refuses the form of any option of args, which it
// refuses whatever the record holds.
template <typename Args>
[[nodiscard]] bool any_form_refused(const Args& args)
{
    for (const auto& arg : args) {
        if (!read_option(arg).verdict.accepted) {
            return true;
        }
    }
    return false;
}

// Under --strict, when the record cannot be read: the options whose form
// --strict refuses, each told as tell(arg, const OptionOutcome&) with its
// reason alone, then each C that cleared what the line set.
template <typename Args, typename TellOption, typename TellRecord>
void tell_form_refusals(const Args& args, TellOption&& tell_option, TellRecord&& tell_record)
{
    for (const auto& arg : args) {
        OptionOutcome outcome;
        outcome.reason = read_option(arg).verdict.reason;
        if (!text_of(outcome.reason).empty()) {
            outcome.accepted = false;
            tell_option(arg, outcome);
        }
    }
    tell_cleared(args, tell_record);
}

}  // namespace xpirset
