/* SPDX-License-Identifier: MIT */
/* A .COM program: one segment, loaded at offset 100h after the PSP, with its
   code, its data, its zeroed data and its stack. The link fails when they
   do not fit in 64 KB. The link makes an ELF file, which objcopy turns into
   the .COM file's bytes: the linker's own binary output keeps every copy of
   a constant that several objects define. */
OUTPUT_ARCH(i386)
ENTRY(_start)

dosrt_command_tail = 0x80;
dosrt_environment = 0x2c;
/* The least stack the program runs with, below the top of the segment; a
   link may ask for more with --defsym. The DOS stage measures the deepest
   run and wants 2 KB of this left above it: 9 KB, as the deepest run
   takes about 6.2 KB since a refused option's words are written on one
   line. */
dosrt_stack_size = DEFINED(dosrt_stack_size) ? dosrt_stack_size : 0x2400;

SECTIONS
{
    . = 0x100;
    .text : {
        KEEP(*(.text.dosrt_start))
        *(.text .text.*)
    }
    .rodata : { *(.rodata .rodata.*) }
    .data : { *(.data .data.* .data.rel.ro .data.rel.ro.*) }
    /* Nothing runs constructors on DOS: an object that needs one fails
       the link instead. */
    .init_array : { *(.init_array .init_array.* .ctors .ctors.*) }
    .bss (NOLOAD) : {
        __bss_start = .;
        *(.bss .bss.*)
        *(COMMON)
        __bss_end = .;
    }
    __stack_top_needed = __bss_end + dosrt_stack_size;
    /DISCARD/ : { *(.comment) *(.note .note.*) *(.eh_frame .eh_frame_hdr) *(.gnu.*) }
}

ASSERT(SIZEOF(.init_array) == 0, "a static object needs a constructor, which DOS does not run")
ASSERT(__stack_top_needed <= 0xfffe, "xpirset.com does not fit in one 64 KB segment with its data and stack")
