// Holds the lock an edit takes on a last-user file, so the end-to-end
// checks can show that the tool waits for it and gives up in time.
//
//   lock_holder FILE SECONDS
//
// Prints "locked" once it holds the lock, then keeps it SECONDS seconds.
#include <cstdio>
#include <cstdlib>

#include "lastuser_file.hpp"
#include "native_name.hpp"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

int main(int argc, char* argv[])
{
    if (argc != 3) {
        std::fputs("usage: lock_holder FILE SECONDS\n", stderr);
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
    const int seconds = std::atoi(argv[2]);
#ifdef _WIN32
    Sleep(static_cast<DWORD>(seconds) * 1000);
#else
    sleep(static_cast<unsigned>(seconds));
#endif
    return file.close().ok() ? 0 : 1;
}
