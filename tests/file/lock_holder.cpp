// SPDX-License-Identifier: MIT
// Holds the lock an edit takes on a last-user file, so the end-to-end
// checks can show that the tool waits for it and gives up in time.
//
//   lock_holder FILE
//
// Prints "locked" once it holds the lock, then keeps it until its standard
// input ends: the test, not a clock, decides when it lets go.
#include <cstdio>

#include "file/lastuser_file.hpp"
#include "support/native_name.hpp"

int main(int argc, char* argv[])
{
    if (argc != 2) {
        std::fputs("usage: lock_holder FILE\n", stderr);
        return 2;
    }
    const xpirset::test::NativeName path = xpirset::test::native_name(argv[1]);
    xpirset::LastuserFile file;
    if (const xpirset::Status status = file.open(path.c_str(), xpirset::Access::edit);
        !status.ok()) {
        std::fprintf(stderr, "lock_holder: %s: %s\n", status.verb, status.reason);
        return 1;
    }
    std::puts("locked");
    std::fflush(stdout);
    while (std::fgetc(stdin) != EOF) {
    }
    return file.close().ok() ? 0 : 1;
}
