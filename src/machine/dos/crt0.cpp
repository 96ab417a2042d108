// crt0.cpp - the start of HUEWAVE.COM.
//
// DOS loads a .COM image at offset 100h of one segment and jumps to its
// first byte with CS = DS = ES = SS, the program segment prefix below it
// and SP at the top of the segment. Code, data, .bss and stack share these
// 64 KiB. The start clears .bss, runs the static initialisers, hands the
// command line to main and ends through INT 21h function 4Ch.
#include "machine/dos/dos_platform.h"

int main(int argc, char** argv);

extern "C" {
typedef void (*Initialiser)();
extern Initialiser __init_array_start[];
extern Initialiser __init_array_end[];
[[noreturn]] void dos_start();
[[noreturn]] void dos_exit(uint8_t status);
}

// The compiler's 16-bit code addresses through 32-bit registers, so the
// stack pointer's upper half must be 0. A segment too small for .bss and
// the stack (less than 64 KiB free) ends the program at once.
asm(".section .text.entry, \"ax\"\n"
    ".globl _start\n"
    "_start:\n\t"
    "cld\n\t"
    "cmpw $__stack_floor, %sp\n\t"
    "jb 1f\n\t"
    "movzwl %sp, %esp\n\t"
    "movw $__bss_start, %di\n\t"
    "movw $__bss_end, %cx\n\t"
    "subw %di, %cx\n\t"
    "xorb %al, %al\n\t"
    "rep stosb\n\t"
    "calll dos_start\n"
    "1:\n\t"
    "movw $0x4c01, %ax\n\t"
    "int $0x21\n");

void dos_exit(uint8_t status)
{
    for (;;)
        asm volatile("int $0x21" : : "a"(0x4c00 | status) : "memory");
}

static char* argv_words[max_command_words + 1];

void dos_start()
{
    for (Initialiser* init = __init_array_start; init != __init_array_end; ++init)
        (*init)();
    int argc = split_command_line(argv_words, max_command_words);
    dos_exit(static_cast<uint8_t>(main(argc, argv_words)));
}
