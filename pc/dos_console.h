// The console device as DOS's handle functions reach it: the same output and input paths as the
// console functions of INT 21h (dos.cpp), Ctrl-C checks included.
//
// Provides: dos_console_write, dos_console_read.
#pragma once

#include <cstdint>

struct Pc;
struct Regs;

// One byte to standard output, as AH=40h writes it (^C looked for before every 64th).
void dos_console_write(Pc& pc, uint8_t ch, const Regs& entry);

// Up to count bytes of a line typed at the console into seg:off, as AH=3Fh reads the console:
// DOS edits a line of up to 127 characters as AH=0Ah does, adds CR LF (the LF echoed), and hands
// it out over as many reads as it takes. Returns the bytes given.
uint16_t dos_console_read(Pc& pc, uint16_t seg, uint16_t off, uint16_t count, const Regs& entry);
