// SPDX-License-Identifier: MIT
// The command line: flags wherever they stand until "--", the file name, and
// the options after it.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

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

// A flag's word: an argument that begins with '-', other than "-" alone.
// No option begins with '-', so after the file name such a word used to be
// an option that named nothing.
[[nodiscard]] constexpr bool is_flag_word(std::string_view arg)
{
    return arg.size() > 1 && arg.front() == '-';
}

[[nodiscard]] bool is_known_flag(std::string_view arg);

// The options of a command line, in the order given: the arguments after the
// file name that are no flag's word, then every argument after a "--" that
// follows the file name.
class Options {
  public:
    Options() = default;
    Options(std::span<char* const> mixed, std::span<char* const> literal)
        : mixed_(mixed), literal_(literal)
    {
    }

    class iterator {
      public:
        iterator(const Options* options, std::size_t pos) : options_(options), pos_(pos)
        {
            skip_flags();
        }
        const char* operator*() const { return options_->at(pos_); }
        iterator& operator++()
        {
            ++pos_;
            skip_flags();
            return *this;
        }
        bool operator==(const iterator& other) const { return pos_ == other.pos_; }

      private:
        void skip_flags()
        {
            while (pos_ < options_->mixed_.size() && is_flag_word(options_->mixed_[pos_])) {
                ++pos_;
            }
        }
        const Options* options_;
        std::size_t pos_;
    };

    [[nodiscard]] iterator begin() const { return {this, 0}; }
    [[nodiscard]] iterator end() const { return {this, mixed_.size() + literal_.size()}; }
    [[nodiscard]] bool empty() const { return begin() == end(); }

  private:
    [[nodiscard]] const char* at(std::size_t pos) const
    {
        return pos < mixed_.size() ? mixed_[pos] : literal_[pos - mixed_.size()];
    }
    std::span<char* const> mixed_;    // flags and options, up to the "--"
    std::span<char* const> literal_;  // options only, after the "--"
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
