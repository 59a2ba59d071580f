// SPDX-License-Identifier: MIT
#include "options/edit.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string_view>

#include "options/record_calendar.hpp"
#include "record/codes.hpp"

namespace xpirset {
namespace {

// The fields of the record that options change, as bits of a set.
enum Field : unsigned {
    // Each field has a bit of its own, so sets combine with | and & ~. A field added here also
    // needs a test in fields_changed, a case in side_clause and a place in the list in effect_of,
    // or its change goes untold.
    level = 1u << 0,
    demotion = 1u << 1,
    action = 1u << 2,
    basis = 1u << 3,
    date = 1u << 4,
    minutes = 1u << 5,
    keys = 1u << 6,
};

// Compares only what options can change. The action and the basis are picked out of the shared
// flags byte and compared apart, so a change of one is not told as a change of both, and the
// byte's other bits count for nothing.
unsigned fields_changed(const UserRecord& before, const UserRecord& after)
{
    unsigned changed = 0;
    changed |= before.priv_level != after.priv_level ? level : 0u;
    changed |= before.demote_priv != after.demote_priv ? demotion : 0u;
    changed |=
        expiry_action(before.expiry_flags) != expiry_action(after.expiry_flags) ? action : 0u;
    changed |= expiry_basis(before.expiry_flags) != expiry_basis(after.expiry_flags) ? basis : 0u;
    // Only the packed date is compared, not the whole of expiry_date, whose other bits the edits
    // carry over as they are.
    changed |=
        packed_date(before.expiry_date).bits != packed_date(after.expiry_date).bits ? date : 0u;
    changed |= before.expiry_minutes != after.expiry_minutes ? minutes : 0u;
    changed |= before.keys != after.keys ? keys : 0u;
    return changed;
}

// The fields that an option's own words name: the rest that it changed are
// told beside them.
unsigned fields_named(char letter)
{
    switch (letter) {
    case 'A': return action;
    // The same five fields that store_option clears for C, so "cleared the expiry" stands alone
    // with no side clauses after it.
    case 'C': return action | basis | date | minutes | demotion;
    // D also sets the basis, as M does, and P also sets the action. Those fields are left out of
    // the named ones on purpose, so that side_clause tells of them when they really changed.
    case 'D': return date;
    case 'K': return keys;
    case 'M': return minutes;
    case 'N': return level;
    case 'P': return demotion;
    default: return 0;
    }
}

// The clauses of an effect, said in order: "a", "a, and b", "a, b, and c".
// Each is written on the line after the one before, and the last gets its
// "and" once all are in; what does not fit the line is cut off.
class Clauses {
  public:
    // The separator goes in before every clause but the first, and last_start is moved past it, so
    // that joined can find where the last clause begins.
    XPIRSET_PRINTF(2, 3) void add(const char* format, ...)
    {
        if (count++ > 0) {
            advance(std::snprintf(end(), room(), "%s", ", "));
            last_start = used;
        }
        std::va_list args;
        va_start(args, format);
        // vsnprintf returns the length the whole clause would have had, even when it was cut off;
        // advance brings that back within the line.
        advance(std::vsnprintf(end(), room(), format, args));
        va_end(args);
    }
    // Works on a copy and reads the last clause from the untouched text, since snprintf must not
    // read from the buffer it writes. With "a, b" held, last_start is 3 and the copy becomes "a,
    // and b". A single clause is returned as it is.
    [[nodiscard]] Line joined() const
    {
        Line line = text;
        if (count > 1 && last_start < line.size()) {
            std::snprintf(line.data() + last_start, line.size() - last_start, "and %s",
                          text.data() + last_start);
        }
        return line;
    }

  private:
    char* end() { return text.data() + used; }
    // Never zero, as advance keeps used at or below the last index: there is always a byte for the
    // NUL.
    [[nodiscard]] std::size_t room() const { return text.size() - used; }
    // Past what snprintf wrote, which stops before the line's last byte.
    void advance(int written)
    {
        // A negative result, an output error, counts as nothing written. For the line's 176 bytes,
        // used at 170 and a clause of 20 gives 175, not 190; later clauses then have room for
        // their NUL alone.
        used = std::min(used + static_cast<std::size_t>(std::max(written, 0)), text.size() - 1);
    }

    Line text{};
    std::size_t used = 0;        // bytes of text before its NUL
    std::size_t last_start = 0;  // where the last clause starts, after its ", "
    std::size_t count = 0;
};

// Held by value, so that one clause can show two dates without the second overwriting the first. A
// temporary lives until the end of the call it is an argument of, long enough for add to copy the
// text.
struct DateText {
    std::array<char, 16> text{};
};
DateText date_text(std::uint32_t expiry_date)
{
    const PackedDate date = packed_date(expiry_date);
    DateText shown;
    std::snprintf(shown.text.data(), shown.text.size(), "%04d-%02d-%02d",
                  first_year + static_cast<int>(date.year()), static_cast<int>(date.month()),
                  static_cast<int>(date.day()));
    return shown;
}

// One place for each key and one for the NUL. The array starts zeroed, so the text is ended
// however many keys are put in.
struct KeysText {
    std::array<char, key_count + 1> text{};
};
KeysText keys_text(std::uint32_t set)
{
    KeysText shown;
    std::size_t held = 0;
    for (const KeyEntry& key : key_table) {
        if ((set & key.mask) != 0) {
            shown.text[held++] = key.key_char;
        }
    }
    return shown;
}

// Tells what the option asked for, not what it altered: a key that was on already is still said to
// be turned on.
void keys_clause(KeyChange change, Clauses& clauses)
{
    const KeysText on = keys_text(change.on);
    const KeysText off = keys_text(change.off);
    if (change.on == 0 && change.off == 0) {
        clauses.add("changed no key");
    } else if (change.off == 0) {
        clauses.add("turned on %s", on.text.data());
    } else if (change.on == 0) {
        clauses.add("turned off %s", off.text.data());
    } else {
        clauses.add("turned on %s, off %s", on.text.data(), off.text.data());
    }
}

// What the option says it did, in its own words.
void own_clauses(const OptionReading& option, const UserRecord& after, bool count_past,
                 Clauses& clauses)
{
    switch (option.letter) {
    case 'A': clauses.add("stored the action Axe"); break;
    case 'C': clauses.add("cleared the expiry"); break;
    // Read back from the record, since a renewal's date is known only once it is worked out and
    // stored.
    case 'D': clauses.add("stored %s", date_text(after.expiry_date).text.data()); break;
    case 'K': keys_clause(option.keys, clauses); break;
    case 'M':
        clauses.add("added %lu minute%s", static_cast<unsigned long>(option.minutes),
                    option.minutes == 1 ? "" : "s");
        // Set by OptionRun::take when the running total was refused; the number shown is the one
        // the record now holds.
        if (count_past) {
            clauses.add("the count wrapped to %ld minutes",
                        static_cast<long>(after.expiry_minutes));
        }
        break;
    case 'N': {
        // The report names the current level by its code's low four bits, so
        // Twit (-2) shows there as Invalid: say both where they differ.
        const auto code = static_cast<std::uint16_t>(option.level);
        // The string_view makes this compare the characters; two plain pointers would compare
        // addresses.
        if (std::string_view(demotion_name(code)) != priv_name(code)) {
            clauses.add("stored %s (code %d, which the report shows as %s)", demotion_name(code),
                        static_cast<int>(option.level), priv_name(code));
        } else {
            clauses.add("stored %s", demotion_name(code));
        }
        break;
    }
    case 'P':
        clauses.add("stored %s", demotion_name(static_cast<std::uint16_t>(option.level)));
        break;
    default: clauses.add("ignored"); break;
    }
}

// A field changed beside what the option's own words name.
void side_clause(Field field, const UserRecord& before, const UserRecord& after, Clauses& clauses)
{
    // Takes one field at a time: a set of several bits would match no case and add nothing.
    switch (field) {
    case level:
        clauses.add("the level went from %s to %s",
                    priv_name(static_cast<std::uint16_t>(before.priv_level)),
                    priv_name(static_cast<std::uint16_t>(after.priv_level)));
        break;
    case demotion:
        clauses.add("the level to demote to went from %s to %s", demotion_name(before.demote_priv),
                    demotion_name(after.demote_priv));
        break;
    case action:
        clauses.add("the action went from %s to %s",
                    expiry_action_names[expiry_action(before.expiry_flags)],
                    expiry_action_names[expiry_action(after.expiry_flags)]);
        break;
    case basis:
        clauses.add("the basis went from %s to %s",
                    expiry_basis_names[expiry_basis(before.expiry_flags)],
                    expiry_basis_names[expiry_basis(after.expiry_flags)]);
        break;
    case date:
        clauses.add("the date went from %s to %s", date_text(before.expiry_date).text.data(),
                    date_text(after.expiry_date).text.data());
        break;
    case minutes:
        clauses.add("the minutes went from %ld to %ld", static_cast<long>(before.expiry_minutes),
                    static_cast<long>(after.expiry_minutes));
        break;
    case keys:
        clauses.add("the keys went from %s to %s", keys_text(before.keys).text.data(),
                    keys_text(after.keys).text.data());
        break;
    }
}

// All the option did: its own words, then every other field it changed.
Line effect_of(const OptionReading& option, const UserRecord& before, const UserRecord& after,
               bool count_past)
{
    Clauses clauses;
    own_clauses(option, after, count_past, clauses);
    // For a D on a record whose basis was None, the changed fields are the basis and, if it
    // differs, the date. Taking away the date leaves the basis, giving "stored ..., and the basis
    // went from None to Date".
    const unsigned untold = fields_changed(before, after) & ~fields_named(option.letter);
    for (const Field field : {level, demotion, action, basis, date, minutes, keys}) {
        if ((untold & field) != 0) {
            side_clause(field, before, after, clauses);
        }
    }
    return clauses.joined();
}

// A renewal that counts past the last date the record holds stores that
// date instead: --strict refuses it. Judged on the record before the
// renewal is stored, as the count is.
Verdict judge_renewal(const UserRecord& record, const OptionReading& option, LocalDate today)
{
    // The first test also guards the dereference: options that are not renewals leave here.
    if (!option.renewal || !renewal_date(record, *option.renewal, today).clamped) {
        return {};
    }
    const std::uint32_t days = *option.renewal;
    return refused("%lu day%s on is past %04d-12-31, the last date the record holds",
                   static_cast<unsigned long>(days), days == 1 ? "" : "s", last_year);
}

}  // namespace

// Stores without looking at the option's verdict, so a refused option takes effect too. Both
// apply_option and OptionRun::take go through here, which keeps their records alike.
void store_option(UserRecord& record, const OptionReading& option, LocalDate today)
{
    switch (option.letter) {
    case 'A': record.expiry_flags = with_action(record.expiry_flags, ExpiryAction::axe); break;
    case 'C':
        // Clears the basis in bits 0-1 and the action in bits 2-3 together and keeps the high
        // four: 0xA6 becomes 0xA0.
        record.expiry_flags = static_cast<std::uint8_t>(record.expiry_flags & 0xF0u);
        record.demote_priv = 0;
        record.expiry_minutes = 0;
        record.expiry_date = with_packed_date(record.expiry_date, PackedDate{});
        break;
    case 'D': {
        // A renewal counts from the stored date only while it is the expiry:
        // worked out before the basis becomes Date.
        const PackedDate date =
            option.renewal ? renewal_date(record, *option.renewal, today).date : option.date;
        record.expiry_flags = with_basis(record.expiry_flags, ExpiryBasis::date);
        record.expiry_date = with_packed_date(record.expiry_date, date);
        break;
    }
    // The off keys are cleared before the on keys are set, so a key in both sets ends up on.
    case 'K': record.keys = (record.keys & ~option.keys.off) | option.keys.on; break;
    case 'M':
        record.expiry_flags = with_basis(record.expiry_flags, ExpiryBasis::minutes);
        // Added as unsigned, because signed overflow is undefined. A stored 2147483647 plus 1
        // wraps to -2147483648. The minutes add to whatever count is stored, even if the basis was
        // not Minutes before.
        record.expiry_minutes = static_cast<std::int32_t>(
            static_cast<std::uint32_t>(record.expiry_minutes) + option.minutes);
        break;
    case 'N': record.priv_level = option.level; break;
    case 'P':
        record.expiry_flags = with_action(record.expiry_flags, ExpiryAction::demote);
        // The same code seen as unsigned: Twit, -2, is stored as 0xFFFE.
        record.demote_priv = static_cast<std::uint16_t>(option.level);
        break;
    default: break;  // no option: "-A", "/A" and "" change nothing
    }
}

void apply_option(UserRecord& record, std::string_view arg, LocalDate today)
{
    store_option(record, read_option(arg), today);
}

// Must see every option once and in order, as the total runs on from one call to the next. A
// refused total is not taken back, so later M options are refused too until a C starts it afresh.
Verdict MinutesTotal::take(const OptionReading& option)
{
    if (option.letter == 'C') {
        total = 0;
    } else if (option.letter == 'M') {
        total += option.minutes;
        if (total > max_minutes) {
            return refused("the minutes would come to %lld, past %lld",
                           static_cast<long long>(total), static_cast<long long>(max_minutes));
        }
    }
    return {};
}

// Gives at most one warning, for the first case that matches. An action or basis with the code for
// Invalid matches none of them.
std::optional<RecordWarning> expiry_warning(const UserRecord& record, LocalDate today)
{
    const unsigned action = expiry_action(record.expiry_flags);
    const unsigned basis = expiry_basis(record.expiry_flags);
    // Names the two acting codes instead of testing for "not None", since the two bits can also
    // hold Invalid.
    const bool acts = action == static_cast<unsigned>(ExpiryAction::demote) ||
                      action == static_cast<unsigned>(ExpiryAction::axe);
    const bool on_date = basis == static_cast<unsigned>(ExpiryBasis::date);
    const bool on_minutes = basis == static_cast<unsigned>(ExpiryBasis::minutes);
    const char* const nothing = "the board does nothing at expiry";
    RecordWarning warning;
    if (acts && basis == static_cast<unsigned>(ExpiryBasis::none)) {
        warning.slip = RecordSlip::no_basis;
        write_line(warning.reason, "the action is %s but the basis None: %s",
                   expiry_action_names[action], nothing);
    } else if (action == static_cast<unsigned>(ExpiryAction::none) && on_date) {
        warning.slip = RecordSlip::no_action;
        write_line(warning.reason, "the basis is Date (%s) but the action None: %s",
                   date_text(record.expiry_date).text.data(), nothing);
    } else if (action == static_cast<unsigned>(ExpiryAction::none) && on_minutes) {
        warning.slip = RecordSlip::no_action;
        write_line(warning.reason, "the basis is Minutes (%ld) but the action None: %s",
                   static_cast<long>(record.expiry_minutes), nothing);
    } else if (acts && on_date && has_passed(packed_date(record.expiry_date), today)) {
        warning.slip = RecordSlip::date_passed;
        write_line(warning.reason, "the date %s has passed: the expiry acts at the next logon",
                   date_text(record.expiry_date).text.data());
    } else {
        return std::nullopt;
    }
    return warning;
}

// Needs the record from just before the option and just after it. With today 2026-12-17, a basis
// of None and 2027-06-01 held, a renewal of 30 days lands in January 2027 and gets the warning.
std::optional<RecordWarning> renewal_warning(const OptionReading& option, const UserRecord& before,
                                             const UserRecord& after)
{
    if (!option.renewal) {
        return std::nullopt;
    }
    const std::optional<std::int32_t> held = record_day(packed_date(before.expiry_date));
    const std::optional<std::int32_t> stored = record_day(packed_date(after.expiry_date));
    // A date with no day number cannot be compared and gives no warning; nor does a renewal that
    // stores the same day.
    if (!held || !stored || *stored >= *held) {
        return std::nullopt;
    }
    const std::uint32_t days = *option.renewal;
    RecordWarning warning;
    warning.slip = RecordSlip::moved_back;
    // The basis is taken from the record before, as storing the renewal has set it to Date in the
    // one after.
    write_line(warning.reason,
               "a renewal of %lu day%s stored %s, before the %s the record held: the basis was "
               "%s, so it counted from today",
               static_cast<unsigned long>(days), days == 1 ? "" : "s",
               date_text(after.expiry_date).text.data(), date_text(before.expiry_date).text.data(),
               expiry_basis_names[expiry_basis(before.expiry_flags)]);
    return warning;
}

OptionOutcome OptionRun::take(std::string_view arg)
{
    const OptionReading option = read_option(arg);
    // A full copy, kept because effect_of needs the old values once the option is stored.
    const UserRecord before = current;
    // Has to come before store_option, which changes the date and the basis a renewal counts from;
    // judged later, the days would be counted twice.
    const Verdict renewal = judge_renewal(current, option, day);
    store_option(current, option, day);
    // Called even when another verdict has refused the option, since the option is stored
    // regardless and the total must keep up.
    const Verdict total = minutes.take(option);
    OptionOutcome outcome;
    if (option.verdict.accepted && total.accepted && renewal.accepted) {
        return outcome;
    }
    outcome.accepted = false;
    // Only one reason is given: the reading's own first, then the minutes, then the renewal.
    outcome.reason = !option.verdict.accepted ? option.verdict.reason
                     : !total.accepted        ? total.reason
                                              : renewal.reason;
    outcome.effect = effect_of(option, before, current, !total.accepted);
    return outcome;
}

}  // namespace xpirset
