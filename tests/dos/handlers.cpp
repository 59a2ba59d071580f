// SPDX-License-Identifier: MIT
// HANDLERS: calls the runtime's INT 24h and INT 23h handlers as DOS would,
// since no drive under DOSBox raises a critical error and no key is pressed
// there. Prints one line for each thing it finds, and exits 0 only if the
// runtime has put its own handlers in place and each answers as it must:
// a drive's error with "fail" (3), Ctrl-C by letting the program go on.
#include <stdint.h>
#include <stdio.h>

#include <dos.hpp>

namespace {

uint16_t code_segment()
{
    uint16_t segment = 0;
    asm("movw %%cs, %0" : "=r"(segment));
    return segment;
}

// What DOS passes for "drive A: not ready" while reading, with fail, retry
// and ignore all allowed (AH bits 3, 4 and 5).
uint8_t critical_error_answer()
{
    uint16_t ax = 0x3800;
    uint16_t di = 0x0002;
    asm volatile("int $0x24" : "+a"(ax), "+D"(di) : : "memory");
    return static_cast<uint8_t>(ax);
}

}  // namespace

int dosrt_main(int /*argc*/, char** /*argv*/)
{
    bool ok = true;
    const uint16_t segment = code_segment();
    constexpr uint8_t vectors[] = {0x23, 0x24};
    for (const uint8_t vector : vectors) {
        const bool own = dos::get_vector(vector).segment == segment;
        printf("INT %Xh: %s\n", vector, own ? "this program's" : "another's");
        ok = ok && own;
    }
    const uint8_t answer = critical_error_answer();
    printf("critical error answered %u\n", static_cast<unsigned>(answer));
    ok = ok && answer == 3;
    // DOS's own handler would end the program here.
    asm volatile("int $0x23" : : : "memory");
    printf("Ctrl-C: went on\n");
    return ok ? 0 : 1;
}
