// The machine as the program sees it on a real PC: runtime.h in real mode, under DOS. The program
// is a .COM, so CS, DS, ES and SS all hold its one segment while its own code runs.

#include <cstddef>

#include "runtime.h"
#include "real_mode_io.h"
#include "resident.h"
#include "segment.h"

#include "console.h"

extern "C" int regs_call(const REGS* in, REGS* out, SREGS* seg, FarPtr target);  // frame_call.S
// The offsets regs_call reads and writes the register blocks at.
static_assert(offsetof(WORDREGS, ax) == 0 && offsetof(WORDREGS, bx) == 2 && offsetof(WORDREGS, cx) == 4 &&
              offsetof(WORDREGS, dx) == 6 && offsetof(WORDREGS, si) == 8 && offsetof(WORDREGS, di) == 10 &&
              offsetof(WORDREGS, cflag) == 12 && offsetof(WORDREGS, flags) == 14 && offsetof(SREGS, es) == 0 &&
              offsetof(SREGS, ds) == 6);

namespace {
constexpr int kDosInterrupt = 0x21;
constexpr uint16_t kStandardOutput = 1;
}  // namespace

void dos_write(const char* bytes, int n) {
  REGS r{};
  r.h.ah = 0x40;
  r.x.bx = kStandardOutput;
  r.x.cx = static_cast<uint16_t>(n);
  r.x.dx = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(bytes));
  int86(kDosInterrupt, &r, &r);
}

int int86x(int intno, REGS* in, REGS* out, SREGS* seg) { return regs_call(in, out, seg, far_vector(intno)); }

int int86(int intno, REGS* in, REGS* out) {
  uint16_t seg = program_segment();
  SREGS s{seg, seg, seg, seg};
  return int86x(intno, in, out, &s);
}

uint8_t inp(uint16_t port) { return port_in(port); }
void outp(uint16_t port, uint8_t value) { port_out(port, value); }
uint8_t far_peek(FarPtr at) { return fs_peek(at); }
void far_poke(FarPtr at, uint8_t value) { fs_poke(at, value); }

FarPtr far_vector(int intno) {
  uint16_t base = static_cast<uint16_t>((intno & 0xFF) * 4);
  auto word = [base](uint16_t at) {
    return static_cast<uint16_t>(far_peek(FarPtr{static_cast<uint16_t>(base + at), 0}) |
                                 far_peek(FarPtr{static_cast<uint16_t>(base + at + 1), 0}) << 8);
  };
  disable();  // both words of one vector, with no interrupt routine changing it in between
  FarPtr vector{word(0), word(2)};
  enable();
  return vector;
}

// The program's routines take no frame; the thunks hand them one all the same, which a cdecl
// function that takes no argument never looks at.
FarPtr far_call_entry(void (*routine)()) { return resident_far_entry(reinterpret_cast<ResidentRoutine>(routine)); }
FarPtr interrupt_entry(void (*routine)()) { return resident_interrupt_entry(reinterpret_cast<ResidentRoutine>(routine)); }

void disable() { asm volatile("cli" : : : "memory"); }
void enable() { asm volatile("sti" : : : "memory"); }

// A pause in a spin loop; a compiler barrier, so that the variable the loop waits on is read anew.
void cpu_relax() { asm volatile("rep; nop" : : : "memory"); }

void cpu_spin(uint32_t steps) {
  if (steps == 0) return;
  asm volatile("1: decl %0\n\tjnz 1b" : "+r"(steps));
}

void dos_read_line(char* buffer) {
  REGS r{};
  r.h.ah = 0x0A;
  r.x.dx = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(buffer));
  int86(kDosInterrupt, &r, &r);
}

void dos_exit_returned(int) {
  for (;;) {
  }
}
