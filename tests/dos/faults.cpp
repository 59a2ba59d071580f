// SPDX-License-Identifier: MIT
// FAULTS ID: a double of DOS's file services for the DOS stage
// (.ci/dos_faults). It runs XPIRSET.COM with the command tail that ID.ARG
// holds, its standard output in ID.OUT and its standard error in ID.ERR, as
// CASERUN does, with INT 21h hooked for the run. The calls that the tool
// makes on the file that ID.FLT names (by name: 4300h, 3Dh; by a handle
// from them: 3Eh, 3Fh, 40h, 42h, 44h, 45h, 5Ch, 68h) are counted, and the
// faults that ID.FLT asks for are played in place of DOS's answer; every
// other call goes on to DOS as it came. Function 5Ch is answered here
// always, as SHARE answers it, since DOSBox has no lock service. What was
// seen goes to ID.LOG.
//
// ID.FLT, one line each:
//   file NAME            the file to watch, as the tail names it
//   busy N               the first N lock calls (5C00h) find the byte held
//                        by another (error 21h); -1 for ever
//   fail CALL K ERROR    the K-th use of CALL fails with ERROR
//   short CALL K BYTES   the K-th write takes BYTES (at most all but one of
//                        those asked) and returns their count, no carry:
//                        a full disk
//   critical CALL K DI   the K-th use of CALL raises INT 24h with DI as the
//                        drive's error, as DOS does; on "fail" the call
//                        fails with 53h and function 59h gives DI + 13h
// CALL is AH and AL in hex: AL counts for 43h, 44h, 42h and 5Ch (4400h the
// device query, 5C00h lock, 5C01h unlock, 4200h a seek from the start,
// 4201h one from here); elsewhere it is 00. ERROR and DI are hex, K is
// decimal and counts from 1; BYTES is hex.
#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <dos.hpp>

namespace {

// The caller's registers as the hook found them (offsets used by the
// assembly below: keep them in step).
struct Frame {
    uint32_t eax;    // 0
    uint32_t ebx;    // 4
    uint32_t ecx;    // 8
    uint32_t edx;    // 12
    uint32_t esi;    // 16
    uint32_t edi;    // 20
    uint32_t ebp;    // 24
    uint16_t ds;     // 28
    uint16_t es;     // 30
    uint16_t flags;  // 32: out only, for a call passed on from here
};
static_assert(offsetof(Frame, ds) == 28 && offsetof(Frame, flags) == 32);

}  // namespace

extern "C" {

[[gnu::used]] Frame faults_frame;  // the call the hook caught
[[gnu::used]] Frame faults_call;   // one passed on to DOS from here
[[gnu::used]] uint16_t faults_old21[2];
[[gnu::used]] uint8_t faults_watching;
[[gnu::used]] uint8_t faults_carry;
[[gnu::used]] uint16_t faults_critical_ax;
[[gnu::used]] uint16_t faults_critical_di;
[[gnu::used]] uint8_t faults_critical_answer;
[[gnu::used]] alignas(4) uint8_t faults_stack[2048];
// A block device's header, as BP:SI shows it to the critical-error
// handler: a chain end, attribute 0 (a block device), no routines.
[[gnu::used]] uint16_t faults_device[9] = {0xffff, 0xffff, 0, 0, 0, 1, 0, 0, 0};

// Decides what to do with the call in faults_frame: 0 passes it on to
// DOS unchanged, 1 returns faults_frame's registers with faults_carry.
uint8_t faults_decide();
extern const char faults_int21[];
void faults_call_old();
void faults_raise_critical();

}  // extern "C"

// The hook runs on its own stack in this program's segment, so that the
// code compiled for one segment finds its data; the caller's registers,
// all 32 bits of them, go back as they were, or as the played fault sets
// them.
asm(R"(
    .pushsection .text.faults_hook, "ax", @progbits
    .code16
    .globl faults_int21
faults_int21:
    cmpb $0, %cs:faults_watching
    jne 1f
    ljmp *%cs:faults_old21
1:  movl %eax, %cs:faults_frame+0
    movl %ebx, %cs:faults_frame+4
    movl %ecx, %cs:faults_frame+8
    movl %edx, %cs:faults_frame+12
    movl %esi, %cs:faults_frame+16
    movl %edi, %cs:faults_frame+20
    movl %ebp, %cs:faults_frame+24
    movw %ds, %cs:faults_frame+28
    movw %es, %cs:faults_frame+30
    movw %fs, %cs:faults_saved_fs
    movw %gs, %cs:faults_saved_gs
    movw %ss, %cs:faults_saved_ss
    movl %esp, %cs:faults_saved_esp
    movw %cs, %ax
    movw %ax, %ss
    movl $faults_stack+2048, %esp
    movw %ax, %ds
    movw %ax, %es
    cld
    calll faults_decide
    movb %al, %cs:faults_action
    movw %cs:faults_saved_ss, %ss
    movl %cs:faults_saved_esp, %esp
    movw %cs:faults_saved_fs, %fs
    movw %cs:faults_saved_gs, %gs
    movl %cs:faults_frame+0, %eax
    movl %cs:faults_frame+4, %ebx
    movl %cs:faults_frame+8, %ecx
    movl %cs:faults_frame+12, %edx
    movl %cs:faults_frame+16, %esi
    movl %cs:faults_frame+20, %edi
    movl %cs:faults_frame+24, %ebp
    movw %cs:faults_frame+30, %es
    movw %cs:faults_frame+28, %ds
    cmpb $0, %cs:faults_action
    jne 2f
    ljmp *%cs:faults_old21
2:  pushw %bp
    movw %sp, %bp
    testb $1, %cs:faults_carry
    jz 3f
    orw $1, 6(%bp)
    jmp 4f
3:  andw $0xfffe, 6(%bp)
4:  popw %bp
    iret

    # faults_call through DOS's own handler, as an INT 21h would reach it.
    .globl faults_call_old
faults_call_old:
    pushal
    pushw %ds
    pushw %es
    movw faults_call+30, %es
    movl faults_call+4, %ebx
    movl faults_call+8, %ecx
    movl faults_call+12, %edx
    movl faults_call+16, %esi
    movl faults_call+20, %edi
    pushw faults_call+28
    movl faults_call+0, %eax
    popw %ds
    pushfw
    lcall *%cs:faults_old21
    movl %eax, %cs:faults_call+0
    movl %ebx, %cs:faults_call+4
    movl %ecx, %cs:faults_call+8
    movl %edx, %cs:faults_call+12
    movl %esi, %cs:faults_call+16
    movl %edi, %cs:faults_call+20
    pushfw
    popw %cs:faults_call+32
    popw %es
    popw %ds
    popal
    retl

    # INT 24h as DOS raises it for a drive's error: AH the kind and the
    # answers allowed, AL the drive, DI the error, BP:SI the device.
    .globl faults_raise_critical
faults_raise_critical:
    pushal
    pushw %ds
    pushw %es
    movw faults_critical_ax, %ax
    movw faults_critical_di, %di
    movw $faults_device, %si
    movw %cs, %bp
    int $0x24
    movb %al, %cs:faults_critical_answer
    popw %es
    popw %ds
    popal
    retl

    .pushsection .bss.faults_hook, "aw", @nobits
faults_saved_fs: .skip 2
faults_saved_gs: .skip 2
faults_saved_ss: .skip 2
faults_saved_esp: .skip 4
faults_action: .skip 1
    .popsection
    .code16gcc
    .popsection
)");

namespace {

constexpr int launch_failed = 254;

// What ID.FLT asks for.
enum class Kind : uint8_t { fail, short_write, critical };
struct Fault {
    Kind kind = Kind::fail;
    uint16_t call = 0;
    unsigned use = 0;
    uint16_t code = 0;  // the error, the critical error's DI, or the bytes taken
    bool played = false;
};
char watched[80];
Fault faults[4];
unsigned fault_count = 0;
long busy_left = 0;

// What the run did, for ID.LOG.
struct Count {
    uint16_t call;
    unsigned uses;
};
Count counts[24];
unsigned count_used = 0;
// The file calls in order, a call repeated in a row counted once.
Count trace[64];
unsigned trace_used = 0;
bool trace_cut = false;

int handles[4] = {-1, -1, -1, -1};

struct Lock {
    int handle;
    uint32_t offset;
    uint32_t length;
};
Lock locks[8];
unsigned lock_count = 0;
unsigned locks_taken = 0;
unsigned locks_given_back = 0;
unsigned locks_refused = 0;
unsigned lock_calls = 0;
uint32_t first_lock_tick = 0;
uint32_t last_lock_tick = 0;

uint16_t pending_extended = 0;  // what 59h answers after a played failure
unsigned extended_asked = 0;
unsigned critical_raised = 0;
unsigned critical_failed = 0;
unsigned critical_other = 0;  // answers other than "fail"
uint8_t critical_last_other = 0;
unsigned console_calls = 0;

constexpr uint16_t failed_by_handler = 0x53;
constexpr uint16_t lock_violation = 0x21;

uint16_t low(uint32_t value)
{
    return static_cast<uint16_t>(value);
}

void set_low(uint32_t& value, uint16_t part)
{
    value = (value & 0xffff0000u) | part;
}

char upper(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Whether DS:DX of the call names the watched file.
bool names_watched(const Frame& frame)
{
    for (unsigned i = 0; i < sizeof watched; ++i) {
        const char c =
            static_cast<char>(dos::peek(frame.ds, static_cast<uint16_t>(low(frame.edx) + i)));
        if (upper(c) != upper(watched[i])) {
            return false;
        }
        if (c == '\0') {
            return true;
        }
    }
    return false;
}

bool tracked(int handle)
{
    for (const int h : handles) {
        if (h == handle) {
            return true;
        }
    }
    return false;
}

void track(int handle, bool on)
{
    for (int& h : handles) {
        if (on ? h == -1 : h == handle) {
            h = on ? handle : -1;
            return;
        }
    }
}

// The call as the script names it: AL counts only where it says what the
// call does.
uint16_t call_of(uint16_t ax)
{
    const auto ah = static_cast<uint8_t>(ax >> 8);
    const bool by_al = ah == 0x42 || ah == 0x43 || ah == 0x44 || ah == 0x5c;
    return by_al ? ax : static_cast<uint16_t>(ax & 0xff00);
}

unsigned count_use(uint16_t call)
{
    if (trace_used > 0 && trace[trace_used - 1].call == call) {
        ++trace[trace_used - 1].uses;
    } else if (trace_used < sizeof trace / sizeof trace[0]) {
        trace[trace_used++] = {call, 1};
    } else {
        trace_cut = true;
    }
    for (unsigned i = 0; i < count_used; ++i) {
        if (counts[i].call == call) {
            return ++counts[i].uses;
        }
    }
    if (count_used < sizeof counts / sizeof counts[0]) {
        counts[count_used++] = {call, 1};
    }
    return 1;
}

void fail_with(uint16_t error)
{
    set_low(faults_frame.eax, error);
    faults_carry = 1;
}

// The answer DOS's own handler gives to faults_frame, with the registers it
// returns.
bool pass_on()
{
    faults_call = faults_frame;
    faults_call_old();
    faults_frame.eax = faults_call.eax;
    faults_frame.ebx = faults_call.ebx;
    faults_frame.ecx = faults_call.ecx;
    faults_frame.edx = faults_call.edx;
    faults_frame.esi = faults_call.esi;
    faults_frame.edi = faults_call.edi;
    faults_carry = static_cast<uint8_t>(faults_call.flags & 1);
    return faults_carry == 0;
}

// What a drive's error looks like to INT 24h: a write (bit 0) or a read in
// the data area (bits 1-2), fail, retry and ignore allowed (bits 3-5), on
// drive C:.
uint8_t critical_error(uint16_t call, uint16_t di)
{
    const bool write = (call >> 8) == 0x40 || (call >> 8) == 0x68;
    faults_critical_ax = static_cast<uint16_t>((0x38u | 0x06u | (write ? 1u : 0u)) << 8 | 2u);
    faults_critical_di = di;
    faults_raise_critical();
    ++critical_raised;
    return faults_critical_answer;
}

// Plays a fault in place of the call. Returns 0 to pass the call on.
uint8_t play(Fault& fault)
{
    const uint16_t call = fault.call;
    switch (fault.kind) {
    case Kind::fail:
        fault.played = true;
        pending_extended = fault.code;
        fail_with(fault.code);
        return 1;
    case Kind::short_write: {
        const uint16_t asked = low(faults_frame.ecx);
        if (asked == 0) {
            return 0;  // a write of nothing cuts the file: it cannot be short
        }
        fault.played = true;
        const auto taken = fault.code < asked ? fault.code : static_cast<uint16_t>(asked - 1);
        if (taken > 0) {
            set_low(faults_frame.ecx, taken);
            if (!pass_on()) {
                return 1;
            }
            set_low(faults_frame.ecx, asked);
        }
        set_low(faults_frame.eax, taken);
        faults_carry = 0;
        return 1;
    }
    case Kind::critical: {
        fault.played = true;
        const uint8_t answer = critical_error(call, fault.code);
        if (answer == 3) {
            ++critical_failed;
            pending_extended = static_cast<uint16_t>(fault.code + 0x13);
            fail_with(failed_by_handler);
            return 1;
        }
        // Retry, ignore or abort: the drive is taken to answer the second
        // time, and the log shows what the handler said.
        ++critical_other;
        critical_last_other = answer;
        return 0;
    }
    }
    return 0;
}

// Function 5Ch as SHARE serves it: a range that another holds, or that
// overlaps one held, is a lock violation; an unlock must name a held
// range exactly.
uint8_t share(uint16_t call)
{
    const int handle = low(faults_frame.ebx);
    const uint32_t offset =
        static_cast<uint32_t>(low(faults_frame.ecx)) << 16 | low(faults_frame.edx);
    const uint32_t length =
        static_cast<uint32_t>(low(faults_frame.esi)) << 16 | low(faults_frame.edi);
    if (call == 0x5c00) {
        const uint32_t now = dos::bios_ticks();
        if (lock_calls++ == 0) {
            first_lock_tick = now;
        }
        last_lock_tick = now;
        bool busy = busy_left != 0;
        if (busy_left > 0) {
            --busy_left;
        }
        for (unsigned i = 0; i < lock_count && !busy; ++i) {
            busy = offset < locks[i].offset + locks[i].length && locks[i].offset < offset + length;
        }
        if (busy || lock_count == sizeof locks / sizeof locks[0]) {
            ++locks_refused;
            fail_with(lock_violation);
            return 1;
        }
        locks[lock_count++] = {handle, offset, length};
        ++locks_taken;
        faults_carry = 0;
        return 1;
    }
    for (unsigned i = 0; i < lock_count; ++i) {
        if (locks[i].handle == handle && locks[i].offset == offset && locks[i].length == length) {
            locks[i] = locks[--lock_count];
            ++locks_given_back;
            faults_carry = 0;
            return 1;
        }
    }
    fail_with(lock_violation);
    return 1;
}

uint8_t decide()
{
    faults_carry = 0;
    const uint16_t ax = low(faults_frame.eax);
    const auto ah = static_cast<uint8_t>(ax >> 8);
    if (ah == 0x59) {
        if (pending_extended == 0) {
            return 0;
        }
        ++extended_asked;
        // The error; class 0Bh (media), action 04h (abort), locus 02h
        // (a block device).
        set_low(faults_frame.eax, pending_extended);
        set_low(faults_frame.ebx, 0x0b04);
        set_low(faults_frame.ecx, static_cast<uint16_t>((faults_frame.ecx & 0xff) | 0x0200));
        return 1;
    }
    if (ah == 0x02 || ah == 0x06 || ah == 0x09) {
        ++console_calls;  // DOS's own messages go out this way
    }
    bool file_call = false;
    if (ah == 0x3d || ah == 0x43) {
        file_call = names_watched(faults_frame);
    } else if (ah == 0x3e || ah == 0x3f || ah == 0x40 || ah == 0x42 || ah == 0x44 || ah == 0x45 ||
               ah == 0x5c || ah == 0x68) {
        file_call = tracked(low(faults_frame.ebx));
    }
    if (!file_call) {
        pending_extended = 0;
        return 0;
    }
    const uint16_t call = call_of(ax);
    const unsigned use = count_use(call);
    pending_extended = 0;
    for (unsigned i = 0; i < fault_count; ++i) {
        if (faults[i].call == call && faults[i].use == use && !faults[i].played) {
            if (const uint8_t action = play(faults[i]); action != 0) {
                return action;
            }
        }
    }
    if (ah == 0x5c) {
        return share(call);
    }
    // Passed on here rather than by the hook, to see the handles that open,
    // duplicate and close make and end.
    const int handle = low(faults_frame.ebx);
    const bool done = pass_on();
    if (done && (ah == 0x3d || ah == 0x45)) {
        track(low(faults_frame.eax), true);
    } else if (done && ah == 0x3e) {
        track(handle, false);
    }
    return 1;
}

}  // namespace

extern "C" [[gnu::used]] uint8_t faults_decide()
{
    return decide();
}

namespace {

bool read_file(const char* path, char* data, uint16_t size, uint16_t& length)
{
    int handle = -1;
    if (!dos::open(path, dos::read_only, handle)) {
        return false;
    }
    const bool read = dos::read(handle, data, size, length);
    return dos::close(handle) && read;
}

const char* skip_space(const char* at)
{
    while (*at == ' ' || *at == '\t') {
        ++at;
    }
    return at;
}

const char* word(const char* at, char* out, unsigned size)
{
    at = skip_space(at);
    unsigned used = 0;
    while (*at != '\0' && *at != ' ' && *at != '\t' && *at != '\r' && *at != '\n') {
        if (used + 1 < size) {
            out[used++] = *at;
        }
        ++at;
    }
    out[used] = '\0';
    return at;
}

bool number(const char* text, unsigned base, long& value)
{
    bool negative = false;
    if (*text == '-') {
        negative = true;
        ++text;
    }
    if (*text == '\0') {
        return false;
    }
    value = 0;
    for (; *text != '\0'; ++text) {
        const char c = upper(*text);
        const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : 99;
        if (digit >= static_cast<int>(base)) {
            return false;
        }
        value = value * static_cast<long>(base) + digit;
    }
    if (negative) {
        value = -value;
    }
    return true;
}

bool parse_line(const char* line)
{
    char verb[16];
    char a[80];
    char b[16];
    char c[16];
    line = word(line, verb, sizeof verb);
    if (verb[0] == '\0') {
        return true;
    }
    line = word(line, a, sizeof a);
    line = word(line, b, sizeof b);
    word(line, c, sizeof c);
    if (strcmp(verb, "file") == 0) {
        snprintf(watched, sizeof watched, "%s", a);
        return a[0] != '\0';
    }
    long value = 0;
    if (strcmp(verb, "busy") == 0) {
        return number(a, 10, busy_left);
    }
    if (fault_count == sizeof faults / sizeof faults[0]) {
        return false;
    }
    Fault& fault = faults[fault_count++];
    long use = 0;
    if (!number(a, 16, value) || !number(b, 10, use) || use < 1) {
        return false;
    }
    fault.call = static_cast<uint16_t>(value);
    fault.use = static_cast<unsigned>(use);
    if (strcmp(verb, "short") == 0) {
        fault.kind = Kind::short_write;
    } else if (strcmp(verb, "critical") == 0) {
        fault.kind = Kind::critical;
    } else if (strcmp(verb, "fail") != 0) {
        return false;
    }
    if (!number(c, 16, value)) {
        return false;
    }
    fault.code = static_cast<uint16_t>(value);
    return true;
}

bool read_script(const char* id)
{
    static char script[512];
    char name[16];
    snprintf(name, sizeof name, "%s.FLT", id);
    uint16_t length = 0;
    if (!read_file(name, script, sizeof script - 1, length) || length == sizeof script - 1) {
        return false;
    }
    script[length] = '\0';
    for (char* line = script; *line != '\0';) {
        char* end = line;
        while (*end != '\0' && *end != '\n') {
            ++end;
        }
        const bool last = *end == '\0';
        *end = '\0';
        if (!parse_line(line)) {
            return false;
        }
        line = last ? end : end + 1;
    }
    return watched[0] != '\0';
}

unsigned char tail[128];

dos::ExecBlock block;

// Runs the tool with INT 21h hooked; the hook watches only while it runs.
bool run_tool(uint8_t& status)
{
    dos::Registers shrink{0x4a00, 0x1000};
    if (!dos::checked(shrink)) {
        return false;
    }
    const uint16_t segment = dos::program_segment();
    block = dos::exec_block(tail);
    static const char program[] = "XPIRSET.COM";
    const dos::Vector old = dos::get_vector(0x21);
    faults_old21[0] = old.offset;
    faults_old21[1] = old.segment;
    dos::set_vector(0x21, {dos::offset_of(faults_int21), segment});
    faults_watching = 1;
    dos::Registers exec{0x4b00, dos::offset_of(&block), 0, dos::offset_of(program)};
    const bool ran = dos::call(exec);
    faults_watching = 0;
    dos::set_vector(0x21, old);
    if (!ran) {
        return false;
    }
    status = dos::child_status();
    return true;
}

char log_text[1536];
unsigned log_used = 0;

[[gnu::format(printf, 1, 2)]] void note(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    const int size = vsnprintf(log_text + log_used, sizeof log_text - log_used, format, arguments);
    va_end(arguments);
    if (size > 0) {
        log_used += static_cast<unsigned>(size);
        if (log_used >= sizeof log_text) {
            log_used = sizeof log_text - 1;
        }
    }
}

bool write_log(const char* id, uint8_t status)
{
    note("status %u\r\n", static_cast<unsigned>(status));
    note("calls");
    for (unsigned i = 0; i < count_used; ++i) {
        note(" %04X:%u", counts[i].call, counts[i].uses);
    }
    note("\r\ntrace");
    for (unsigned i = 0; i < trace_used; ++i) {
        note(trace[i].uses == 1 ? " %04X" : " %04Xx%u", trace[i].call, trace[i].uses);
    }
    note(trace_cut ? " ...\r\n" : "\r\n");
    constexpr const char* kinds[] = {"fail", "short", "critical"};
    for (unsigned i = 0; i < fault_count; ++i) {
        const Fault& fault = faults[i];
        note("%s %s %04X %u %X\r\n", fault.played ? "played" : "unplayed",
             kinds[static_cast<unsigned>(fault.kind)], fault.call, fault.use, fault.code);
    }
    const uint32_t waited = last_lock_tick >= first_lock_tick
                                ? last_lock_tick - first_lock_tick
                                : 0x1800b0u - first_lock_tick + last_lock_tick;
    note("locks calls %u taken %u refused %u given %u held %u waited %lu\r\n", lock_calls,
         locks_taken, locks_refused, locks_given_back, lock_count,
         static_cast<unsigned long>(waited));
    note("critical raised %u failed %u other %u last %u extended %u\r\n", critical_raised,
         critical_failed, critical_other, static_cast<unsigned>(critical_last_other),
         extended_asked);
    note("console %u\r\n", console_calls);
    char name[16];
    snprintf(name, sizeof name, "%s.LOG", id);
    int handle = -1;
    uint16_t done = 0;
    return dos::create(name, handle) &&
           dos::write(handle, log_text, static_cast<uint16_t>(log_used), done) &&
           dos::close(handle) && done == log_used;
}

}  // namespace

int dosrt_main(int argc, char** argv)
{
    if (argc != 2 || strlen(argv[1]) > 8) {
        return launch_failed;
    }
    const char* id = argv[1];
    if (!read_script(id)) {
        return launch_failed;
    }
    char name[16];
    snprintf(name, sizeof name, "%s.ARG", id);
    uint16_t length = 0;
    if (!read_file(name, reinterpret_cast<char*>(tail + 1), 126, length)) {
        return launch_failed;
    }
    tail[0] = static_cast<unsigned char>(length);
    tail[1 + length] = '\r';
    snprintf(name, sizeof name, "%s.OUT", id);
    if (!dos::redirect(name, 1)) {
        return launch_failed;
    }
    snprintf(name, sizeof name, "%s.ERR", id);
    if (!dos::redirect(name, 2)) {
        return launch_failed;
    }
    uint8_t status = 0;
    if (!run_tool(status)) {
        return launch_failed;
    }
    return write_log(id, status) ? 0 : launch_failed;
}
