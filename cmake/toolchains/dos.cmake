# SPDX-License-Identifier: MIT
# 16-bit DOS: a real-mode .COM program for a 386 or later, made by Debian's
# i686 cross compiler in its 16-bit mode, with the runtime in dosrt/ instead
# of a C library. Run under DOSBox by .ci/dos.
set(CMAKE_SYSTEM_NAME DOS)
set(CMAKE_SYSTEM_PROCESSOR i386)

set(CMAKE_C_COMPILER i686-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER i686-linux-gnu-g++)

# Nothing here links without the runtime's linker script.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

# The C++ library's headers and the compiler's own, but not glibc's: the
# runtime's headers stand in for the C library's.
set(dosrt_include ${CMAKE_CURRENT_LIST_DIR}/../../dosrt/include)
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=include
                OUTPUT_VARIABLE dos_gcc_include OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -xc++ -E -v /dev/null
                OUTPUT_QUIET ERROR_VARIABLE dos_search)
string(REGEX MATCHALL "[^ \n]*/c\\+\\+/[0-9]+[^ \n]*" dos_cxx_includes "${dos_search}")
set(dos_includes "-nostdinc -isystem ${dosrt_include}")
foreach(dir IN LISTS dos_cxx_includes)
  string(APPEND dos_includes " -isystem ${dir}")
endforeach()
string(APPEND dos_includes " -isystem ${dos_gcc_include}")

# Real mode, small, with nothing from a hosted system: no position-
# independent code (it needs a GOT), no fortified calls, no stack
# protector, no unwind tables. -Os in every build type: at -O0 the program
# does not fit in its segment. Link-time optimisation across the tool and
# its runtime, and arguments in registers (-mregparm=3, which the runtime's
# assembly meets only in dosrt_start, an entry without arguments): every
# byte of a .COM file is memory the board does not have while it runs.
# Without a frame pointer: GCC keeps one at -Os for 32-bit code, where an
# address from EBP is a byte shorter than one from ESP, but here every
# address carries the 16-bit mode's prefix anyway, and the register freed
# saves more (about 2 KB). No jump tables: each entry takes 4 bytes, more
# than the few compares of the tool's switches.
set(CMAKE_CXX_FLAGS_INIT "-flto -mregparm=3 -fomit-frame-pointer -fno-jump-tables -m16 -march=i386 -ffreestanding -fno-rtti -fno-pic -fno-pie \
-fno-asynchronous-unwind-tables -fno-stack-protector -fno-threadsafe-statics -U_FORTIFY_SOURCE \
-ffunction-sections -fdata-sections ${dos_includes}")
foreach(config DEBUG RELEASE RELWITHDEBINFO MINSIZEREL)
  set(CMAKE_CXX_FLAGS_${config} "-Os" CACHE STRING "every build type is -Os on DOS" FORCE)
endforeach()
set(CMAKE_EXE_LINKER_FLAGS_INIT "-flto -mregparm=3 -fomit-frame-pointer -fno-jump-tables -Os -m16 -nostdlib -static -no-pie -Wl,--gc-sections -Wl,--build-id=none")

# The tests run on the build machine, against the native build: .ci/dos.
set(XPIRSET_TESTS OFF CACHE BOOL "the unit tests do not run on DOS" FORCE)

set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
