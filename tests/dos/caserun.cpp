// SPDX-License-Identifier: MIT
// CASERUN ID PARAS FLOOR: runs XPIRSET.COM with the command tail that ID.ARG
// holds, its standard output in ID.OUT and its standard error in ID.ERR,
// and writes its exit status to ID.RC in decimal. DOS's shell cannot send
// handle 2 to a file, and a tail passed this way reaches the tool as the
// file holds it, all 126 characters of it, with no shell to read '>' or '|'
// in it. Where ID.ENV exists, its strings are the tool's environment.
//
// The tool runs in a block of PARAS paragraphs, right below a block of this
// program's, the guard, filled with a pattern up to the end of the tool's
// 64 KB segment; ID.MEM gets how many bytes of the guard and of its memory
// control block changed, and how deep the tool's stack went: how far below
// the top of what it owns the first byte above FLOOR (the end of its data)
// that lost its pattern lies.
//
// It relies on EXEC returning with the caller's stack and segment registers
// as they were, as DOSBox's does; DOS 2's does not.
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <dos.hpp>

namespace {

constexpr int launch_failed = 254;

unsigned char tail[128];
alignas(16) char environment[512];
dos::ExecBlock block;

void poke(uint16_t segment, uint16_t offset, uint8_t value)
{
    asm volatile("movw %0, %%fs\n\t"
                 "movb %2, %%fs:(%1)"
                 :
                 : "r"(segment), "r"(static_cast<uint32_t>(offset)), "q"(value)
                 : "memory");
}

// The pattern's byte at a paragraph and an offset in it: no two neighbours
// alike, so that a write of any value shows in some of the bytes it hits.
uint8_t pattern(uint16_t paragraph, uint16_t offset)
{
    return static_cast<uint8_t>(paragraph * 0x65u + offset * 0x9du + 0x5au);
}

// Function 48h: a block of paragraphs.
bool allocate(uint16_t paragraphs, uint16_t& segment)
{
    dos::Registers r{0x4800, paragraphs};
    if (!dos::checked(r)) {
        return false;
    }
    segment = r.ax;
    return true;
}

// Function 49h: gives a block back; the block is named in ES.
bool release(uint16_t segment)
{
    bool carry = false;
    uint16_t ax = 0x4900;
    asm volatile("pushw %%es\n\t"
                 "movw %2, %%es\n\t"
                 "int $0x21\n\t"
                 "popw %%es"
                 : "=@ccc"(carry), "+a"(ax)
                 : "r"(segment)
                 : "memory");
    return !carry;
}

// Where the tool is put: its block, and the guard right above the block's
// end, past the guard's memory control block.
struct Layout {
    uint16_t tool = 0;
    uint16_t guard = 0;
    uint16_t guard_size = 0;
};

// A .COM program owns all memory: keep its 64 KB, and lay out the rest
// from the bottom up: a hole for the tool's environment, which EXEC
// allocates first, a paragraph kept, the tool's block, the guard and all
// the rest kept. With the two holes given back, the tool's is the largest
// free block, which EXEC gives a .COM program.
bool lay_out(uint16_t paragraphs, Layout& layout)
{
    dos::Registers shrink{0x4a00, 0x1000};
    uint16_t environment_hole = 0;
    uint16_t kept = 0;
    layout.guard_size = static_cast<uint16_t>(0x1010 - (paragraphs < 0x1000 ? paragraphs : 0x1000));
    if (!dos::checked(shrink) || !allocate(0x100, environment_hole)) {
        return false;
    }
    // Small holes below this program take the paragraph first.
    do {
        if (!allocate(1, kept)) {
            return false;
        }
    } while (kept != environment_hole + 0x101);
    if (!allocate(paragraphs, layout.tool) || layout.tool != kept + 2 ||
        !allocate(layout.guard_size, layout.guard) ||
        layout.guard != layout.tool + paragraphs + 1) {
        return false;
    }
    dos::Registers largest{0x4800, 0xffff};
    if (!dos::call(largest) && largest.bx != 0 && !allocate(largest.bx, kept)) {
        return false;
    }
    return release(layout.tool) && release(environment_hole);
}

struct Memory {
    unsigned changed = 0;        // bytes of the guard and its control block
    uint16_t first_changed = 0;  // the first of them, from the guard's control block
    unsigned depth = 0;          // the stack's, in bytes
};

// The tool's segment from floor to the top of what it owns, and the guard,
// get the pattern; the guard's control block is kept as it is.
void fill(const Layout& layout, uint16_t floor, uint8_t (&control)[16])
{
    for (uint16_t i = 0; i < 16; ++i) {
        control[i] = dos::peek(static_cast<uint16_t>(layout.guard - 1), i);
    }
    for (uint16_t p = static_cast<uint16_t>(layout.tool + floor / 16); p != layout.guard - 1; ++p) {
        for (uint16_t i = 0; i < 16; ++i) {
            poke(p, i, pattern(p, i));
        }
    }
    for (uint16_t p = layout.guard; p != layout.guard + layout.guard_size; ++p) {
        for (uint16_t i = 0; i < 16; ++i) {
            poke(p, i, pattern(p, i));
        }
    }
}

// What the guard must hold. DOS's EXEC starts a .COM with SP at FFFEh
// whatever its block, and DOSBox's leaves there the word 0 that a RET would
// take and, below it, the far address (the PSP's segment, 100h) it starts
// the program at: those six bytes are written before the program runs.
uint8_t expected(const Layout& layout, uint16_t paragraph, uint16_t offset)
{
    const uint32_t at = uint32_t{static_cast<uint16_t>(paragraph - layout.tool)} * 16 + offset;
    if (at >= 0xfffa && at <= 0xffff) {
        const uint8_t frame[] = {
            0x00, 0x01, static_cast<uint8_t>(layout.tool), static_cast<uint8_t>(layout.tool >> 8),
            0x00, 0x00};
        return frame[at - 0xfffa];
    }
    return pattern(paragraph, offset);
}

Memory measure(const Layout& layout, uint16_t paragraphs, uint16_t floor,
               const uint8_t (&control)[16])
{
    Memory memory;
    const uint16_t mcb = static_cast<uint16_t>(layout.guard - 1);
    for (uint16_t p = mcb; p != layout.guard + layout.guard_size; ++p) {
        for (uint16_t i = 0; i < 16; ++i) {
            const uint8_t want = p == mcb ? control[i] : expected(layout, p, i);
            if (dos::peek(p, i) != want && memory.changed++ == 0) {
                memory.first_changed = static_cast<uint16_t>((p - mcb) * 16 + i);
            }
        }
    }
    // The stack starts at the top of the block, or at FFFEh where the
    // block fills the segment.
    const uint32_t top = paragraphs < 0x1000 ? uint32_t{paragraphs} * 16 : 0xfffe;
    const uint32_t owned = paragraphs < 0x1000 ? uint32_t{paragraphs} * 16 : 0x10000;
    for (uint32_t at = floor; at < owned; ++at) {
        const auto p = static_cast<uint16_t>(layout.tool + at / 16);
        const auto i = static_cast<uint16_t>(at % 16);
        if (dos::peek(p, i) != pattern(p, i)) {
            memory.depth = at < top ? static_cast<unsigned>(top - at) : 0;
            break;
        }
    }
    return memory;
}

bool run_tool(uint16_t paragraphs, uint16_t floor, uint8_t& status, Memory& memory)
{
    Layout layout;
    if (!lay_out(paragraphs, layout)) {
        return false;
    }
    uint8_t control[16];
    fill(layout, floor, control);
    block = dos::exec_block(tail);
    if (environment[0] != '\0') {
        block.environment =
            static_cast<uint16_t>(dos::program_segment() + dos::offset_of(environment) / 16);
    }
    static const char program[] = "XPIRSET.COM";
    dos::Registers exec{0x4b00, dos::offset_of(&block), 0, dos::offset_of(program)};
    if (!dos::checked(exec)) {
        return false;
    }
    status = dos::child_status();
    // The tool's block must have been the one laid out for it: its control
    // block, now free, still gives its size.
    const auto mcb = static_cast<uint16_t>(layout.tool - 1);
    if ((dos::peek(mcb, 3) | dos::peek(mcb, 4) << 8) != paragraphs) {
        return false;
    }
    memory = measure(layout, paragraphs, floor, control);
    return true;
}

unsigned number(const char* text)
{
    unsigned value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        value = value * 10 + static_cast<unsigned>(*text - '0');
    }
    return value;
}

bool write_file(const char* path, const char* text, int size)
{
    int handle = -1;
    uint16_t done = 0;
    return dos::create(path, handle) &&
           dos::write(handle, text, static_cast<uint16_t>(size), done) && dos::close(handle);
}

}  // namespace

int dosrt_main(int argc, char** argv)
{
    if (argc != 4 || strlen(argv[1]) > 8) {
        return launch_failed;
    }
    const auto paragraphs = static_cast<uint16_t>(number(argv[2]));
    const auto floor = static_cast<uint16_t>(number(argv[3]));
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
    snprintf(name, sizeof name, "%s.ENV", argv[1]);
    if (dos::open(name, dos::read_only, handle)) {
        if (!dos::read(handle, environment, sizeof environment - 2, length) ||
            !dos::close(handle)) {
            return launch_failed;
        }
    }

    snprintf(name, sizeof name, "%s.OUT", argv[1]);
    if (!dos::redirect(name, 1)) {
        return launch_failed;
    }
    snprintf(name, sizeof name, "%s.ERR", argv[1]);
    if (!dos::redirect(name, 2)) {
        return launch_failed;
    }
    uint8_t status = 0;
    Memory memory;
    if (!run_tool(paragraphs, floor, status, memory)) {
        return launch_failed;
    }
    char text[48];
    snprintf(name, sizeof name, "%s.RC", argv[1]);
    if (!write_file(name, text,
                    snprintf(text, sizeof text, "%u\r\n", static_cast<unsigned>(status)))) {
        return launch_failed;
    }
    snprintf(name, sizeof name, "%s.MEM", argv[1]);
    if (!write_file(name, text,
                    snprintf(text, sizeof text, "changed %u at %u depth %u\r\n", memory.changed,
                             static_cast<unsigned>(memory.first_changed), memory.depth))) {
        return launch_failed;
    }
    return 0;
}
