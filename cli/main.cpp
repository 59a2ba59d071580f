// SPDX-License-Identifier: MIT
// xpirset: show or edit the expiry settings of the user record at the start
// of a last-user file.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>

#include "cli/command_line.hpp"
#include "cli/report.hpp"
#include "cli/run.hpp"
#include "cli/today.hpp"
#include "file/lastuser_file.hpp"
#include "options/edit.hpp"
#include "record/user_record.hpp"

namespace {

using xpirset::Access;
using xpirset::Flags;
using xpirset::LocalDate;
using xpirset::OptionOutcome;
using xpirset::RecordWarning;
using xpirset::Status;
using xpirset::UserRecord;

using xpirset::Options;

using xpirset::exit_minus_one;
using xpirset::exit_usage;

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

// The level letters as the options read them, each with the name the report
// gives its level, wrapped as the lines around them are.
void print_level_letters()
{
    constexpr std::size_t wrap_at = 70;
    std::size_t column = std::strlen("Level letters:");
    std::fputs("Level letters:", stdout);
    for (std::size_t i = 0; i < xpirset::level_letters.size(); ++i) {
        const xpirset::LevelLetter& entry = xpirset::level_letters[i];
        const char* name = xpirset::demotion_name(static_cast<std::uint16_t>(entry.level));
        const char* end = i + 1 < xpirset::level_letters.size() ? "," : ";";
        const std::size_t width = 1 + 2 + std::strlen(name) + 1;  // " X Name,"
        if (column + width > wrap_at) {
            std::fputs("\n ", stdout);
            column = 1;
        }
        std::printf(" %c %s%s", entry.letter, name, end);
        column += width;
    }
    std::putchar('\n');
}

// --help: the reference card. The usage text above stays as scripts and
// operators have always seen it; this is where the flags, the operand forms
// and the level letters are told.
void print_help()
{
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

// A usage error's last line on standard error.
void try_help()
{
    std::fputs("Try 'xpirset --help' for more information.\n", stderr);
}

// The error line is what scripts read on standard output, unless standard
// output carries JSON, which an error line would break. The reason goes
// beside it on standard error for the person at the keyboard. The file
// name is echoed with its control bytes shown, as the report shows a name.
int fail(Status status, const char* path, bool json)
{
    std::FILE* line_out = json ? stderr : stdout;
    std::fprintf(line_out, "Error %s lastuser file - <", status.verb);
    xpirset::put_shown(path, line_out);
    std::fputs(">\n", line_out);
    // A name that is empty or holds a space is quoted, so that the reason
    // line shows where it starts and ends.
    const bool quoted = path[0] == '\0' || std::strchr(path, ' ') != nullptr;
    std::fputs(quoted ? "xpirset: '" : "xpirset: ", stderr);
    xpirset::put_shown(path, stderr);
    std::fputs(quoted ? "'" : "", stderr);
    if (status.aftermath != nullptr) {
        std::fprintf(stderr, ": %s; %s\n", status.reason, status.aftermath);
    } else {
        std::fprintf(stderr, ": %s\n", status.reason);
    }
    return exit_minus_one;
}

// Output counts only once it has left the process: a full disk, a closed
// descriptor or a broken pipe turns a successful run into a failed one.
// Every printf before this is left unexamined; the stream's error flag
// keeps what they met. After an edit the record is on disk even so, and
// the message says so.
int finish(int status, bool record_written = false)
{
    errno = 0;
    bool written = std::fflush(stdout) == 0 && std::ferror(stdout) == 0;
    int error = errno;
    if (std::fclose(stdout) != 0) {
        written = false;
        error = error != 0 ? error : errno;
    }
    if (!written && status == EXIT_SUCCESS) {
        std::fprintf(stderr, "xpirset: standard output: %s%s\n",
                     error != 0 ? std::strerror(error) : "write error",
                     record_written ? "; the record was written" : "");
        return exit_minus_one;
    }
    return status;
}

int unknown_flags(std::span<char* const> flag_zone)
{
    for (const char* word : flag_zone) {
        if (xpirset::is_flag_word(word) && !xpirset::is_known_flag(word)) {
            std::fputs("xpirset: unknown flag '", stderr);
            xpirset::put_shown(word, stderr);
            std::fputs("'\n", stderr);
        }
    }
    try_help();
    return exit_usage;
}

// One line for each: the argument echoed with its control bytes shown.
void print_rejection(const char* arg, const OptionOutcome& outcome)
{
    std::fputs("xpirset: '", stderr);
    xpirset::put_shown(arg, stderr);
    std::fprintf(stderr, "': %s\n", outcome.reason.data());
}

// Why --strict refuses the option, and all the option did all the same.
void print_warning(const char* arg, const OptionOutcome& outcome)
{
    std::fputs("xpirset: warning: '", stderr);
    xpirset::put_shown(arg, stderr);
    std::fprintf(stderr, "': %s: %s; --strict refuses this\n", outcome.reason.data(),
                 outcome.effect.data());
}

// What the line as a whole left in the record, said of the file: a refusal
// under --strict, or a warning that says whether --strict refuses it.
void print_record_warning(const char* path, const RecordWarning& warning, bool refusal)
{
    std::fputs(refusal ? "xpirset: '" : "xpirset: warning: '", stderr);
    xpirset::put_shown(path, stderr);
    std::fputs("': ", stderr);
    if (warning.slip == xpirset::RecordSlip::cleared) {
        std::fputc('\'', stderr);
        xpirset::put_shown(warning.clear, stderr);
        std::fputs("' cleared what '", stderr);
        xpirset::put_shown(warning.undone, stderr);
        std::fputs("' set before it", stderr);
    } else {
        std::fputs(warning.reason.data(), stderr);
    }
    std::fputs(!refusal && warning.refused() ? "; --strict refuses this\n" : "\n", stderr);
}

// What to say of what --strict refuses while the options are taken: nothing,
// refusals only, or every warning.
enum class Say { nothing, warnings, refusals };

// Takes every option, left to right, on the record, then judges the line as
// a whole on the record it leaves, and says what `say` asks: first of each
// option, then of the line. Returns how many things --strict refuses.
int take_options(UserRecord& record, const char* path, Options options, LocalDate today, Say say)
{
    xpirset::OptionRun run(record, today);
    int refused = 0;
    for (const char* arg : options) {
        const OptionOutcome outcome = run.take(arg);
        if (outcome.accepted) {
            continue;
        }
        ++refused;
        if (say == Say::warnings) {
            print_warning(arg, outcome);
        } else if (say == Say::refusals) {
            print_rejection(arg, outcome);
        }
    }
    run.finish(options, [&](const RecordWarning& warning) {
        refused += warning.refused() ? 1 : 0;
        if (say == Say::warnings || (say == Say::refusals && warning.refused())) {
            print_record_warning(path, warning, say == Say::refusals);
        }
    });
    record = run.record();
    return refused;
}

int refuse()
{
    try_help();
    return exit_usage;
}

// Under --strict, every option's form, judged before the file is opened.
// Where one is refused, the others are judged too on the record as the file
// holds it, if it can be read, and so is the line, so that the one refusal
// names everything that --strict refuses; otherwise the refusals of the
// forms, and of a C that clears what the line set, are all there is.
bool options_well_formed(const char* path, Options options, LocalDate today,
                         xpirset::NativePath native_path)
{
    int refused = 0;
    for (const char* arg : options) {
        refused += xpirset::read_option(arg).verdict.accepted ? 0 : 1;
    }
    if (refused == 0) {
        return true;
    }
    xpirset::LastuserFile file;
    UserRecord record{};
    const bool read = file.open(native_path, Access::preview).ok() && file.read(record).ok();
    // Only read: whether the close succeeds changes nothing.
    (void)file.close();
    if (read) {
        take_options(record, path, options, today, Say::refusals);
    } else {
        for (const char* arg : options) {
            OptionOutcome outcome;
            outcome.reason = xpirset::read_option(arg).verdict.reason;
            if (xpirset::text_of(outcome.reason).empty()) {
                continue;
            }
            print_rejection(arg, outcome);
        }
        xpirset::OptionRun(record, today).finish(options, [&](const RecordWarning& warning) {
            if (warning.slip == xpirset::RecordSlip::cleared) {
                print_record_warning(path, warning, true);
            }
        });
    }
    return false;
}

void print_record(const UserRecord& record, bool json)
{
    if (json) {
        xpirset::print_json(record);
    } else {
        xpirset::print_settings(record);
    }
}

// A report, or with --dry-run the record as the options would leave it:
// read under a shared lock, changed in memory only. The file is let go of
// before anything is printed, so that a paused terminal or a reader that
// stops reading holds no edit off.
int show(xpirset::LastuserFile& file, const char* path, Options options, const Flags& flags,
         LocalDate today)
{
    UserRecord record{};
    if (const Status read = file.read(record); !read.ok()) {
        return fail(read, path, flags.json);
    }
    if (const Status closed = file.close(); !closed.ok()) {
        return fail(closed, path, flags.json);
    }
    if (flags.strict) {
        UserRecord judged = record;
        if (take_options(judged, path, options, today, Say::refusals) > 0) {
            return refuse();
        }
    }
    // What --strict accepts may still warn: a date already past.
    take_options(record, path, options, today, flags.quiet ? Say::nothing : Say::warnings);
    print_record(record, flags.json);
    return finish(EXIT_SUCCESS);
}

// Every option, left to right, on the record as the file holds it; the
// record goes back even if no option changed it. The minutes are judged
// against the record as read for the write, so under --strict a rejection
// writes nothing.
int edit(xpirset::LastuserFile& file, const char* path, Options options, const Flags& flags,
         LocalDate today)
{
    UserRecord record_read{};
    UserRecord written{};
    bool rejected = false;
    const Status updated = file.update([&](UserRecord& record) {
        // Judged afresh on every try, and said after the last: the edit
        // starts over if the record changes meanwhile.
        record_read = record;
        rejected = take_options(record, path, options, today, Say::nothing) > 0 && flags.strict;
        written = record;
        return !rejected;
    });
    if (!updated.ok()) {
        return fail(updated, path, flags.json);
    }
    // fclose can fail after a rejection too, but a rejection wrote nothing:
    // close() reports a failed close only of a file it wrote, since closing
    // a file that was only read loses nothing.
    if (const Status closed = file.close(); !closed.ok()) {
        return fail(closed, path, flags.json);
    }
    if (rejected) {
        take_options(record_read, path, options, today, Say::refusals);
        return refuse();
    }
    // What --strict accepts may still warn: a date already past.
    if (!flags.quiet) {
        take_options(record_read, path, options, today, Say::warnings);
    }
    if (flags.json) {
        xpirset::print_json(written);
    }
    return finish(EXIT_SUCCESS, true);
}

// Whether any option is a renewal, which needs today's date.
bool renews(Options options)
{
    for (const char* arg : options) {
        if (xpirset::read_option(arg).renewal) {
            return true;
        }
    }
    return false;
}

}  // namespace

int xpirset::run(int argc, char** argv, const xpirset::NativePath* native_argv)
{
    if (argc < 2) {
        print_usage();
        try_help();
        return exit_minus_one;
    }
    const xpirset::CommandLine line = xpirset::split_command_line(argc, argv);
    const Flags& flags = line.flags;
    if (flags.help) {
        print_help();
        return finish(EXIT_SUCCESS);
    }
    if (flags.version) {
        std::printf("xpirset %s\n", XPIRSET_VERSION);
        return finish(EXIT_SUCCESS);
    }
    if (flags.unknown) {
        return unknown_flags(line.flag_zone);
    }
    if (line.path_index == 0) {
        if (!flags.json) {
            print_usage();
        }
        std::fputs("xpirset: no file name after the flags\n", stderr);
        try_help();
        return exit_minus_one;
    }
    const char* path = argv[line.path_index];
    const Options options = line.options;
    // Today is taken once, so every renewal of the line counts from the same
    // day. Without a date from the clock a renewal cannot be worked out; the
    // rest of the tool does not need one.
    const std::optional<LocalDate> today = xpirset::local_today();
    if (!today && renews(options)) {
        std::fputs("xpirset: the system clock gives no date for D+N to count from\n", stderr);
        return exit_minus_one;
    }
    const LocalDate day = today.value_or(LocalDate{});
    if (flags.strict && !options_well_formed(path, options, day, native_argv[line.path_index])) {
        return refuse();
    }

    const bool editing = !options.empty() && !flags.dry_run;
    const Access access = editing ? Access::edit : flags.dry_run ? Access::preview : Access::report;
    xpirset::LastuserFile file;
    if (const Status opened = file.open(native_argv[line.path_index], access); !opened.ok()) {
        return fail(opened, path, flags.json);
    }
    return editing ? edit(file, path, options, flags, day) : show(file, path, options, flags, day);
}
