// SPDX-License-Identifier: MIT
#include "option_checks.hpp"

#include <algorithm>
#include <cstdio>

#include "calendar.hpp"
#include "codes.hpp"
#include "option_values.hpp"

namespace xpirset {
namespace {

// Builds the refusing half of a verdict: accepted goes false and the reason is filled, cut short
// if it outgrows the buffer. The effect is left for the judge_ functions to add, because main's
// print_warning prints both. Callers whose reason needs values pass "" and format over it.
Verdict refused(const char* reason)
{
    Verdict verdict;
    verdict.accepted = false;
    std::snprintf(verdict.reason.data(), verdict.reason.size(), "%s", reason);
    return verdict;
}

// A byte of an argument as a reason names it: printable ASCII as itself in
// quotes, anything else by its code, so no reason holds a control byte.
void name_byte(char c, std::array<char, 16>& text)
{
    // Where char is signed, a byte such as 0x80 would be negative: it would fail the range test
    // wrongly and print with extra F digits. A space falls outside the quoted range and comes out
    // as "byte 0x20".
    const auto byte = static_cast<unsigned char>(c);
    if (byte > 0x20 && byte < 0x7F) {
        std::snprintf(text.data(), text.size(), "'%c'", c);
    } else {
        std::snprintf(text.data(), text.size(), "byte 0x%02X", static_cast<unsigned>(byte));
    }
}

// Words what the option really did, from the masks it was read into and not from the text typed,
// so the keys come out in key_table's order.
void keys_effect(KeyChange change, Reason& effect)
{
    // Zero-filled with one element to spare, so the characters gathered below end in a null and
    // can be printed with %s.
    std::array<char, key_count + 1> on{};
    std::array<char, key_count + 1> off{};
    std::size_t on_count = 0;
    std::size_t off_count = 0;
    for (const KeyEntry& key : key_table) {
        if ((change.on & key.mask) != 0) {
            on[on_count++] = key.key_char;
        }
        if ((change.off & key.mask) != 0) {
            off[off_count++] = key.key_char;
        }
    }
    if (on_count == 0 && off_count == 0) {
        std::snprintf(effect.data(), effect.size(), "changed no key");
    } else if (off_count == 0) {
        std::snprintf(effect.data(), effect.size(), "turned on %s", on.data());
    } else if (on_count == 0) {
        std::snprintf(effect.data(), effect.size(), "turned off %s", off.data());
    } else {
        std::snprintf(effect.data(), effect.size(), "turned on %s, off %s", on.data(), off.data());
    }
}

Verdict check_keys(std::string_view keys)
{
    if (keys.empty()) {
        return refused("no keys: give keys 1-8 or A-X, each after an optional + or -");
    }
    // Each pass takes one key with at most one sign before it. A key without a sign is well formed
    // anywhere, so "+AB-C" passes.
    for (std::size_t pos = 0; pos < keys.size(); ++pos) {
        const bool signed_key = keys[pos] == '+' || keys[pos] == '-';
        // ++pos runs only after a sign and steps onto the key. The size test has to come before
        // keys[pos] is read again: in "A+" it stops at position 2, past the end.
        if (signed_key && ++pos == keys.size()) {
            return refused("no key after the last sign");
        }
        // True only for a second sign in a row, as in "+-A", since a first sign was stepped over
        // above.
        if (keys[pos] == '+' || keys[pos] == '-') {
            return refused("a sign must be followed by a key");
        }
        if (!key_index(keys[pos])) {
            std::array<char, 16> byte{};
            name_byte(keys[pos], byte);
            Verdict verdict = refused("");
            std::snprintf(verdict.reason.data(), verdict.reason.size(),
                          "%s is no key: the keys are 1-8 and A-X", byte.data());
            return verdict;
        }
    }
    return {};
}

// Judges the form of the count alone; added, the number the option really adds, serves only to
// word the reason for a negative count.
Verdict check_minutes(std::string_view count, std::uint32_t added)
{
    if (!count.empty() && count.front() == '-') {
        Verdict verdict = refused("");
        std::snprintf(verdict.reason.data(), verdict.reason.size(),
                      "a negative count adds %lu minutes; it does not subtract",
                      static_cast<unsigned long>(added));
        return verdict;
    }
    // One leading plus is allowed. digits remembers where the number must start, so that "+" alone
    // is told from "+5".
    std::size_t pos = count.empty() || count.front() != '+' ? 0 : 1;
    const std::size_t digits = pos;
    std::int64_t value = 0;
    for (; pos < count.size() && is_digit(count[pos]); ++pos) {
        // Held at max_minutes + 1, which is enough to know the count is too large; without the cap
        // a long run of digits would overflow value.
        value = std::min(value * 10 + (count[pos] - '0'), max_minutes + 1);
    }
    // Refuses both no digits at all and anything left after them, as in "5x" or "++5".
    if (pos == digits || pos != count.size()) {
        return refused("not a count of minutes: write M and decimal digits");
    }
    if (value > max_minutes) {
        Verdict verdict = refused("");
        std::snprintf(verdict.reason.data(), verdict.reason.size(),
                      "more than %lld minutes; the count wraps past 32 bits",
                      static_cast<long long>(max_minutes));
        return verdict;
    }
    return {};
}

// The runs of digits of a date and what separates them.
struct DateParts {
    // Views into the text given to split_date, so they are good only while that text lives.
    // separators[i] stands between numbers[i] and numbers[i + 1]; count says how many numbers are
    // filled.
    std::array<std::string_view, 3> numbers;
    std::array<char, 2> separators{};
    std::size_t count = 0;
};

// Splits text into at most three runs of digits, each pair separated by
// one byte. False for anything else: text before the first digit or after
// the last, two bytes between numbers, more than three numbers.
bool split_date(std::string_view text, DateParts& parts)
{
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = pos;
        while (end < text.size() && is_digit(text[end])) {
            ++end;
        }
        if (end == pos || parts.count == parts.numbers.size()) {
            return false;
        }
        parts.numbers[parts.count++] = text.substr(pos, end - pos);
        if (end == text.size()) {
            return true;
        }
        // Text goes on after a third number, as in "1/2/2030x". Leaving here also keeps the next
        // line from writing a third separator into an array of two.
        if (parts.count == parts.numbers.size()) {
            return false;
        }
        parts.separators[parts.count - 1] = text[end];
        pos = end + 1;
    }
    // Reached by empty text and by text ending in a separator, such as "1/2/". On any false, parts
    // may be half filled.
    return false;
}

// A date as written: calendar year, month and day.
struct WrittenDate {
    std::int32_t year;
    std::int32_t month;
    std::int32_t day;
};

Verdict check_calendar_date(WrittenDate date)
{
    // Already a refusal, so each failing branch just words the reason, and a good date must return
    // a fresh Verdict instead.
    Verdict verdict = refused("");
    Reason& reason = verdict.reason;
    const auto [year, month, day] = date;
    // Comes first so that days_in below is asked about months 1 to 12 only.
    if (month < 1 || month > 12) {
        std::snprintf(reason.data(), reason.size(), "there is no month %d",
                      static_cast<int>(month));
        return verdict;
    }
    if (year < first_year || year > last_year) {
        std::snprintf(reason.data(), reason.size(),
                      "the year %d is outside the years the record holds, %d to %d",
                      static_cast<int>(year), first_year, last_year);
        return verdict;
    }
    // Must come before the general day check, which would let the 29th through in a leap year. In
    // other years that check refuses it.
    if (month == 2 && day == 29 && days_in({year, month}) == 29) {
        return refused("the record stops February at the 28th");
    }
    if (day < 1 || day > days_in({year, month})) {
        std::snprintf(reason.data(), reason.size(), "month %d of %d has no day %d",
                      static_cast<int>(month), static_cast<int>(year), static_cast<int>(day));
        return verdict;
    }
    return {};
}

Verdict check_date(std::string_view date, PackedDate stored)
{
    constexpr const char* forms = "not a date in the form m/d/y, yyyy-mm-dd or yyyy/mm/dd";
    DateParts parts;
    if (!split_date(date, parts)) {
        return refused(forms);
    }
    const auto& [first, second, third] = parts.numbers;
    const bool short_parts = second.size() <= 2 && (parts.count < 3 || third.size() <= 2);
    WrittenDate written{};
    // Four leading digits choose the year-first form; any other length is read as m/d/y. Both
    // branches limit the length of every number before parse_decimal sees it.
    if (first.size() == 4) {
        // The separators must match, so "2030-01-02" passes and "2030-01/02" does not.
        if (parts.count != 3 || !short_parts || parts.separators[0] != parts.separators[1] ||
            (parts.separators[0] != '-' && parts.separators[0] != '/')) {
            return refused(forms);
        }
        written = {parse_decimal(first), parse_decimal(second), parse_decimal(third)};
    } else {
        if (first.size() > 2 || parts.count < 2 || second.size() > 2 || third.size() > 4 ||
            parts.separators[0] != '/' || (parts.count == 3 && parts.separators[1] != '/')) {
            return refused(forms);
        }
        if (parts.count == 2) {
            return refused("no year: a date without one is stored in 2028");
        }
        // Refuses "099" and "0999", while a two-digit "05" goes on to calendar_year.
        if (third.size() >= 3 && third.front() == '0') {
            return refused("write the year in four digits without leading zeros");
        }
        written = {calendar_year(parse_decimal(third)), parse_decimal(first),
                   parse_decimal(second)};
    }
    if (Verdict verdict = check_calendar_date(written); !verdict.accepted) {
        return verdict;
    }
    // Whatever the checks above let through must be the very date stored.
    if (first_year + static_cast<std::int32_t>(stored.year()) != written.year ||
        static_cast<std::int32_t>(stored.month()) != written.month ||
        static_cast<std::int32_t>(stored.day()) != written.day) {
        return refused("this form is stored as another date");
    }
    return {};
}

}  // namespace

// Expects the letter in upper case and either A or C: anything but 'A' is described as a clear.
Verdict judge_letter_alone(char letter, std::string_view operand)
{
    if (operand.empty()) {
        return {};
    }
    Verdict verdict = refused("");
    std::snprintf(verdict.reason.data(), verdict.reason.size(), "%c takes nothing after its letter",
                  letter);
    std::snprintf(verdict.effect.data(), verdict.effect.size(), "%s",
                  letter == 'A' ? "stored the action Axe" : "cleared the expiry");
    return verdict;
}

Verdict judge_no_option(std::string_view arg)
{
    Verdict verdict = refused(arg.empty() ? "an empty argument is no option"
                                          : "unknown option letter: the options are A C D K M N P");
    std::snprintf(verdict.effect.data(), verdict.effect.size(), "ignored");
    return verdict;
}

// change is what the option does to the keys even when its form is bad; it is worded only for a
// refusal, as an accepted option needs no effect text.
Verdict judge_keys(std::string_view operand, KeyChange change)
{
    Verdict verdict = check_keys(operand);
    if (!verdict.accepted) {
        keys_effect(change, verdict.effect);
    }
    return verdict;
}

Verdict judge_minutes(std::string_view operand, std::uint32_t added)
{
    Verdict verdict = check_minutes(operand, added);
    if (!verdict.accepted) {
        std::snprintf(verdict.effect.data(), verdict.effect.size(), "added %lu minute%s",
                      static_cast<unsigned long>(added), added == 1 ? "" : "s");
    }
    return verdict;
}

Verdict judge_date(std::string_view operand, PackedDate stored)
{
    Verdict verdict = check_date(operand, stored);
    if (!verdict.accepted) {
        std::snprintf(verdict.effect.data(), verdict.effect.size(), "stored %04d-%02d-%02d",
                      first_year + static_cast<int>(stored.year()),
                      static_cast<int>(stored.month()), static_cast<int>(stored.day()));
    }
    return verdict;
}

Verdict judge_level(std::string_view operand, std::int16_t stored)
{
    Verdict verdict;
    // Tested first because front() on an empty operand is undefined.
    if (operand.empty()) {
        verdict = refused("no level letter");
    } else if (!level_of_letter(operand.front())) {
        std::array<char, 16> byte{};
        name_byte(operand.front(), byte);
        verdict = refused("");
        std::snprintf(verdict.reason.data(), verdict.reason.size(),
                      "level letter %s names no level", byte.data());
    } else if (operand.size() > 1) {
        // The first letter is a good one here, but more follows it, as in "NX".
        verdict = refused("give the level as one letter");
    } else {
        return verdict;
    }
    // Only the stored code counts, named as the demote-to line names it.
    std::snprintf(verdict.effect.data(), verdict.effect.size(), "stored %s",
                  demotion_name(static_cast<std::uint16_t>(stored)));
    return verdict;
}

// Keeps a running sum over the options, so two counts that fit singly can be refused together.
// total is not wrapped back, so once past max_minutes every later add is refused too, even of 0.
Verdict MinutesTotal::add(std::uint32_t added)
{
    total += added;
    if (total <= max_minutes) {
        return {};
    }
    Verdict verdict = refused("");
    std::snprintf(verdict.reason.data(), verdict.reason.size(),
                  "the minutes would come to %lld, past %lld", static_cast<long long>(total),
                  static_cast<long long>(max_minutes));
    // Works out what a signed 32-bit count would hold by keeping the low 32 bits: 2147483648
    // becomes -2147483648, and 4294967301 becomes 5.
    const auto wrapped = static_cast<std::int32_t>(static_cast<std::uint32_t>(total & 0xFFFFFFFF));
    std::snprintf(verdict.effect.data(), verdict.effect.size(), "the count wrapped to %ld minutes",
                  static_cast<long>(wrapped));
    return verdict;
}

}  // namespace xpirset
