// SPDX-License-Identifier: MIT
#include "options/judgement.hpp"

#include "record/codes.hpp"

namespace xpirset {

ExpiryFields expiry_fields(const UserRecord& record)
{
    ExpiryFields fields;
    fields.priv_level = record.priv_level;
    fields.demote_priv = record.demote_priv;
    fields.expiry_date = record.expiry_date;
    fields.expiry_minutes = record.expiry_minutes;
    fields.keys = record.keys;
    fields.expiry_flags = record.expiry_flags;
    return fields;
}

UserRecord with_expiry_fields(UserRecord record, const ExpiryFields& fields)
{
    record.priv_level = fields.priv_level;
    record.demote_priv = fields.demote_priv;
    record.expiry_date = fields.expiry_date;
    record.expiry_minutes = fields.expiry_minutes;
    record.keys = fields.keys;
    record.expiry_flags = fields.expiry_flags;
    return record;
}

bool acts_on_date(const UserRecord& record)
{
    const unsigned action = expiry_action(record.expiry_flags);
    return expiry_basis(record.expiry_flags) == static_cast<unsigned>(ExpiryBasis::date) &&
           (action == static_cast<unsigned>(ExpiryAction::demote) ||
            action == static_cast<unsigned>(ExpiryAction::axe));
}

void LineJudgement::judge_date(std::optional<LocalDate> today)
{
    if (date_unjudged() && today) {
        expiry = expiry_warning(left, *today);
    }
}

void LineJudgement::keep(std::size_t at, const OptionRun& before)
{
    const Step step{at, expiry_fields(before.record()), before.minutes_total()};
    if (kept_count < kept.size()) {
        kept[kept_count++] = step;
    } else if (!rest) {
        rest = step;
    }
}

OptionRun LineJudgement::run_from(const Step& step) const
{
    return {with_expiry_fields(stored, step.fields), step.minutes, day.value_or(LocalDate{})};
}

}  // namespace xpirset
