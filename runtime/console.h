// What each machine's runtime gives the console calls of console.cpp, which are written once for
// both: how bytes of the program reach a DOS call, and what follows an exit call that returned.
#pragma once

#include <cstdint>

// INT 21h AH=40h to standard output: n bytes of the program's.
void dos_write(const char* bytes, int n);
// INT 21h AH=0Ah on a line buffer of the program's: room, count, text (as DOS lays it out).
void dos_read_line(char* buffer);
// INT 21h AH=4Ch came back, which DOS never does.
[[noreturn]] void dos_exit_returned(int status);
