// SPDX-License-Identifier: MIT
// xpirset: show or edit the expiry settings of the user record at the start
// of a last-user file.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>

#include "command_line.hpp"
#include "lastuser_file.hpp"
#include "option_values.hpp"
#include "options.hpp"
#include "report.hpp"
#include "user_record.hpp"

#ifdef _WIN32
#include <string>
#include <vector>
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

using xpirset::Access;
using xpirset::Flags;
using xpirset::Status;
using xpirset::UserRecord;
using xpirset::Verdict;

using xpirset::Options;

// The status of every failed run: -1, all bits set, which arrives as 255
// where only one byte of the status is kept. Scripts test for 255.
constexpr int exit_minus_one = -1;
// A command line the tool refuses: an unknown flag, or an option that
// --strict rejects. Nothing was written.
constexpr int exit_usage = 2;

void print_usage()
{
    std::fputs("\n"
               "xpirset: update expiry info in a maximus lastusxx.bbs file\n"
               "Copyright 2026 the xpirset developers. "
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
               "      --strict   refuse the whole run, writing nothing, if any option would\n"
               "                 not store exactly what it says\n"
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
               "  Mn             expire on minutes, adding n (0 to 2147483647) to them\n"
               "  K[+|-]keys     turn keys on (+, the default) or off (-): 1-8 and A-X\n"
               "  Nl             set the user's level to the level of letter l\n"
               "  Pl             demote the user to the level of letter l on expiry\n"
               "Level letters: T Twit, D Disgrace, L Limited, N Normal, W Worthy,\n"
               "  P Privil, F Favored, C Clerk, A AsstSysop, S Sysop, H Hidden;\n"
               "  Extra has no letter. The record holds the years 1980 to 2107.\n"
               "Without --strict, an option that --strict refuses does what it always did,\n"
               "and a warning on standard error says what that was.\n"
               "\n"
               "Exit status:\n"
               "  0    the report was printed, or the record was written\n"
               "  2    an unknown flag, or an option --strict refuses; nothing was written\n"
               "  255  no file name, or the file could not be opened, read or written\n"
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
    std::fputs("xpirset: ", stderr);
    xpirset::put_shown(path, stderr);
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
void print_rejection(const char* arg, const Verdict& verdict)
{
    std::fputs("xpirset: '", stderr);
    xpirset::put_shown(arg, stderr);
    std::fprintf(stderr, "': %s\n", verdict.reason.data());
}

// What the option did goes with why --strict refuses it; a badly formed M
// whose minutes also took the count past what the record holds says both.
void print_warning(const char* arg, const Verdict& verdict, const Verdict& minutes = {})
{
    std::fputs("xpirset: warning: '", stderr);
    xpirset::put_shown(arg, stderr);
    std::fprintf(stderr, "': %s: %s", verdict.reason.data(), verdict.effect.data());
    if (!minutes.accepted) {
        std::fprintf(stderr, ", and %s", minutes.effect.data());
    }
    std::fputs("; --strict refuses this\n", stderr);
}

// Under --strict, every option's form, judged before the file is opened;
// each one refused gets its line and the run stops.
bool options_well_formed(Options options)
{
    bool accepted = true;
    for (const char* arg : options) {
        if (const Verdict verdict = xpirset::read_option(arg).verdict; !verdict.accepted) {
            print_rejection(arg, verdict);
            accepted = false;
        }
    }
    if (!accepted) {
        try_help();
    }
    return accepted;
}

struct Rejection {
    const char* arg;
    Verdict verdict;
};

// Under --strict, where every form is good already: the first option whose
// minutes take the count past what the record holds, if any. The caller
// says it once the file is closed.
std::optional<Rejection> minutes_fit(const UserRecord& record, Options options)
{
    xpirset::MinutesTotal total(record.expiry_minutes);
    for (const char* arg : options) {
        if (Verdict verdict = xpirset::take_minutes(total, xpirset::read_option(arg));
            !verdict.accepted) {
            return Rejection{arg, verdict};
        }
    }
    return std::nullopt;
}

int refuse(const Rejection& rejection)
{
    print_rejection(rejection.arg, rejection.verdict);
    try_help();
    return exit_usage;
}

// Without --strict: a line for each option --strict would refuse, said once
// the record it speaks of is read (a report) or written (an edit), so that
// a run that fails claims nothing was stored.
void warn(const UserRecord& record, Options options)
{
    xpirset::MinutesTotal total(record.expiry_minutes);
    for (const char* arg : options) {
        const xpirset::OptionReading option = xpirset::read_option(arg);
        const Verdict minutes = xpirset::take_minutes(total, option);
        if (!option.verdict.accepted) {
            print_warning(arg, option.verdict, minutes);
        } else if (!minutes.accepted) {
            print_warning(arg, minutes);
        }
    }
}

void apply_options(UserRecord& record, Options options)
{
    for (const char* arg : options) {
        xpirset::apply_option(record, arg);
    }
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
int show(xpirset::LastuserFile& file, const char* path, Options options, const Flags& flags)
{
    UserRecord record{};
    if (const Status read = file.read(record); !read.ok()) {
        return fail(read, path, flags.json);
    }
    if (const Status closed = file.close(); !closed.ok()) {
        return fail(closed, path, flags.json);
    }
    if (flags.strict) {
        if (const std::optional<Rejection> rejection = minutes_fit(record, options)) {
            return refuse(*rejection);
        }
    } else if (!flags.quiet) {
        warn(record, options);
    }
    apply_options(record, options);
    print_record(record, flags.json);
    return finish(EXIT_SUCCESS);
}

// Every option, left to right, on the record as the file holds it; the
// record goes back even if no option changed it. The minutes are judged
// against the record as read for the write, so under --strict a rejection
// writes nothing.
int edit(xpirset::LastuserFile& file, const char* path, Options options, const Flags& flags)
{
    UserRecord record_read{};
    UserRecord written{};
    std::optional<Rejection> rejection;
    const Status updated = file.update([&](UserRecord& record) {
        // Judged afresh on every try, and said after the last: the edit
        // starts over if the record changes meanwhile.
        record_read = record;
        rejection = flags.strict ? minutes_fit(record, options) : std::nullopt;
        if (rejection) {
            return false;
        }
        apply_options(record, options);
        written = record;
        return true;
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
    if (rejection) {
        return refuse(*rejection);
    }
    if (!flags.strict && !flags.quiet) {
        warn(record_read, options);
    }
    if (flags.json) {
        xpirset::print_json(written);
    }
    return finish(EXIT_SUCCESS, true);
}

int run(int argc, char** argv, const xpirset::NativePath* native_argv)
{
    if (argc < 2) {
        print_usage();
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
    if (flags.strict && !options_well_formed(options)) {
        return exit_usage;
    }

    const bool editing = !options.empty() && !flags.dry_run;
    const Access access = editing ? Access::edit : flags.dry_run ? Access::preview : Access::report;
    xpirset::LastuserFile file;
    if (const Status opened = file.open(native_argv[line.path_index], access); !opened.ok()) {
        return fail(opened, path, flags.json);
    }
    return editing ? edit(file, path, options, flags) : show(file, path, options, flags);
}

}  // namespace

#ifdef _WIN32

namespace {

std::string utf8_of(const wchar_t* wide)
{
    const int size = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    std::string text(size > 0 ? static_cast<std::size_t>(size - 1) : 0, '\0');
    if (size > 1) {
        WideCharToMultiByte(CP_UTF8, 0, wide, -1, text.data(), size, nullptr, nullptr);
    }
    return text;
}

}  // namespace

// The wide command line: the narrow one turns a character outside the ANSI
// code page into a look-alike ("Omega" for a Greek capital omega) or '?',
// which opens another file or none. The path opens by its wide name; every
// argument is also given as UTF-8, so that the error line shows the name as
// typed and an option's bytes at or above 0x80 are ignored as on Linux.
int wmain(int argc, wchar_t* wargv[])
{
    std::vector<std::string> utf8;
    std::vector<char*> argv;
    utf8.reserve(static_cast<std::size_t>(argc));
    for (int i = 0; i < argc; ++i) {
        utf8.push_back(utf8_of(wargv[i]));
    }
    for (std::string& arg : utf8) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    return run(argc, argv.data(), wargv);
}

#else

namespace {

// A descriptor 0, 1 or 2 closed at start would be handed out by the next
// open, and the record file would become standard output. Each closed one
// gets the null device, opened the wrong way round so that using it fails:
// a report sent to a closed standard output is a failed write, not a
// success.
bool standard_descriptors_open()
{
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) == -1 && errno == EBADF &&
            open("/dev/null", fd == STDIN_FILENO ? O_WRONLY : O_RDONLY) != fd) {
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char* argv[])
{
    if (!standard_descriptors_open()) {
        return exit_minus_one;
    }
    // Past a file-size limit, a write should fail with an error the tool
    // can answer by putting the old record back, not kill it halfway; and a
    // reader that went away is a failed write to report, not a silent death
    // after the record was written.
    std::signal(SIGXFSZ, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);
    return run(argc, argv, argv);
}

#endif
