// SPDX-License-Identifier: MIT
#include "cli/command_line.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace xpirset {
namespace {

// The command line as main gets it, from strings the test owns.
struct Argv {
    explicit Argv(std::vector<std::string> words) : strings(std::move(words))
    {
        strings.insert(strings.begin(), "xpirset");
        for (std::string& s : strings) {
            pointers.push_back(s.data());
        }
        pointers.push_back(nullptr);
    }
    [[nodiscard]] int argc() const { return static_cast<int>(strings.size()); }

    std::vector<std::string> strings;
    std::vector<char*> pointers;
};

struct FlagsCase {
    std::vector<std::string> args;
    std::string flags;  // the flags read: h(elp) v(ersion) s(trict) n (dry run) j(son) ?(unknown)
    std::optional<std::string> path;
    std::vector<std::string> options;
};

std::string letters_of(const Flags& flags)
{
    std::string letters;
    letters += flags.help ? "h" : "";
    letters += flags.version ? "v" : "";
    letters += flags.strict ? "s" : "";
    letters += flags.dry_run ? "n" : "";
    letters += flags.json ? "j" : "";
    letters += flags.quiet ? "q" : "";
    letters += flags.unknown ? "?" : "";
    return letters;
}

TEST(CommandLine, FlagsAnywhereUntilTwoDashes)
{
    const FlagsCase cases[] = {
        {{"f.bbs"}, "", "f.bbs", {}},
        {{"f.bbs", "A", "D1/2/2027"}, "", "f.bbs", {"A", "D1/2/2027"}},
        {{"--json", "f.bbs"}, "j", "f.bbs", {}},
        {{"--strict", "-n", "--dry-run", "--json", "-q", "f.bbs", "M5"}, "snjq", "f.bbs", {"M5"}},
        {{"--quiet", "f.bbs"}, "q", "f.bbs", {}},
        {{"-h"}, "h", std::nullopt, {}},
        {{"--help", "--jsn"}, "h?", std::nullopt, {}},
        {{"--version", "f.bbs"}, "v", "f.bbs", {}},
        {{"--jsn", "f.bbs"}, "?", "f.bbs", {}},
        {{"--json"}, "j", std::nullopt, {}},
        {{"--"}, "", std::nullopt, {}},
        {{"--json", "--"}, "j", std::nullopt, {}},
        // After the file name, flags are flags: these words used to be
        // options that named nothing, so no stored byte changes.
        {{"f.bbs", "--dry-run", "PT"}, "n", "f.bbs", {"PT"}},
        {{"f.bbs", "PT", "--json", "-n", "A"}, "nj", "f.bbs", {"PT", "A"}},
        {{"f.bbs", "--help"}, "h", "f.bbs", {}},
        {{"f.bbs", "-h", "--version"}, "hv", "f.bbs", {}},
        {{"f.bbs", "--strict", "NS"}, "s", "f.bbs", {"NS"}},
        // Every other word that begins with '-' is an unknown flag, before
        // the file name or after it.
        {{"f.bbs", "-A"}, "?", "f.bbs", {}},
        {{"-v", "f.bbs"}, "?", "f.bbs", {}},
        {{"-x", "A"}, "?", "A", {}},
        {{"-nj", "f.bbs"}, "?", "f.bbs", {}},
        {{"---", "f.bbs"}, "?", "f.bbs", {}},
        {{"--JSON", "f.bbs"}, "?", "f.bbs", {}},
        // "-" alone is no flag: a file name, or an option naming nothing.
        {{"-", "A"}, "", "-", {"A"}},
        {{"f.bbs", "-", "A"}, "", "f.bbs", {"-", "A"}},
        // "--" ends the flags: the file name follows it, or the options after
        // it are taken as typed. Only the first "--" counts.
        {{"--", "-v.bbs"}, "", "-v.bbs", {}},
        {{"--", "--json"}, "", "--json", {}},
        {{"--json", "--", "--", "A"}, "j", "--", {"A"}},
        {{"--strict", "--", "-v.bbs", "--json", "-A"}, "s", "-v.bbs", {"--json", "-A"}},
        {{"f.bbs", "--", "-A"}, "", "f.bbs", {"-A"}},
        {{"f.bbs", "-n", "A", "--", "--json", "--", "C"}, "n", "f.bbs", {"A", "--json", "--", "C"}},
        {{"f.bbs", "A", "--"}, "", "f.bbs", {"A"}},
        {{"./--json"}, "", "./--json", {}},
        {{"", "A"}, "", "", {"A"}},
    };
    for (const FlagsCase& c : cases) {
        Argv argv(c.args);
        const CommandLine line = split_command_line(argv.argc(), argv.pointers.data());
        std::string shown;
        for (const std::string& arg : c.args) {
            shown += " [" + arg + "]";
        }
        EXPECT_EQ(letters_of(line.flags), c.flags) << shown;
        if (c.path) {
            ASSERT_NE(line.path_index, 0) << shown;
            EXPECT_EQ(argv.pointers[static_cast<std::size_t>(line.path_index)], *c.path) << shown;
        } else {
            EXPECT_EQ(line.path_index, 0) << shown;
        }
        std::vector<std::string> options;
        for (const char* option : line.options) {
            options.emplace_back(option);
        }
        EXPECT_EQ(options, c.options) << shown;
        EXPECT_EQ(line.options.empty(), c.options.empty()) << shown;
        // The flags are read from the words before the first "--" only.
        std::size_t zone = 0;
        while (zone < c.args.size() && c.args[zone] != "--") {
            ++zone;
        }
        EXPECT_EQ(line.flag_zone.size(), zone) << shown;
    }
}

}  // namespace
}  // namespace xpirset
