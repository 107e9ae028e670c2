// The console: hands on the emulated PC between its instructions. A software interrupt through
// the vector table with the registers a person names, a port read or write, a look at memory:
// what the program's int86, inp and outp do, issued from the host instead.
//
// Between Session calls the PC stands still at an instruction boundary, its own thread parked
// inside a host callback (or not yet started, or done with the program). A console action takes
// the place of the next instruction there, on the caller's thread: it costs what the runtime's
// call costs (machine_boundary: time moves on, due events run, pending interrupts are taken),
// then does its work. While it runs, the console stands in as the PC's host, so that the
// Session's own callbacks (which would hand the machine over) stay out of it, and so that a
// call that waits for something that never comes (INT 16h AH=00h with no key, INT 21h AH=01h)
// is abandoned after a limit of virtual time instead of hanging: the console unwinds it as a
// power-off would, but only as far as itself, and only at the depth it started at, never out of
// a hardware interrupt routine it ran into. A routine that ends the program (INT 21h AH=4Ch,
// INT 20h, the default INT 23h) is caught likewise: the console ends no program.
//
// What the console cannot honour is refused with a message, never a fault of the PC: an
// interrupt whose vector is empty or leads to no routine is not issued at all.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "regs.h"

struct Pc;

// Virtual time a console interrupt may take before it is abandoned: well beyond the slowest
// BIOS service (the PS/2 reset waits up to 600 ms for the self-test).
constexpr int kConsoleCallLimitMs = 2000;

struct ConsoleAnswer {
  bool ok = false;
  std::string text;  // ok: what to print (without a line end; may be empty); else the refusal
  Regs regs;         // ok, from console_int: the registers the interrupt returned
  uint8_t byte = 0;  // ok, from console_in: the byte read
};

// INT n with the given registers (flags start clear, as int86 starts them): the registers it
// returned as console_registers shows them.
ConsoleAnswer console_int(Pc& pc, uint8_t n, const Regs& regs, int limit_ms = kConsoleCallLimitMs);
// A port read: the byte as two hex digits. A port write: nothing to print.
ConsoleAnswer console_in(Pc& pc, uint16_t port);
ConsoleAnswer console_out(Pc& pc, uint16_t port, uint8_t value);
// count bytes from seg:off on (the offset wraps within the segment, as real-mode addressing
// does), 16 to a line: "B800:0000  48 07 69 07" with a line end after each line. No time passes.
std::string console_peek(const Pc& pc, FarAddr at, int count);
std::vector<uint8_t> console_peek_bytes(const Pc& pc, FarAddr at, int count);  // the same bytes

// "AX=hhhh BX=hhhh CX=hhhh DX=hhhh SI=hhhh DI=hhhh ES=hhhh CF=n"
std::string console_registers(const Regs& r);
