// SPDX-License-Identifier: MIT
// DOS's services as the runtime and the tool's DOS files call them: one
// small function for each, through INT 21h (or the BIOS's INT 1Ah for the
// clock). Each returns false on failure with errno set from DOS's error
// code. Pointers are offsets in the program's one segment, which DS and ES
// hold.
#pragma once

#include <stdint.h>

namespace dos {

// INT 21h with these registers in and out; false when DOS sets carry, and
// then ax holds DOS's error code.
struct Registers {
    uint16_t ax = 0;
    uint16_t bx = 0;
    uint16_t cx = 0;
    uint16_t dx = 0;
    uint16_t si = 0;
    uint16_t di = 0;
};

inline bool call(Registers& r)
{
    bool carry = false;
    asm volatile("int $0x21"
                 : "=@ccc"(carry), "+a"(r.ax), "+b"(r.bx), "+c"(r.cx), "+d"(r.dx), "+S"(r.si),
                   "+D"(r.di)
                 :
                 : "memory");
    return !carry;
}

inline uint16_t offset_of(const void* pointer)
{
    return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(pointer));
}

// Sets errno from a DOS error code and returns false.
bool failed(uint16_t dos_error);

// Whether a call succeeded; errno set from its error code when not.
inline bool checked(Registers& r)
{
    return call(r) || failed(r.ax);
}

// Function 3Dh: mode 0 read, 2 read and write, with the sharing bits.
constexpr uint8_t read_only = 0x00;
constexpr uint8_t read_write = 0x02;
constexpr uint8_t deny_none = 0x40;
inline bool open(const char* path, uint8_t mode, int& handle)
{
    Registers r{static_cast<uint16_t>(0x3d00 | mode), 0, 0, offset_of(path)};
    if (!checked(r)) {
        return false;
    }
    handle = r.ax;
    return true;
}

inline bool close(int handle)
{
    Registers r{0x3e00, static_cast<uint16_t>(handle)};
    return checked(r);
}

// Function 3Ch: a new empty file, or an existing one emptied.
inline bool create(const char* path, int& handle)
{
    Registers r{0x3c00, 0, 0, offset_of(path)};
    if (!checked(r)) {
        return false;
    }
    handle = r.ax;
    return true;
}

// Function 46h: standard handle target becomes a new file at path, as a
// launcher gives a program its output.
inline bool redirect(const char* path, int target)
{
    int handle = -1;
    if (!create(path, handle)) {
        return false;
    }
    Registers r{0x4600, static_cast<uint16_t>(handle), static_cast<uint16_t>(target)};
    const bool done = checked(r);
    return close(handle) && done;
}

// The one segment this program lives in.
inline uint16_t program_segment()
{
    uint16_t segment = 0;
    asm("movw %%cs, %0" : "=r"(segment));
    return segment;
}

// Function 4B00h's parameter block: the environment (0: a copy of this
// program's), the command tail, and the two FCBs.
struct [[gnu::packed]] ExecBlock {
    uint16_t environment;
    uint16_t tail_offset;
    uint16_t tail_segment;
    uint16_t fcb1_offset;
    uint16_t fcb1_segment;
    uint16_t fcb2_offset;
    uint16_t fcb2_segment;
};

// The block for a program started from this one: the tail given, and this
// program's own FCBs.
inline ExecBlock exec_block(const unsigned char* tail)
{
    const uint16_t segment = program_segment();
    return {0, offset_of(tail), segment, 0x5c, segment, 0x6c, segment};
}

// Function 4Dh: the status that the program EXEC ran last ended with.
inline uint8_t child_status()
{
    Registers r{0x4d00};
    call(r);
    return static_cast<uint8_t>(r.ax);
}

// A byte of another segment: the environment's, or memory DOS owns.
inline uint8_t peek(uint16_t segment, uint16_t offset)
{
    uint8_t value = 0;
    asm volatile("movw %w1, %%fs\n\t"
                 "movb %%fs:(%2), %0"
                 : "=q"(value)
                 : "r"(segment), "r"(static_cast<uint32_t>(offset))
                 : "memory");
    return value;
}

// Function 3Fh: done is what arrived, 0 at the end of the file.
inline bool read(int handle, void* data, uint16_t size, uint16_t& done)
{
    Registers r{0x3f00, static_cast<uint16_t>(handle), size, offset_of(data)};
    if (!checked(r)) {
        return false;
    }
    done = r.ax;
    return true;
}

// Function 40h: done is what the file took, less than size on a full disk.
// A size of 0 cuts the file at the current position: callers that mean to
// write nothing must not call this.
inline bool write(int handle, const void* data, uint16_t size, uint16_t& done)
{
    Registers r{0x4000, static_cast<uint16_t>(handle), size, offset_of(data)};
    if (!checked(r)) {
        return false;
    }
    done = r.ax;
    return true;
}

// Function 42h: whence as SEEK_SET, SEEK_CUR, SEEK_END; position the new
// offset from the start.
inline bool seek(int handle, long offset, int whence, long& position)
{
    const auto bits = static_cast<uint32_t>(offset);
    Registers r{static_cast<uint16_t>(0x4200 | (whence & 3)), static_cast<uint16_t>(handle),
                static_cast<uint16_t>(bits >> 16), static_cast<uint16_t>(bits)};
    if (!checked(r)) {
        return false;
    }
    position = static_cast<long>((static_cast<uint32_t>(r.dx) << 16) | r.ax);
    return true;
}

// Function 68h (DOS 3.3 and later): the file's buffers and directory entry
// to the disk. raw_error is DOS's code on failure, so that a DOS without
// the function can be told apart.
inline bool commit(int handle, uint16_t& raw_error)
{
    Registers r{0x6800, static_cast<uint16_t>(handle)};
    if (call(r)) {
        return true;
    }
    raw_error = r.ax;
    return failed(r.ax);
}

// Function 45h: a second handle on the same open file.
inline bool duplicate(int handle, int& copy)
{
    Registers r{0x4500, static_cast<uint16_t>(handle)};
    if (!checked(r)) {
        return false;
    }
    copy = r.ax;
    return true;
}

// Function 4300h: the file's attribute bits.
constexpr uint16_t attribute_read_only = 0x01;
constexpr uint16_t attribute_directory = 0x10;
inline bool attributes(const char* path, uint16_t& bits)
{
    Registers r{0x4300, 0, 0, offset_of(path)};
    if (!checked(r)) {
        return false;
    }
    bits = r.cx;
    return true;
}

// Function 4400h: whether the handle is a character device (NUL, CON, a
// printer) rather than a file on a disk.
inline bool is_device(int handle, bool& device)
{
    Registers r{0x4400, static_cast<uint16_t>(handle)};
    if (!checked(r)) {
        return false;
    }
    device = (r.dx & 0x80) != 0;
    return true;
}

// Function 35h: the far address an interrupt vector holds.
struct Vector {
    uint16_t offset = 0;
    uint16_t segment = 0;
};
inline Vector get_vector(uint8_t number)
{
    Vector vector;
    asm volatile("pushw %%es\n\t"
                 "int $0x21\n\t"
                 "movw %%es, %0\n\t"
                 "popw %%es"
                 : "=r"(vector.segment), "=b"(vector.offset)
                 : "a"(static_cast<uint16_t>(0x3500 | number))
                 : "memory");
    return vector;
}

// Function 25h: points an interrupt vector at a far address.
inline void set_vector(uint8_t number, Vector vector)
{
    asm volatile("pushw %%ds\n\t"
                 "movw %w2, %%ds\n\t"
                 "int $0x21\n\t"
                 "popw %%ds"
                 :
                 : "a"(static_cast<uint16_t>(0x2500 | number)), "d"(vector.offset),
                   "r"(vector.segment)
                 : "memory");
}

// Function 59h: what the last call's failure really was, where DOS answers
// with 53h ("failed by the critical-error handler"). It changes DS, ES and
// BP, which are kept around it.
inline uint16_t extended_error()
{
    uint16_t ax = 0x5900;
    uint16_t bx = 0;
    asm volatile("pushw %%ds\n\t"
                 "pushw %%es\n\t"
                 "pushl %%ebp\n\t"
                 "int $0x21\n\t"
                 "popl %%ebp\n\t"
                 "popw %%es\n\t"
                 "popw %%ds"
                 : "+a"(ax), "+b"(bx)
                 :
                 : "cx", "dx", "si", "di", "memory");
    return ax;
}

[[noreturn]] inline void exit(uint8_t status)
{
    Registers r{static_cast<uint16_t>(0x4c00 | status)};
    call(r);
    __builtin_unreachable();
}

// The BIOS's tick count since midnight, about 18.2 a second, read where
// the BIOS keeps it, 0040:006C, in one instruction that the timer cannot
// split. INT 1Ah would give it too, but would also clear the flag that
// tells DOS that midnight passed, and the date would not move on.
inline uint32_t bios_ticks()
{
    uint32_t count = 0;
    asm volatile("pushw %%fs\n\t"
                 "movw $0x40, %%ax\n\t"
                 "movw %%ax, %%fs\n\t"
                 "movl %%fs:0x6c, %0\n\t"
                 "popw %%fs"
                 : "=r"(count)
                 :
                 : "ax", "memory");
    return count;
}

// INT 2Fh function 1680h: gives the rest of this time slice to the other
// programs of a multitasker (Windows, OS/2, DESQview, a DPMI host). False
// where nothing took the call (AL comes back 80h).
inline bool release_time_slice()
{
    uint16_t ax = 0x1680;
    asm volatile("int $0x2f" : "+a"(ax) : : "memory");
    return (ax & 0xff) == 0;
}

// Function 5Ch: locks (unlock false) or unlocks length bytes at offset.
// raw_error is DOS's code on failure: 01h where no lock service is loaded,
// 21h where another holds the range.
inline bool lock(int handle, uint32_t offset, uint32_t length, bool unlock, uint16_t& raw_error)
{
    Registers r{static_cast<uint16_t>(unlock ? 0x5c01 : 0x5c00),
                static_cast<uint16_t>(handle),
                static_cast<uint16_t>(offset >> 16),
                static_cast<uint16_t>(offset),
                static_cast<uint16_t>(length >> 16),
                static_cast<uint16_t>(length)};
    if (call(r)) {
        return true;
    }
    raw_error = r.ax;
    return failed(r.ax);
}

}  // namespace dos
