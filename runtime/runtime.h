// The machine as the program sees it: what a DOS compiler's dos.h and conio.h give a C program.
// This is the only header of the machine that the program includes. Everything the program does
// to its machine goes through these calls; each is an instruction boundary of the emulated PC
// (time moves on, due device events run, pending interrupts are delivered) before it does its
// work.
#pragma once

#include <cstdint>

// Register blocks for int86 / int86x, laid out as a DOS compiler lays them out: the byte view
// overlays the word view (AL is the low byte of AX).
struct WORDREGS {
  uint16_t ax, bx, cx, dx, si, di, cflag, flags;
};
struct BYTEREGS {
  uint8_t al, ah, bl, bh, cl, ch, dl, dh;
};
union REGS {
  WORDREGS x;
  BYTEREGS h;
};
struct SREGS {
  uint16_t es, cs, ss, ds;
};

constexpr uint16_t kFlagCarry = 0x0001;
constexpr uint16_t kFlagZero = 0x0040;

// A far address: offset word, then segment word.
struct FarPtr {
  uint16_t off, seg;
};

// Software interrupt intno with the registers of in (DS and ES as the program's own data segment
// for int86, as given in seg for int86x) and the carry flag clear; the registers the interrupt
// returns go to out (and seg), cflag and flags included. Returns AX.
int int86(int intno, REGS* in, REGS* out);
int int86x(int intno, REGS* in, REGS* out, SREGS* seg);

uint8_t inp(uint16_t port);
void outp(uint16_t port, uint8_t value);

// Memory outside the program's own data (text memory, the BIOS data area, the extended BIOS data
// area, the ROM's model byte), a byte at a time at a segment:offset address. A real-mode program
// reaches it only through a segment register loaded for the access: no plain pointer leads there.
uint8_t far_peek(FarPtr at);
void far_poke(FarPtr at, uint8_t value);
// The vector stored in the interrupt table for intno (a read of 0000:intno*4).
FarPtr far_vector(int intno);
// Far addresses for the program's routines, to hand to the driver or to put into a vector. The
// routine runs at interrupt time when it is reached through that address, with the program's
// data segment, the direction flag clear, every register of the caller kept, and a stack of the
// program's own where the caller's is foreign. Each routine is handed out as one kind only.
FarPtr far_call_entry(void (*routine)());  // far-called, returns with RETF (the driver's event handler)
FarPtr interrupt_entry(void (*routine)());  // an interrupt vector's routine, returns with IRET

void disable();    // CLI
void enable();     // STI
void cpu_relax();  // one pass of a busy-wait loop: lets the machine run until something changes
void cpu_spin(uint32_t steps);  // an empty counted loop of that many steps (about 0.75 us a step)

// Console input and output through DOS (INT 21h).
int kbhit();                  // 0Bh: non-zero when a key is waiting
int getch();                  // 08h: one key code, no echo
int getche();                 // 01h: one key code, echoed
char* cgets(char* buffer);    // 0Ah: buffer[0] = room including Enter; returns buffer + 2, the text
int dos_printf(const char* format, ...);  // standard output ("\n" is written as CR LF)
int dos_puts(const char* text);           // the text and a line end

// Standard library services that need no machine.
int str_format(char* buffer, int size, const char* format, ...);  // snprintf
int str_icmp(const char* a, const char* b);                       // case-insensitive compare
int32_t str_to_long(const char* text);                            // atol: blanks, sign, digits

[[noreturn]] void dos_exit(int status);  // INT 21h AH=4Ch
