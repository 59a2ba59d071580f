// SPDX-License-Identifier: MIT
// The command line: flags wherever they stand until "--", the file name, and
// the options after it.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "options/reading.hpp"

namespace xpirset {

// The flags given anywhere before a "--".
struct Flags {
    bool help = false;
    bool version = false;
    bool strict = false;
    bool dry_run = false;
    bool json = false;
    bool quiet = false;
    bool unknown = false;  // some argument that begins with '-' is no flag the tool knows
};

[[nodiscard]] bool is_known_flag(std::string_view arg);

// The options of a command line, in the order given: the arguments after the
// file name that are no flag's word, then every argument after a "--" that
// follows the file name.
struct Options {
    std::span<char* const> mixed;    // flags and options, up to the "--"
    std::span<char* const> literal;  // options only, after the "--"

    class Iterator {
      public:
        Iterator(const Options* of, std::size_t at) : options(of), pos(at) { skip_flags(); }
        const char* operator*() const { return options->at(pos); }
        Iterator& operator++()
        {
            ++pos;
            skip_flags();
            return *this;
        }
        bool operator==(const Iterator& other) const { return pos == other.pos; }

      private:
        void skip_flags()
        {
            while (pos < options->mixed.size() && is_flag_word(options->mixed[pos])) {
                ++pos;
            }
        }
        const Options* options;
        std::size_t pos;
    };

    [[nodiscard]] Iterator begin() const { return {this, 0}; }
    [[nodiscard]] Iterator end() const { return {this, mixed.size() + literal.size()}; }
    [[nodiscard]] bool empty() const { return begin() == end(); }
    [[nodiscard]] const char* at(std::size_t pos) const
    {
        return pos < mixed.size() ? mixed[pos] : literal[pos - mixed.size()];
    }
};

struct CommandLine {
    // The arguments that may hold flags: all of them up to the first "--".
    std::span<char* const> flag_zone;
    Flags flags;
    int path_index = 0;  // 0 when no file name is given
    Options options;
};

[[nodiscard]] CommandLine split_command_line(int argc, char* const* argv);

}  // namespace xpirset
