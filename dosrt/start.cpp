// SPDX-License-Identifier: MIT
// The program's start: DOS loads a .COM at offset 100h of one segment that
// CS, DS, ES and SS all hold, with the command tail at 80h, and SP at the
// top of the segment or of the memory there is.
#include <stdint.h>
#include <stdlib.h>

#include <dos.hpp>

// The program's own start, called with the command tail split into words.
int dosrt_main(int argc, char** argv);
void dosrt_flush_standard_streams();

// The code here is compiled for a 386 in real mode, and addresses the
// stack through ESP: the high half of ESP, which DOS may leave set, is
// cleared first. The binary file carries no .bss, so it is zeroed here, once
// the stack is known to lie past it.
asm(R"(
    .pushsection .text.dosrt_start, "ax", @progbits
    .code16
    .globl _start
_start:
    cld
    movzwl %sp, %esp
    cmpl $__stack_top_needed, %esp
    jae 1f
    movw $dosrt_no_memory, %dx
    movb $0x09, %ah
    int $0x21
    movw $0x4cff, %ax
    int $0x21
1:  movw $__bss_start, %di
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

}  // namespace

extern "C" {

[[gnu::used]] extern const char dosrt_no_memory[] = "xpirset: not enough memory\r\n$";

// The command tail: its length, then the bytes, ended by CR.
extern const unsigned char dosrt_command_tail[128];

// Called only by the assembly above, which link-time optimisation does not
// see: kept as used.
[[noreturn, gnu::used]] void dosrt_start()
{
    static char words[128];
    static char* argv[66];
    static char program_name[] = "xpirset";
    int argc = 0;
    argv[argc++] = program_name;
    unsigned length = dosrt_command_tail[0];
    if (length > 126) {
        length = 126;
    }
    bool in_word = false;
    for (unsigned i = 0; i < length; ++i) {
        const char c = static_cast<char>(dosrt_command_tail[1 + i]);
        if (c == '\r') {
            break;
        }
        if (c == ' ' || c == '\t') {
            words[i] = '\0';
            in_word = false;
        } else {
            words[i] = c;
            if (!in_word) {
                argv[argc++] = &words[i];
                in_word = true;
            }
        }
    }
    argv[argc] = nullptr;
    install_handlers();
    exit(dosrt_main(argc, argv));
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
