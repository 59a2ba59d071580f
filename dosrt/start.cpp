// SPDX-License-Identifier: MIT
// The program's start: DOS loads a .COM at offset 100h of one segment that
// CS, DS, ES and SS all hold, with the command tail at 80h.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <dos.hpp>

#include "dosrt/long_line.hpp"

// The program's own start, called with its command line split into words.
int dosrt_main(int argc, char** argv);
bool dosrt_line_cut();
void dosrt_flush_standard_streams();

// The code here is compiled for a 386 in real mode, and addresses the
// stack through ESP. The stack goes at the top of the program's own block,
// whose end DOS gives at PSP offset 2: DOS may start a .COM with SP at the
// top of the segment when its block is smaller, and a stack there would
// write over the next block, another program's or DOS's own. ESP is set in
// one move, so that an interrupt never finds it half made. Where code,
// data and stack do not fit in the block, the program stops before it has
// written anything but DOS's call, whose frame lies below the top of the
// block. The binary file carries no .bss, so it is zeroed here, once the
// stack is known to lie past it.
asm(R"(
    .pushsection .text.dosrt_start, "ax", @progbits
    .code16
    .globl _start
_start:
    cld
    movw 0x02, %ax
    movw %cs, %bx
    subw %bx, %ax
    movl $0xfffe, %edx
    cmpw $0x1000, %ax
    jae 1f
    movzwl %ax, %edx
    shll $4, %edx
1:  movl %edx, %esp
    cmpl $__stack_top_needed, %esp
    jae 2f
    movw $0x4000, %ax
    movw $2, %bx
    movw $(dosrt_no_memory_end - dosrt_no_memory), %cx
    movw $dosrt_no_memory, %dx
    int $0x21
    movw $0x4cff, %ax
    int $0x21
dosrt_no_memory:
    .ascii "xpirset: not enough memory\r\n"
dosrt_no_memory_end:
2:  movw $__bss_start, %di
    movw $__bss_end, %cx
    subw %di, %cx
    xorb %al, %al
    rep stosb
    calll dosrt_start

    # INT 23h, Ctrl-C and Ctrl-Break: returning with IRET tells DOS to go
    # on with the call it was in, as if no key had been pressed.
    .globl dosrt_ignore_break
dosrt_ignore_break:
    iret

    # INT 24h, a drive's critical error: AL 3 answers "fail", and the call
    # that met the error returns its failure to the program.
    .globl dosrt_fail_critical_error
dosrt_fail_critical_error:
    movb $3, %al
    iret
    .code16gcc
    .popsection
)");

extern "C" {

extern const char dosrt_ignore_break[];
extern const char dosrt_fail_critical_error[];

// The command tail: its length, then the bytes, ended by CR; and the
// segment of the program's environment.
extern const unsigned char dosrt_command_tail[128];
extern const uint16_t dosrt_environment;

}  // extern "C"

namespace {

// An unattended node must never stop at DOS's "Abort, Retry, Fail?"
// prompt, and a key pressed between the record's write and its commit must
// not stop the program there: a drive's error fails the call that met it,
// which the tool reports as any other failure, and Ctrl-C and Ctrl-Break
// are ignored for the whole run, whose waits all have bounds. The vectors
// go back as they were found before the program ends.
constexpr uint8_t break_vector = 0x23;
constexpr uint8_t critical_error_vector = 0x24;
dos::Vector saved_break;
dos::Vector saved_critical_error;
bool installed = false;

uint16_t code_segment()
{
    uint16_t segment = 0;
    asm("movw %%cs, %0" : "=r"(segment));
    return segment;
}

void install_handlers()
{
    saved_break = dos::get_vector(break_vector);
    saved_critical_error = dos::get_vector(critical_error_vector);
    const uint16_t segment = code_segment();
    dos::set_vector(break_vector, {dos::offset_of(dosrt_ignore_break), segment});
    dos::set_vector(critical_error_vector, {dos::offset_of(dosrt_fail_critical_error), segment});
    installed = true;
}

void restore_handlers()
{
    if (installed) {
        dos::set_vector(critical_error_vector, saved_critical_error);
        dos::set_vector(break_vector, saved_break);
    }
}

// The line the program is given, and its words.
constexpr unsigned line_size = 256;
char line[line_size];
char* words[line_size / 2 + 2];
bool line_cut = false;

// Copies the environment's string at offset, its NUL included, into to;
// false where it is longer than size.
bool copy_string(uint16_t segment, uint16_t offset, char* to, unsigned size)
{
    for (unsigned i = 0; i < size; ++i) {
        if ((to[i] = static_cast<char>(dos::peek(segment, static_cast<uint16_t>(offset + i)))) ==
            '\0') {
            return true;
        }
    }
    return false;
}

// The whole line from CMDLINE, where it holds this run's line; nullptr
// where it does not. The environment holds strings (NAME=value) up to an
// empty one, then a count of 1 and the path the program was started from.
char* whole_line(const char* received)
{
    static char program[80];
    const uint16_t segment = dosrt_environment;
    bool found = false;
    for (uint16_t offset = 0; segment != 0 && offset < 0x8000;) {
        if (dos::peek(segment, offset) == 0) {
            const char* tail = found &&
                                       dos::peek(segment, static_cast<uint16_t>(offset + 1)) == 1 &&
                                       copy_string(segment, static_cast<uint16_t>(offset + 3),
                                                   program, sizeof program)
                                   ? dosrt::long_line::whole_tail(line + 8, program, received,
                                                                  dosrt::long_line::tail_limit)
                                   : nullptr;
            return tail == nullptr ? nullptr : line + (tail - line);
        }
        if (!found) {
            found =
                copy_string(segment, offset, line, line_size) && memcmp(line, "CMDLINE=", 8) == 0;
        }
        while (dos::peek(segment, offset++) != 0) {
        }
    }
    return nullptr;
}

}  // namespace

// Whether DOS may have cut the line and CMDLINE did not give it whole: the
// program is then given the words that DOS passed, and must not act on them.
bool dosrt_line_cut()
{
    return line_cut;
}

extern "C" {

// Called only by the assembly above, which link-time optimisation does not
// see: kept as used.
[[noreturn, gnu::used]] void dosrt_start()
{
    static char program_name[] = "xpirset";
    const unsigned length = dosrt_command_tail[0];
    const auto* received = reinterpret_cast<const char*>(dosrt_command_tail + 1);
    char* text = nullptr;
    if (length >= dosrt::long_line::tail_limit) {
        text = whole_line(received);
        line_cut = text == nullptr;
    }
    if (text == nullptr) {
        text = line;
        unsigned i = 0;
        for (; i < length && i < dosrt::long_line::tail_limit && received[i] != '\r'; ++i) {
            line[i] = received[i];
        }
        line[i] = '\0';
    }
    int argc = 0;
    words[argc++] = program_name;
    bool in_word = false;
    for (char* c = text; *c != '\0'; ++c) {
        if (*c == ' ' || *c == '\t') {
            *c = '\0';
            in_word = false;
        } else if (!in_word) {
            words[argc++] = c;
            in_word = true;
        }
    }
    words[argc] = nullptr;
    install_handlers();
    exit(dosrt_main(argc, words));
}

void exit(int status)
{
    dosrt_flush_standard_streams();
    restore_handlers();
    dos::exit(static_cast<uint8_t>(status));
}

void abort()
{
    restore_handlers();
    dos::exit(255);
}

int abs(int value)
{
    return value < 0 ? -value : value;
}

long labs(long value)
{
    return value < 0 ? -value : value;
}

}  // extern "C"
