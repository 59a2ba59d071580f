// SPDX-License-Identifier: MIT
#include "options/judgement.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "support/record_bytes.hpp"

namespace xpirset {
namespace {

using test::decoded;
using test::encoded;

constexpr LocalDate a_day{2026, 12, 17};

// What a run says, one string per finding, in the order said.
using Said = std::vector<std::string>;

std::string option_said(std::string_view arg, const OptionOutcome& outcome)
{
    return "[" + std::string(arg) + "] " + outcome.reason.data() + " / " + outcome.effect.data();
}

std::string record_said(const RecordWarning& warning)
{
    if (warning.slip == RecordSlip::cleared) {
        return std::string(warning.clear) + " cleared " + std::string(warning.undone);
    }
    return std::string(warning.reason.data()) + (warning.refused() ? " (refused)" : "");
}

// The line taken option by option, every outcome said as it comes: what the
// judgement must tell, word for word.
struct Walk {
    UserRecord record;
    int refused = 0;
    Said options;
    Said line;
};

Walk walk(const UserRecord& stored, const std::vector<std::string>& args, LocalDate today)
{
    Walk w;
    OptionRun run(stored, today);
    for (const std::string& arg : args) {
        if (const OptionOutcome outcome = run.take(arg); !outcome.accepted) {
            ++w.refused;
            w.options.push_back(option_said(arg, outcome));
        }
    }
    run.finish(args, [&](const RecordWarning& warning) {
        w.refused += warning.refused() ? 1 : 0;
        w.line.push_back(record_said(warning));
    });
    w.record = run.record();
    return w;
}

Said options_told(const LineJudgement& judged, const std::vector<std::string>& args)
{
    Said said;
    judged.tell_options(args, [&](std::string_view arg, const OptionOutcome& outcome) {
        EXPECT_FALSE(outcome.accepted) << arg;
        said.push_back(option_said(arg, outcome));
    });
    return said;
}

Said line_told(const LineJudgement& judged, const std::vector<std::string>& args)
{
    Said said;
    judged.tell_record(args, [&](const RecordWarning& w) { said.push_back(record_said(w)); });
    return said;
}

std::string shown(const std::vector<std::string>& args)
{
    std::string text;
    for (const std::string& arg : args) {
        text += " [" + arg + "]";
    }
    return text;
}

// Judged once, the line tells what taking its options one by one says, in
// order, and leaves the record they leave: for short lines, and for long
// lines with many refused options.
TEST(LineJudgement, TellsWhatEachOptionAndTheLineDid)
{
    const std::vector<std::string> words = {
        "A",        "a",           "C",           "Axe",      "carol.bbs", "NS",
        "Ne",       "PL",          "PX",          "Psysop",   "M60",       "M-1",
        "M5x",      "M4294967297", "M2147483647", "M1",       "K+x-2",     "Kabc",
        "KZ",       "K+",          "D12/31/2027", "D6/30/95", "D+30",      "D+99999",
        "D+100000", "D2/29/2028",  "D2107-12-01", "X",        "",          "-A"};
    std::mt19937 rng(42);
    const UserRecord records[] = {decoded(test::random_image(rng)), UserRecord{}};
    for (int n = 0; n < 400; ++n) {
        std::vector<std::string> args;
        // One list in four is long, with many refusals.
        const std::size_t length = n % 4 == 0 ? 20 + rng() % 40 : 1 + rng() % 6;
        for (std::size_t k = 0; k < length; ++k) {
            args.push_back(words[rng() % words.size()]);
        }
        for (const UserRecord& stored : records) {
            const Walk expected = walk(stored, args, a_day);
            const LineJudgement judged(stored, args, a_day);
            EXPECT_EQ(encoded(judged.record()), encoded(expected.record)) << shown(args);
            EXPECT_EQ(judged.refused(), expected.refused) << shown(args);
            EXPECT_EQ(options_told(judged, args), expected.options) << shown(args);
            EXPECT_EQ(line_told(judged, args), expected.line) << shown(args);
            EXPECT_FALSE(judged.date_unjudged()) << shown(args);
        }
    }
}

// The record with a date to act on, and the judgement of a line on it.
UserRecord acting_on(PackedDate date)
{
    UserRecord record;
    record.expiry_flags = with_action(with_basis(0, ExpiryBasis::date), ExpiryAction::axe);
    record.expiry_date = date.bits;
    return record;
}

// Without today, a line that leaves a date to act on leaves its date
// warning to be judged once the clock is asked, and only then; a line that
// renews has today, and judges it at once.
TEST(LineJudgement, AsksForTodayOnlyForADateToActOn)
{
    const std::string passed = "the date 2020-01-01 has passed: the expiry acts at the next logon";
    struct Case {
        std::vector<std::string> args;
        bool unjudged;       // judged without today, the date waits for it
        std::string warned;  // said once today is given: "" for nothing
    };
    const Case cases[] = {
        {{"D1/1/2020"}, true, passed},
        {{"D1/1/2030"}, true, ""},
        {{"A"}, true, passed},
        {{"K+1"}, false, ""},  // leaves the expiry alone
        {{"M5"}, false, ""},   // acts on minutes
        {{"C", "D1/1/2020"}, false, "the basis is Date (2020-01-01) but the action None"},
    };
    const UserRecord stored = acting_on(PackedDate::of(1, 1, 2020 - 1980));
    for (const Case& c : cases) {
        LineJudgement judged(stored, c.args, std::nullopt);
        EXPECT_EQ(judged.date_unjudged(), c.unjudged) << shown(c.args);
        judged.judge_date(std::nullopt);  // a clock that gives no date
        EXPECT_EQ(judged.date_unjudged(), c.unjudged) << shown(c.args);
        judged.judge_date(a_day);
        const Said said = line_told(judged, c.args);
        const std::string first = said.empty() ? "" : said.front();
        EXPECT_EQ(first.substr(0, c.warned.size()), c.warned) << shown(c.args);
        EXPECT_EQ(said.empty(), c.warned.empty()) << shown(c.args);
        EXPECT_EQ(line_told(LineJudgement(stored, c.args, a_day), c.args), said) << shown(c.args);
    }
    // A renewal brings today with it: the date is judged by it at once.
    const LineJudgement renewed(acting_on(PackedDate::of(1, 1, 2020 - 1980)),
                                std::vector<std::string>{"D+0"}, LocalDate{2027, 1, 1});
    EXPECT_FALSE(renewed.date_unjudged());
    EXPECT_EQ(line_told(renewed, {"D+0"}), (Said{}));
}

// The record unread: the options refused by their form alone, then each C
// that cleared what the line set.
TEST(LineJudgement, FormRefusalsNeedNoRecord)
{
    const std::vector<std::string> args = {"A", "PX", "M60", "C", "Ntwit", "D+30", "carol.bbs"};
    Said said;
    tell_form_refusals(
        args,
        [&](std::string_view arg, const OptionOutcome& o) { said.push_back(option_said(arg, o)); },
        [&](const RecordWarning& w) { said.push_back(record_said(w)); });
    const Said expected = {
        "[PX] level letter 'X' names no level / ",
        "[Ntwit] give the level as one letter / ",
        "[carol.bbs] C takes nothing after its letter / ",
        "C cleared A",
        "C cleared PX",
        "C cleared M60",
        "carol.bbs cleared D+30",
    };
    EXPECT_EQ(said, expected);
    EXPECT_TRUE(any_form_refused(args));
    EXPECT_TRUE(any_renewal(args));
    EXPECT_FALSE(any_form_refused(std::vector<std::string>{"A", "D+30", "M60"}));
    EXPECT_FALSE(any_renewal(std::vector<std::string>{"D+30x", "M60"}));
}

}  // namespace
}  // namespace xpirset
