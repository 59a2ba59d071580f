// SPDX-License-Identifier: MIT
// xpirset: show or edit the expiry settings of the user record at the start
// of a last-user file.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>

#include "command_line.hpp"
#include "lastuser_file.hpp"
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
using xpirset::Reason;
using xpirset::Status;
using xpirset::UserRecord;

// The options after the file name, in the order given.
using Options = std::span<char* const>;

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

// The error line on standard output is what scripts read; the reason goes
// beside it to standard error for the person at the keyboard.
int fail(Status status, const char* path)
{
    std::printf("Error %s lastuser file - <%s>\n", status.verb, path);
    if (status.aftermath != nullptr) {
        std::fprintf(stderr, "xpirset: %s: %s; %s\n", path, status.reason, status.aftermath);
    } else {
        std::fprintf(stderr, "xpirset: %s: %s\n", path, status.reason);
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

int unknown_flags(std::span<char* const> flags)
{
    for (const char* flag : flags) {
        if (!xpirset::is_known_flag(flag)) {
            std::fputs("xpirset: unknown flag '", stderr);
            xpirset::put_shown(flag, stderr);
            std::fputs("'\n", stderr);
        }
    }
    return exit_usage;
}

void print_rejection(const char* arg, const Reason& reason)
{
    // One line for each: the argument echoed with its control bytes shown.
    std::fputs("xpirset: '", stderr);
    xpirset::put_shown(arg, stderr);
    std::fprintf(stderr, "': %s\n", reason.data());
}

// Under --strict, every option's form, checked before the file is opened
// for update; each one rejected gets its line.
bool options_well_formed(Options options)
{
    bool accepted = true;
    for (const char* arg : options) {
        Reason reason{};
        if (!xpirset::check_option(arg, reason)) {
            print_rejection(arg, reason);
            accepted = false;
        }
    }
    return accepted;
}

// Under --strict, the minutes the M options add up to from what the record
// holds. Quiet while an edit is under way, which may start over.
bool minutes_fit(const UserRecord& record, Options options, bool quiet)
{
    bool accepted = true;
    xpirset::MinutesTotal total(record.expiry_minutes);
    for (const char* arg : options) {
        Reason reason{};
        if (!total.take(arg, reason)) {
            if (!quiet) {
                print_rejection(arg, reason);
            }
            accepted = false;
        }
    }
    return accepted;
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
        return fail(read, path);
    }
    if (const Status closed = file.close(); !closed.ok()) {
        return fail(closed, path);
    }
    if (flags.strict && !minutes_fit(record, options, false)) {
        return exit_usage;
    }
    apply_options(record, options);
    print_record(record, flags.json);
    return finish(EXIT_SUCCESS);
}

// Every option, left to right, on the record as the file holds it; the
// record goes back even if no option changed it. Under --strict the minutes
// are checked against the record as read for the write, so a rejection
// writes nothing.
int edit(xpirset::LastuserFile& file, const char* path, Options options, const Flags& flags)
{
    UserRecord record_read{};
    UserRecord written{};
    bool rejected = false;
    const Status updated = file.update([&](UserRecord& record) {
        // Quiet here: the edit starts over if the record changes meanwhile.
        record_read = record;
        rejected = flags.strict && !minutes_fit(record, options, true);
        if (rejected) {
            return false;
        }
        apply_options(record, options);
        written = record;
        return true;
    });
    if (!updated.ok()) {
        return fail(updated, path);
    }
    const Status closed = file.close();
    if (rejected) {
        // Nothing was written, whatever the close says.
        minutes_fit(record_read, options, false);
        return exit_usage;
    }
    if (!closed.ok()) {
        return fail(closed, path);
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
    const Flags flags = xpirset::read_flags(line.flags);
    if (flags.help) {
        print_usage();
        return finish(EXIT_SUCCESS);
    }
    if (flags.version) {
        std::printf("xpirset %s\n", XPIRSET_VERSION);
        return finish(EXIT_SUCCESS);
    }
    if (flags.unknown) {
        return unknown_flags(line.flags);
    }
    if (line.path_index == 0) {
        print_usage();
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
        return fail(opened, path);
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
