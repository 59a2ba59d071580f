// SPDX-License-Identifier: MIT
#include "cli/command_line.hpp"

#include <array>

namespace xpirset {
namespace {

// Each flag's word, and what it sets.
struct KnownFlag {
    std::string_view word;
    bool Flags::*sets;
};

constexpr std::array<KnownFlag, 9> known_flags = {{
    {"--help", &Flags::help},
    {"-h", &Flags::help},
    {"--version", &Flags::version},
    {"--strict", &Flags::strict},
    {"--dry-run", &Flags::dry_run},
    {"-n", &Flags::dry_run},
    {"--json", &Flags::json},
    {"--quiet", &Flags::quiet},
    {"-q", &Flags::quiet},
}};

const KnownFlag* find_flag(std::string_view arg)
{
    for (const KnownFlag& flag : known_flags) {
        if (flag.word == arg) {
            return &flag;
        }
    }
    return nullptr;
}

}  // namespace

bool is_known_flag(std::string_view arg)
{
    return find_flag(arg) != nullptr;
}

// Flags are taken wherever they stand, as getopt_long takes them, until the
// first "--". The first other argument is the file name; the rest are
// options, and after the "--" every argument is one, whatever it looks like.
CommandLine split_command_line(int argc, char* const* argv)
{
    const auto count = static_cast<std::size_t>(argc > 1 ? argc - 1 : 0);
    const std::span<char* const> args(argc > 1 ? argv + 1 : argv, count);
    std::size_t dashes = 0;
    while (dashes < count && std::string_view(args[dashes]) != "--") {
        ++dashes;
    }
    CommandLine line;
    line.flag_zone = args.first(dashes);
    for (const char* word : line.flag_zone) {
        if (!is_flag_word(word)) {
            continue;
        }
        const KnownFlag* flag = find_flag(word);
        line.flags.*(flag != nullptr ? flag->sets : &Flags::unknown) = true;
    }
    std::size_t path = 0;
    while (path < dashes && is_flag_word(args[path])) {
        ++path;
    }
    if (path < dashes) {
        // The file name before the "--": options follow it, mixed with flags
        // up to the "--" and alone after it.
        const std::span<char* const> literal =
            dashes < count ? args.subspan(dashes + 1) : std::span<char* const>();
        line.path_index = static_cast<int>(path) + 1;
        line.options = {.mixed = args.subspan(path + 1, dashes - path - 1), .literal = literal};
    } else if (dashes + 1 < count) {
        // The "--" before the file name: everything after it is taken as typed.
        line.path_index = static_cast<int>(dashes) + 2;
        line.options = {.mixed = {}, .literal = args.subspan(dashes + 2)};
    }
    return line;
}

}  // namespace xpirset
