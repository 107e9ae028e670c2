// The machine as resident code sees it: the mouse driver is written against these calls alone.
// It is implemented twice: by the emulated PC (pc/resident.cpp), where the driver's routines are
// routines of the board that run on the registers of whoever reached them, and for real mode
// (dos/), where ZEMMOUSE.COM is a resident program with interrupt and far entry points of its own.
//
// Resident code runs at interrupt time or inside a caller's INT: none of these calls is an
// instruction boundary of the emulated PC (time does not move on while a routine runs), except
// resident_wait, which lets the machine run.
#pragma once

#include <cstdint>

#include "runtime.h"  // FarPtr

// The registers of the program that reached a routine, in and out: an interrupt routine answers
// through them (flags included: an IRET returns frame.flags), and a chained or far-called
// routine is given them and leaves its answer there.
struct ResidentFrame {
  uint16_t ax, bx, cx, dx, si, di, bp;
  uint16_t ds, es;
  uint16_t flags;
  // The caller's stack as it was at the entry: for a far-called routine the return address is
  // at ss:sp and the caller's arguments follow it (the BIOS's pointing-device package).
  uint16_t ss, sp;
};

using ResidentRoutine = void (*)(ResidentFrame&);

// Entry points for routines of the resident code, to put into a vector or hand to the BIOS. The
// routine runs with the resident's own data and stack, the direction flag clear, and every
// register of the caller that it does not answer in the frame kept. One address per routine.
FarPtr resident_interrupt_entry(ResidentRoutine routine);  // returns with IRET
FarPtr resident_far_entry(ResidentRoutine routine);        // returns with RETF

// The interrupt table.
FarPtr resident_vector(int intno);
void resident_set_vector(int intno, FarPtr routine);

// Calls out of the resident code, with the registers of frame in and out (ss and sp are not
// passed: the callee runs on the resident's stack).
void resident_int(int intno, ResidentFrame& frame);      // INT intno (the BIOS, DOS)
void resident_chain(FarPtr routine, ResidentFrame& frame);  // PUSHF + far call: an earlier owner of a vector
void resident_far_call(FarPtr routine, ResidentFrame& frame);  // far call: the user's event handler

// Ports and memory outside the resident's own data (text memory, the BIOS data area).
uint8_t resident_in(uint16_t port);
void resident_out(uint16_t port, uint8_t value);
uint8_t resident_peek(FarPtr at);
void resident_poke(FarPtr at, uint8_t value);

// Constant bytes of the resident (its identification text), at an address a caller can read
// them from for as long as the resident stays.
FarPtr resident_data(const char* bytes, uint16_t size);

// The interrupt flag, and a wait at load time: interrupts enabled, the machine runs until the
// next thing happens (a timer tick at the latest). The flag is restored afterwards.
void resident_disable();
void resident_enable();
void resident_wait();

