// xpirset: show or edit the expiry settings of the user record at the start
// of a last-user file.
#include <cstdio>
#include <cstdlib>

#include "options.hpp"
#include "report.hpp"
#include "user_record.hpp"

namespace {

// All bits set: seen as 255 where only one byte of the status is kept.
constexpr int exit_failure = -1;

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

int fail(const char* format, const char* path)
{
    std::printf(format, path);
    return exit_failure;
}

}  // namespace

int main(int argc, char* argv[])
{
    if (argc < 2) {
        print_usage();
        return exit_failure;
    }
    const char* path = argv[1];

    // Update mode: the file must exist, is never created or truncated, and
    // binary mode keeps every byte as it is.
    std::FILE* file = std::fopen(path, "r+b");
    if (file == nullptr) {
        return fail("Error opening lastuser file - <%s>\n", path);
    }

    xpirset::UserRecord record{};
    if (xpirset::read_user_record(record, file) != 0) {
        // Editing a record that was not read would write zeros over the user.
        std::fclose(file);
        return fail("Error reading lastuser file - <%s>\n", path);
    }

    if (argc == 2) {
        xpirset::print_settings(record);
        std::fclose(file);
        return EXIT_SUCCESS;
    }

    for (int i = 2; i < argc; ++i) {
        xpirset::apply_option(record, argv[i]);
    }
    // The record goes back even if no option changed it; every step of the
    // write is checked so a lost record is never reported as success.
    bool written = std::fseek(file, 0, SEEK_SET) == 0 &&
                   xpirset::write_user_record(record, file) == 0 && std::fflush(file) == 0;
    written = std::fclose(file) == 0 && written;
    if (!written) {
        return fail("Error writing lastuser file - <%s>\n", path);
    }
    return EXIT_SUCCESS;
}
