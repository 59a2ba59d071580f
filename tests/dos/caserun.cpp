// SPDX-License-Identifier: MIT
// CASERUN ID: runs XPIRSET.COM with the command tail that ID.ARG holds, its
// standard output in ID.OUT and its standard error in ID.ERR, and writes
// its exit status to ID.RC in decimal. DOS's shell cannot send handle 2 to
// a file, and a tail passed this way reaches the tool as the file holds
// it, all 126 characters of it, with no shell to read '>' or '|' in it.
// It relies on EXEC returning with the caller's stack and segment registers
// as they were, as DOSBox's does; DOS 2's does not.
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <dos.hpp>

namespace {

constexpr int launch_failed = 254;

uint16_t program_segment()
{
    uint16_t segment = 0;
    asm("movw %%cs, %0" : "=r"(segment));
    return segment;
}

// Function 3Ch: a new empty file.
bool create(const char* path, int& handle)
{
    dos::Registers r{0x3c00, 0, 0, dos::offset_of(path)};
    if (!dos::checked(r)) {
        return false;
    }
    handle = r.ax;
    return true;
}

// Function 46h: standard handle `target` becomes a copy of `handle`.
bool redirect(const char* path, int target)
{
    int handle = -1;
    if (!create(path, handle)) {
        return false;
    }
    dos::Registers r{0x4600, static_cast<uint16_t>(handle), static_cast<uint16_t>(target)};
    const bool done = dos::checked(r);
    return dos::close(handle) && done;
}

struct [[gnu::packed]] ExecBlock {
    uint16_t environment;  // 0: a copy of this program's
    uint16_t tail_offset;
    uint16_t tail_segment;
    uint16_t fcb1_offset;
    uint16_t fcb1_segment;
    uint16_t fcb2_offset;
    uint16_t fcb2_segment;
};

unsigned char tail[128];
ExecBlock block;

bool run_tool(uint8_t& status)
{
    // A .COM program owns all memory: keep its 64 KB, free the rest for
    // the tool.
    dos::Registers shrink{0x4a00, 0x1000};
    if (!dos::checked(shrink)) {
        return false;
    }
    const uint16_t segment = program_segment();
    block = {0, dos::offset_of(tail), segment, 0x5c, segment, 0x6c, segment};
    static const char program[] = "XPIRSET.COM";
    dos::Registers exec{0x4b00, dos::offset_of(&block), 0, dos::offset_of(program)};
    if (!dos::checked(exec)) {
        return false;
    }
    dos::Registers code{0x4d00};
    dos::call(code);
    status = static_cast<uint8_t>(code.ax);
    return true;
}

}  // namespace

int dosrt_main(int argc, char** argv)
{
    if (argc != 2 || strlen(argv[1]) > 8) {
        return launch_failed;
    }
    char name[16];
    snprintf(name, sizeof name, "%s.ARG", argv[1]);
    int handle = -1;
    uint16_t length = 0;
    if (!dos::open(name, dos::read_only, handle) || !dos::read(handle, tail + 1, 126, length) ||
        !dos::close(handle)) {
        return launch_failed;
    }
    tail[0] = static_cast<unsigned char>(length);
    tail[1 + length] = '\r';

    snprintf(name, sizeof name, "%s.OUT", argv[1]);
    if (!redirect(name, 1)) {
        return launch_failed;
    }
    snprintf(name, sizeof name, "%s.ERR", argv[1]);
    if (!redirect(name, 2)) {
        return launch_failed;
    }
    uint8_t status = 0;
    if (!run_tool(status)) {
        return launch_failed;
    }
    char text[8];
    const int size = snprintf(text, sizeof text, "%u\r\n", static_cast<unsigned>(status));
    snprintf(name, sizeof name, "%s.RC", argv[1]);
    uint16_t done = 0;
    if (!create(name, handle) || !dos::write(handle, text, static_cast<uint16_t>(size), done) ||
        !dos::close(handle)) {
        return launch_failed;
    }
    return 0;
}
