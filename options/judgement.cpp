// SPDX-License-Identifier: MIT
#include "options/judgement.hpp"

#include "record/codes.hpp"

namespace xpirset {

// Tells when an expiry hangs on today, a date basis with demote or axe, so that a line judged
// without a day can get its date warning later.
bool acts_on_date(const UserRecord& record)
{
    const unsigned action = expiry_action(record.expiry_flags);
    return expiry_basis(record.expiry_flags) == static_cast<unsigned>(ExpiryBasis::date) &&
           (action == static_cast<unsigned>(ExpiryAction::demote) ||
            action == static_cast<unsigned>(ExpiryAction::axe));
}

void LineJudgement::judge_date(std::optional<LocalDate> today)
{
    // The count of refusals needs no change here: a passed date warns but is not refused.
    if (date_unjudged() && today) {
        expiry = expiry_warning(left, *today);
    }
}

}  // namespace xpirset
