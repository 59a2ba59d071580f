// SPDX-License-Identifier: MIT
// Random lines of options, drawn from the ways options are written right and
// wrong, taken on a record one after another as a run takes them. Whatever
// the line, every field it changed is named in the warning of an option that
// --strict refuses, or is one that an accepted option may change; and what
// the line leaves in the record is told in the words of its kind. The first
// lines are those that the end-to-end group "warnings" runs through the tool,
// which checks there what the tool prints of these judgements with --quiet,
// --dry-run and --strict.
#include "options/edit.hpp"

#include <gtest/gtest.h>

#include <array>
#include <bitset>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "record/codes.hpp"
#include "support/option_reach.hpp"
#include "support/record_bytes.hpp"
#include "support/sample_record.hpp"

namespace xpirset {
namespace {

// The shell's $RANDOM as bash 5.1 and later draw it, so that the lines here
// begin with those that the end-to-end group draws after RANDOM=24: Park and
// Miller's minimal standard generator, its two halves folded into 15 bits,
// and never the same value twice in a row.
class ShellRandom {
  public:
    explicit ShellRandom(std::uint32_t seed) : state(seed) {}
    unsigned next()
    {
        unsigned value = 0;
        do {
            value = draw();
        } while (value == last);
        last = value;
        return value;
    }

  private:
    unsigned draw()
    {
        const std::uint64_t from = state == 0 ? 123459876u : state;
        state = static_cast<std::uint32_t>(from * 16807u % 0x7FFFFFFFu);
        return ((state >> 16) ^ (state & 0xFFFFu)) & 0x7FFFu;
    }

    std::uint32_t state;
    unsigned last = 0;
};

// The words the lines are drawn from, in the end-to-end group's order.
constexpr std::array<std::string_view, 45> words = {
    "A",           "a",           "C",           "Axe",         "carol.bbs",
    "ned.bbs",     "mary.bbs",    "NS",          "N",           "Ne",
    "Ntwit",       "Pt",          "PX",          "P",           "Psysop",
    "D12/31/2027", "D2027-12-31", "D6/30/95",    "D12/31/0027", "D12/31/027",
    "D+30x",       "D+99999",     "D2027-2-30",  "D2/29/2028",  "D12/31",
    "D",           "M60",         "m+30",        "M-1",         "M5x",
    "M4294967297", "M2147483648", "M2147483647", "M1",          "K+x-2",
    "Kabc",        "KZ",          "K+",          "K",           "",
    "X",           "-",           "/A",          "M 45",        "D 5/10/95"};

// One to five words.
std::vector<std::string> draw_line(ShellRandom& random)
{
    std::vector<std::string> line;
    for (unsigned k = random.next() % 5 + 1; k > 0; --k) {
        line.emplace_back(words[random.next() % words.size()]);
    }
    return line;
}

// The record line n starts from, as the end-to-end group makes it: the
// sample, or every byte value in turn; every third one axed, so that P's
// change of the action shows.
UserRecord start_of_line(unsigned n)
{
    RecordImage image = test::sample_image;
    if (n % 2 != 0) {
        for (std::size_t i = 0; i < image.size(); ++i) {
            image[i] = static_cast<std::uint8_t>((i * 37 + 11) % 256);
        }
    }
    if (n % 3 == 0) {
        image[190] = static_cast<std::uint8_t>((image[190] & 0xF3) | 0x08);
    }
    return test::decoded(image);
}

// The fields of the record that the options change, as the JSON report
// gives them.
enum Field : std::size_t { level, keys, action, basis, demotion, date, minutes, field_count };
constexpr std::array<const char*, field_count> field_names = {"level",    "keys", "action", "basis",
                                                              "demotion", "date", "minutes"};
using Fields = std::bitset<field_count>;

Fields fields_changed(const UserRecord& before, const UserRecord& after)
{
    Fields changed;
    changed[level] = before.priv_level != after.priv_level;
    changed[keys] = before.keys != after.keys;
    changed[action] = expiry_action(before.expiry_flags) != expiry_action(after.expiry_flags);
    changed[basis] = expiry_basis(before.expiry_flags) != expiry_basis(after.expiry_flags);
    changed[demotion] = before.demote_priv != after.demote_priv;
    changed[date] = packed_date(before.expiry_date).bits != packed_date(after.expiry_date).bits;
    changed[minutes] = before.expiry_minutes != after.expiry_minutes;
    return changed;
}

bool has(std::string_view text, std::string_view part)
{
    return text.find(part) != std::string_view::npos;
}

// "stored " and a year of four digits and its dash: a date stored.
bool stores_a_date(std::string_view effect)
{
    for (std::size_t at = effect.find("stored "); at != std::string_view::npos;
         at = effect.find("stored ", at + 1)) {
        const std::string_view rest = effect.substr(at + 7);
        if (rest.size() >= 5 && rest[4] == '-' &&
            rest.substr(0, 4).find_first_not_of("0123456789") == std::string_view::npos) {
            return true;
        }
    }
    return false;
}

// The fields that a warning's words name, read from the words alone: what the
// option says it did, and what else it changed.
Fields fields_named(std::string_view arg, std::string_view effect)
{
    Fields named;
    if (has(effect, "cleared the expiry")) {
        named.set(action).set(basis).set(date).set(minutes).set(demotion);
    }
    named[action] =
        named[action] || has(effect, "stored the action ") || has(effect, "the action went from ");
    named[basis] = named[basis] || has(effect, "the basis went from ");
    named[date] = named[date] || stores_a_date(effect) || has(effect, "the date went from ");
    named[minutes] =
        named[minutes] ||
        (has(effect, "added ") && has(effect.substr(effect.find("added ")), " minute")) ||
        has(effect, "the minutes went from ");
    named[keys] = has(effect, "turned on ") || has(effect, "turned off ") ||
                  has(effect, "changed no key") || has(effect, "the keys went from ");
    const char letter = arg.empty() ? '\0' : ascii_upper(arg.front());
    const bool stored = effect.starts_with("stored ");
    named[level] = (letter == 'N' && stored) || has(effect, "the level went from ");
    named[demotion] = named[demotion] || (letter == 'P' && stored) ||
                      has(effect, "the level to demote to went from ");
    return named;
}

// The fields whose bytes the option may change, by the record's layout.
Fields fields_reachable(std::string_view arg)
{
    test::ChangeMask mask{};
    test::allow_option(mask, arg);
    const auto any = [&](test::reach::Field field) {
        for (std::size_t i = 0; i < field.width; ++i) {
            if (mask[field.offset + i] != 0) {
                return true;
            }
        }
        return false;
    };
    Fields reachable;
    reachable[level] = any(test::reach::priv_level);
    reachable[keys] = any(test::reach::keys);
    reachable[action] = (mask[test::reach::flags_offset] & test::reach::action_bits) != 0;
    reachable[basis] = (mask[test::reach::flags_offset] & test::reach::basis_bits) != 0;
    reachable[demotion] = any(test::reach::demote_priv);
    reachable[date] = any(test::reach::packed_date);
    reachable[minutes] = any(test::reach::expiry_minutes);
    return reachable;
}

// The words of each kind of warning about the record, as scripts tell them
// apart.
bool in_words_of_its_kind(const RecordWarning& warning)
{
    const std::string_view reason = text_of(warning.reason);
    switch (warning.slip) {
    case RecordSlip::cleared:
        return reason.empty() && !warning.clear.empty() && !warning.undone.empty();
    case RecordSlip::no_basis: return has(reason, "but the basis None: ");
    case RecordSlip::no_action: return has(reason, "but the action None: ");
    case RecordSlip::date_passed:
        return reason.ends_with(" has passed: the expiry acts at the next logon");
    case RecordSlip::moved_back:
        return reason.starts_with("a renewal of ") && has(reason, " the record held: ");
    }
    return false;
}

std::string shown(const std::vector<std::string>& line)
{
    std::string text = "[";
    for (const std::string& arg : line) {
        text += (text.size() > 1 ? " " : "") + arg;
    }
    return text + "]";
}

TEST(RandomLines, DrawnAsTheShellDrawsThem)
{
    // What bash 5.2 gives for $RANDOM five times after RANDOM=24.
    ShellRandom random(24);
    for (const unsigned expected : {10158u, 4750u, 9554u, 8962u, 20629u}) {
        EXPECT_EQ(random.next(), expected);
    }
}

TEST(RandomLines, EveryChangeIsToldOrAnAcceptedOptionsToMake)
{
    // The end-to-end group's 120 lines first, then more of the same, on a
    // day before the dates the words give and on one after most of them.
    constexpr unsigned lines = 2000;
    for (const LocalDate today : {LocalDate{2026, 12, 17}, LocalDate{2028, 3, 1}}) {
        ShellRandom random(24);
        std::array<unsigned, 4> lines_of_kind{};
        unsigned refusing_lines = 0, by_warning = 0, by_accepted = 0;
        for (unsigned n = 0; n < lines; ++n) {
            const std::vector<std::string> line = draw_line(random);
            SCOPED_TRACE("line " + std::to_string(n) + " " + shown(line) + " on " +
                         std::to_string(today.year));
            const UserRecord before = start_of_line(n);
            OptionRun run(before, today);
            Fields told, reachable;
            bool refused = false;
            for (const std::string& arg : line) {
                const OptionOutcome outcome = run.take(arg);
                // A refusal says why and what the option did all the same.
                EXPECT_EQ(text_of(outcome.reason).empty(), outcome.accepted) << arg;
                EXPECT_EQ(text_of(outcome.effect).empty(), outcome.accepted) << arg;
                if (outcome.accepted) {
                    reachable |= fields_reachable(arg);
                } else {
                    refused = true;
                    told |= fields_named(arg, text_of(outcome.effect));
                }
            }
            const Fields changed = fields_changed(before, run.record());
            for (std::size_t field = 0; field < field_count; ++field) {
                if (!changed[field]) {
                    continue;
                }
                if (told[field]) {
                    ++by_warning;
                } else if (reachable[field]) {
                    ++by_accepted;
                } else {
                    ADD_FAILURE() << field_names[field] << " changed, and no warning names it";
                }
            }
            std::array<bool, 5> kinds{};
            run.finish(line, [&](const RecordWarning& warning) {
                EXPECT_TRUE(in_words_of_its_kind(warning))
                    << static_cast<int>(warning.slip) << ": " << text_of(warning.reason);
                kinds.at(static_cast<std::size_t>(warning.slip)) = true;
                refused = refused || warning.refused();
            });
            // A renewal that moves the date back is judged in its own
            // table: the draw's only renewal, D+99999, stores the last day
            // the record holds, which no date stored is after.
            for (std::size_t kind = 0; kind < lines_of_kind.size(); ++kind) {
                lines_of_kind[kind] += kinds[kind] ? 1 : 0;
            }
            refusing_lines += refused ? 1 : 0;
        }
        // The draw reaches every kind of line: else the checks above would
        // pass on lines that never try them.
        for (std::size_t kind = 0; kind < lines_of_kind.size(); ++kind) {
            EXPECT_GT(lines_of_kind[kind], 0u) << "no line leaves a warning of kind " << kind;
        }
        EXPECT_GT(refusing_lines, 0u);
        EXPECT_LT(refusing_lines, lines);
        EXPECT_GT(by_warning, 0u);
        EXPECT_GT(by_accepted, 0u);
    }
}

}  // namespace
}  // namespace xpirset
