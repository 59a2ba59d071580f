// SPDX-License-Identifier: MIT
#include "cli/command_line.hpp"

namespace xpirset {

bool is_known_flag(std::string_view arg)
{
    return arg == "--help" || arg == "-h" || arg == "--version" || arg == "--strict" ||
           arg == "--dry-run" || arg == "-n" || arg == "--json" || arg == "--quiet" || arg == "-q";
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
        const std::string_view arg = word;
        Flags& read = line.flags;
        if (!is_flag_word(arg)) {
            continue;
        }
        read.help = read.help || arg == "--help" || arg == "-h";
        read.version = read.version || arg == "--version";
        read.strict = read.strict || arg == "--strict";
        read.dry_run = read.dry_run || arg == "--dry-run" || arg == "-n";
        read.json = read.json || arg == "--json";
        read.quiet = read.quiet || arg == "--quiet" || arg == "-q";
        read.unknown = read.unknown || !is_known_flag(arg);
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
