// SPDX-License-Identifier: MIT
#include "cli/texts.hpp"

#include <cstdio>
#include <cstring>

#include "cli/report.hpp"
#include "options/reading.hpp"

namespace xpirset {
namespace {

// The level letters as the options read them, each with the name the report
// gives its level, wrapped as the lines around them are.
void print_level_letters()
{
    // The last column a line may reach: the test below is "greater than", so an entry that ends
    // exactly at 70 stays on its line.
    constexpr std::size_t wrap_at = 70;
    // The heading already takes 14 columns. With six-letter names each entry is 10 wide, so five
    // bring the column to 64; a sixth would reach 74 and starts a new line, leaving the column at
    // 11.
    std::size_t column = std::strlen("Level letters:");
    std::fputs("Level letters:", stdout);
    for (std::size_t i = 0; i < level_letters.size(); ++i) {
        const LevelLetter& entry = level_letters[i];
        const char* name = demotion_name(static_cast<std::uint16_t>(entry.level));
        // The last entry ends in a semicolon, not a full stop, because print_help carries the
        // sentence on in the next line of its text.
        const char* end = i + 1 < level_letters.size() ? "," : ";";
        // Must count exactly what the printf below writes: the leading space, the letter and its
        // space, the name, and the comma or semicolon. A change to that format needs the same
        // change here, or lines wrap at the wrong place.
        const std::size_t width = 1 + 2 + std::strlen(name) + 1;  // " X Name,"
        if (column + width > wrap_at) {
            // Only one space is written here, since each entry brings its own leading space.
            // Together they give the two-space indent of the help text that follows, and the
            // column restarts at 1 for the space already out.
            std::fputs("\n ", stdout);
            column = 1;
        }
        std::printf(" %c %s%s", entry.letter, name, end);
        column += width;
    }
    std::putchar('\n');
}

}  // namespace

// Goes to standard output, both when the tool is run without arguments and, through
// print_no_file_name, when only flags were given.
void print_usage()
{
    std::fputs("\n"
               "xpirset: update expiry info in a maximus lastusxx.bbs file\n"
               "Copyright 2026 the xpirset developers.\n"
               "MIT License: free to use, change and redistribute.\n"
               "Usage: xpirset <lastusNN.bbs> [options]\n"
               "  Parameters: <lastusNN.bbs> - name of lastuser.bbs file to use.\n"
               "              A - Axe user on expiration.\n"
               "              C - Clear expiry information.\n"
               "              K[+|-]keys - Turn user keys on or off [+abc-def]\n"
               "                           would turn ABC keys on, and DEF keys off.\n"
               "              N - New priv level to set for user.\n"
               "              Mxxx - Add xxx minutes to expiration.\n"
               "              Dmm/dd/yy - Set date of expiration.\n"
               "              Ppriv - Set priv level to demote to on expiration.\n"
               "\n"
               "xpirset <lastusNN.bbs> without other options will print out\n"
               "the current user name and current settings.\n",
               stdout);
}

// The usage text stays as scripts and operators have always seen it; --help
// is where the flags, the operand forms and the level letters are told.
void print_help()
{
    // The help is printed in two pieces, with the level letters between them taken from the table
    // the options use, so that a changed letter or level needs no edit of this text.
    std::fputs("Usage: xpirset [FLAG]... LASTUSNN.BBS [OPTION]...\n"
               "Show the expiry settings of the user record at the start of a last-user\n"
               "file, or, given options, edit them in place, one option after another.\n"
               "\n"
               "Flags, before or after the file name:\n"
               "  -n, --dry-run  print the report of the record as the options would leave\n"
               "                 it, and write nothing\n"
               "      --json     print the record as one line of JSON\n"
               "      --strict   refuse the whole run, writing nothing, if an option would\n"
               "                 not store exactly what it says, or the line leaves an\n"
               "                 expiry that can never fire\n"
               "  -q, --quiet    print no warnings\n"
               "  -h, --help     print this help\n"
               "      --version  print the version\n"
               "      --         end the flags: every argument after it is taken as typed,\n"
               "                 the file name if none came before, then the options\n"
               "\n"
               "Options, one argument each: a letter in either case, then its operand.\n"
               "  A              axe the user on expiry\n"
               "  C              clear the expiry: action, basis, date, minutes, demotion\n"
               "  Dm/d/y         expire on a date; also Dyyyy-mm-dd and Dyyyy/mm/dd\n"
               "                 y: 0-79 is 2000-2079, 80-999 adds 1900, from 1000 the year\n"
               "  D+n            renew: expire n days (0-99999) after the later of today and\n"
               "                 the stored date, in a calendar without 29 February\n"
               "  Mn             expire on minutes, adding n (0 to 2147483647) to them\n"
               "  K[+|-]keys     turn keys on (+, the default) or off (-): 1-8 and A-X\n"
               "  Nl             set the user's level to the level of letter l\n"
               "  Pl             demote the user to the level of letter l on expiry\n",
               stdout);
    print_level_letters();
    std::fputs("  Extra has no letter. The record holds the years 1980 to 2107.\n"
               "Without --strict, an option that --strict refuses does what it always did,\n"
               "and a warning on standard error says what that was. So does a line that\n"
               "leaves an expiry that can never fire: an action with no basis, a date or\n"
               "minutes with no action, or a C after what it clears. An expiry date that\n"
               "has passed is told too, as it acts at the next logon; --strict allows it.\n"
               "Every command line does what it always did but one: D+ and digits renews,\n"
               "where D+30 used to be read as a date and stored 2028-12-30. Under --strict,\n"
               "a line that leaves an expiry that can never fire is now refused too.\n"
               "\n"
               "Exit status:\n"
               "  0    the report was printed, or the record was written\n"
               "  2    an unknown flag, or what --strict refuses; nothing was written\n"
               "  255  no file name, or the file could not be opened, read or written, or\n"
               "       the clock gave no date for D+n\n"
               "\n"
               "See xpirset(1) for the full manual.\n",
               stdout);
}

// XPIRSET_VERSION must be a string, as %s reads it. A write that fails here is noticed by finish,
// which run calls next.
void print_version()
{
    std::printf("xpirset %s\n", XPIRSET_VERSION);
}

// Kept on standard error, so that it never mixes with a report or JSON on standard output. It
// follows the line that gives the reason, and so is called last.
void try_help()
{
    std::fputs("Try 'xpirset --help' for more information.\n", stderr);
}

// The error line is what scripts read on standard output, unless standard
// output carries JSON, which an error line would break. The reason goes
// beside it on standard error for the person at the keyboard. The file
// name is echoed with its control bytes shown, as the report shows a name.
void print_failure(const Status& status, const char* path, bool json)
{
    // With JSON both lines go to standard error, the error line first, and standard output gets
    // nothing from here.
    std::FILE* line_out = json ? stderr : stdout;
    std::fprintf(line_out, "Error %s lastuser file - <", status.verb);
    put_shown(path, line_out);
    std::fputs(">\n", line_out);
    // A name that is empty or holds a space is quoted, so that the reason
    // line shows where it starts and ends.
    const bool quoted = path[0] == '\0' || std::strchr(path, ' ') != nullptr;
    std::fputs(quoted ? "xpirset: '" : "xpirset: ", stderr);
    put_shown(path, stderr);
    std::fputs(quoted ? "'" : "", stderr);
    // The aftermath is optional and null when there is none to tell; the reason is printed either
    // way.
    if (status.aftermath != nullptr) {
        std::fprintf(stderr, ": %s; %s\n", status.reason, status.aftermath);
    } else {
        std::fprintf(stderr, ": %s\n", status.reason);
    }
}

// run calls this once for each unknown flag before it refuses the line, so a single run names them
// all.
void print_unknown_flag(const char* word)
{
    std::fputs("xpirset: unknown flag '", stderr);
    put_shown(word, stderr);
    std::fputs("'\n", stderr);
}

void print_no_file_name(bool json)
{
    // The usage is plain text on standard output, which a reader of JSON could not parse, so under
    // --json only the line on standard error remains.
    if (!json) {
        print_usage();
    }
    std::fputs("xpirset: no file name after the flags\n", stderr);
}

// Reached before the file is opened, so the record is untouched when this is said.
void print_no_date_for_renewal()
{
    std::fputs("xpirset: the system clock gives no date for D+N to count from\n", stderr);
}

void print_output_failure(int error, bool record_written)
{
    // An error of 0 means that only the stream's error flag told of the failure and its cause is
    // lost; strerror(0) would then describe a success, so a general phrase stands in.
    std::fprintf(stderr, "xpirset: standard output: %s%s\n",
                 error != 0 ? std::strerror(error) : "write error",
                 record_written ? "; the record was written" : "");
}

// One line for each: the argument echoed with its control bytes shown.
void print_rejection(const char* arg, const OptionOutcome& outcome)
{
    // The line does not mention --strict, as it is printed only when that flag is already refusing
    // the run.
    std::fputs("xpirset: '", stderr);
    put_shown(arg, stderr);
    std::fprintf(stderr, "': %s\n", outcome.reason.data());
}

void print_warning(const char* arg, const OptionOutcome& outcome)
{
    std::fputs("xpirset: warning: '", stderr);
    put_shown(arg, stderr);
    // The reason says what is wrong with the argument, the effect what was done with it instead.
    // The ending is unconditional, so only outcomes that --strict would refuse may be passed in.
    std::fprintf(stderr, "': %s: %s; --strict refuses this\n", outcome.reason.data(),
                 outcome.effect.data());
}

// Names the file rather than an argument, because the finding is about the record the whole line
// leaves. The caller drops findings that --strict allows when refusal is true.
void print_record_warning(const char* path, const RecordWarning& warning, bool refusal)
{
    std::fputs(refusal ? "xpirset: '" : "xpirset: warning: '", stderr);
    put_shown(path, stderr);
    std::fputs("': ", stderr);
    // This slip is told by the two arguments involved instead of by a reason: for "D12/31/2027 C"
    // the line says that 'C' cleared what 'D12/31/2027' set before it. Both are the user's own
    // words, so both go through put_shown.
    if (warning.slip == RecordSlip::cleared) {
        std::fputc('\'', stderr);
        put_shown(warning.clear, stderr);
        std::fputs("' cleared what '", stderr);
        put_shown(warning.undone, stderr);
        std::fputs("' set before it", stderr);
    } else {
        std::fputs(warning.reason.data(), stderr);
    }
    // The hint is added only to a warning that --strict would turn into a refusal. A finding it
    // allows, such as an expiry date already past, ends without it, and so does a refusal.
    std::fputs(!refusal && warning.refused() ? "; --strict refuses this\n" : "\n", stderr);
}

}  // namespace xpirset
