// xpirset: show or edit the expiry settings of the user record at the start
// of a last-user file.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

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
using xpirset::Status;

// The status of every failed run: -1, all bits set, which arrives as 255
// where only one byte of the status is kept. Scripts test for 255.
constexpr int exit_minus_one = -1;

void print_usage()
{
    std::fputs("\n"
               "xpirset: update expiry info in a maximus lastusxx.bbs file\n"
               "Copyright 2026 the xpirset developers. Free to use, copy and redistribute.\n"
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
// keeps what they met.
int finish(int status)
{
    errno = 0;
    bool written = std::fflush(stdout) == 0 && std::ferror(stdout) == 0;
    int error = errno;
    if (std::fclose(stdout) != 0) {
        written = false;
        error = error != 0 ? error : errno;
    }
    if (!written && status == EXIT_SUCCESS) {
        std::fprintf(stderr, "xpirset: standard output: %s\n",
                     error != 0 ? std::strerror(error) : "write error");
        return exit_minus_one;
    }
    return status;
}

int run(int argc, char** argv, xpirset::NativePath native_path)
{
    if (argc < 2) {
        print_usage();
        return exit_minus_one;
    }
    const std::string_view first = argv[1];
    if (first == "--help" || first == "-h") {
        print_usage();
        return finish(EXIT_SUCCESS);
    }
    if (first == "--version") {
        std::printf("xpirset %s\n", XPIRSET_VERSION);
        return finish(EXIT_SUCCESS);
    }
    const char* path = argv[1];
    const bool editing = argc > 2;

    xpirset::LastuserFile file;
    if (const Status opened = file.open(native_path, editing ? Access::edit : Access::report);
        !opened.ok()) {
        return fail(opened, path);
    }

    if (!editing) {
        xpirset::UserRecord record{};
        if (const Status read = file.read(record); !read.ok()) {
            return fail(read, path);
        }
        xpirset::print_settings(record);
    } else {
        // Every option, left to right, on the record as the file holds it;
        // the record goes back even if no option changed it.
        const Status updated = file.update([argc, argv](xpirset::UserRecord& record) {
            for (int i = 2; i < argc; ++i) {
                xpirset::apply_option(record, argv[i]);
            }
        });
        if (!updated.ok()) {
            return fail(updated, path);
        }
    }

    if (const Status closed = file.close(); !closed.ok()) {
        return fail(closed, path);
    }
    return finish(EXIT_SUCCESS);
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
    return run(argc, argv.data(), argc > 1 ? wargv[1] : nullptr);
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
    return run(argc, argv, argc > 1 ? argv[1] : nullptr);
}

#endif
