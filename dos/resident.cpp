// The machine as resident code sees it in real mode (runtime/resident.h): the entries are the
// thunks of far_entry.S, the calls out go through frame_call.S, and everything else is done here
// with the resident's own segment registers, without DOS, so that it may run at interrupt time.

#include <cstddef>

#include "real_mode_io.h"
#include "resident.h"
#include "segment.h"


extern "C" {
// far_entry.S: the routines each thunk calls, and the thunks' offsets.
constexpr int kEntrySlots = 4;
extern ResidentRoutine far_call_routines[kEntrySlots];
extern ResidentRoutine interrupt_routines[kEntrySlots];
extern const uint16_t far_call_thunks[kEntrySlots];
extern const uint16_t interrupt_thunks[kEntrySlots];

void frame_call(ResidentFrame* frame, FarPtr target, int as_interrupt);  // frame_call.S
}

// The assembler routines' view of the frame (resident_frame.inc).
static_assert(offsetof(ResidentFrame, ax) == 0 && offsetof(ResidentFrame, bp) == 12 &&
                  offsetof(ResidentFrame, ds) == 14 && offsetof(ResidentFrame, flags) == 18 &&
                  offsetof(ResidentFrame, sp) == 22 && sizeof(ResidentFrame) == 24,
              "ResidentFrame's layout is the one dos/resident_frame.inc gives the assembler");

namespace {

constexpr uint16_t kFlagInterrupt = 0x0200;
constexpr uint16_t kBiosDataSegment = 0x0040;
constexpr uint16_t kTimerTicks = 0x006C;  // the BIOS's tick count, low byte
constexpr uint16_t kPicMaskPort = 0x21;
constexpr int kWaitCycles = 256;

// Handing out entries happens while the resident loads, before it stays: DOS is still there. The
// message goes out through DOS directly, as nothing of the loader's console may be called from
// the resident part.
[[noreturn]] void internal_error(const char* what) {
  ResidentFrame f{};
  uint16_t length = 0;
  while (what[length] != '\0') ++length;
  f.ax = 0x4000;  // write to a handle
  f.bx = 1;       // standard output
  f.cx = length;
  f.dx = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(what));
  f.ds = program_segment();
  resident_int(0x21, f);
  f = ResidentFrame{};
  f.ax = 0x4C03;  // end with status 3
  resident_int(0x21, f);
  for (;;) {
  }
}

bool holds(const ResidentRoutine routines[kEntrySlots], ResidentRoutine routine) {
  for (int i = 0; i < kEntrySlots; ++i)
    if (routines[i] == routine) return true;
  return false;
}

FarPtr entry_for(ResidentRoutine routines[kEntrySlots], const uint16_t thunks[kEntrySlots],
                 const ResidentRoutine other[kEntrySlots], ResidentRoutine routine) {
  if (holds(other, routine)) internal_error("A routine was handed out both as a far-call and as an interrupt routine.\r\n");
  for (int i = 0; i < kEntrySlots; ++i) {
    if (routines[i] == nullptr) routines[i] = routine;
    if (routines[i] == routine) return FarPtr{thunks[i], program_segment()};
  }
  internal_error("Too many far entries.\r\n");
}

uint16_t flags() {
  uint16_t value;
  asm volatile("pushfw\n\tpopw %0" : "=r"(value));
  return value;
}

void restore_interrupt_flag(uint16_t saved) {
  if (saved & kFlagInterrupt)
    asm volatile("sti" : : : "memory");
  else
    asm volatile("cli" : : : "memory");
}

uint16_t vector_offset(int intno) { return static_cast<uint16_t>((intno & 0xFF) * 4); }

uint16_t peek16(uint16_t seg, uint16_t off) {
  return static_cast<uint16_t>(resident_peek(FarPtr{off, seg}) |
                               resident_peek(FarPtr{static_cast<uint16_t>(off + 1), seg}) << 8);
}

void poke16(uint16_t seg, uint16_t off, uint16_t value) {
  resident_poke(FarPtr{off, seg}, static_cast<uint8_t>(value));
  resident_poke(FarPtr{static_cast<uint16_t>(off + 1), seg}, static_cast<uint8_t>(value >> 8));
}

}  // namespace

FarPtr resident_interrupt_entry(ResidentRoutine routine) {
  return entry_for(interrupt_routines, interrupt_thunks, far_call_routines, routine);
}

FarPtr resident_far_entry(ResidentRoutine routine) {
  return entry_for(far_call_routines, far_call_thunks, interrupt_routines, routine);
}

// Both words of a vector with no interrupt routine changing it in between.
FarPtr resident_vector(int intno) {
  uint16_t saved = flags();
  resident_disable();
  FarPtr vector{peek16(0, vector_offset(intno)), peek16(0, static_cast<uint16_t>(vector_offset(intno) + 2))};
  restore_interrupt_flag(saved);
  return vector;
}

void resident_set_vector(int intno, FarPtr routine) {
  uint16_t saved = flags();
  resident_disable();
  poke16(0, vector_offset(intno), routine.off);
  poke16(0, static_cast<uint16_t>(vector_offset(intno) + 2), routine.seg);
  restore_interrupt_flag(saved);
}

void resident_int(int intno, ResidentFrame& frame) { frame_call(&frame, resident_vector(intno), 1); }
void resident_chain(FarPtr routine, ResidentFrame& frame) { frame_call(&frame, routine, 1); }
void resident_far_call(FarPtr routine, ResidentFrame& frame) { frame_call(&frame, routine, 0); }

uint8_t resident_in(uint16_t port) { return port_in(port); }
void resident_out(uint16_t port, uint8_t value) { port_out(port, value); }
uint8_t resident_peek(FarPtr at) { return fs_peek(at); }
void resident_poke(FarPtr at, uint8_t value) { fs_poke(at, value); }

// The resident's constants are in its own segment, which stays with it.
FarPtr resident_data(const char* bytes, uint16_t) {
  return FarPtr{static_cast<uint16_t>(reinterpret_cast<uintptr_t>(bytes)), program_segment()};
}

void resident_disable() { asm volatile("cli" : : : "memory"); }
void resident_enable() { asm volatile("sti" : : : "memory"); }

// A short pause with interrupts enabled, so that whatever is pending is delivered: about a
// quarter of a millisecond of I/O cycles (a read of the interrupt controller's mask, about 1 us
// on the ISA bus), or less when the timer ticks. Not HLT: a loader that polls a UART with its
// interrupts off would sleep a whole tick there, and the mouse's bytes, one every 7.5 ms at 1200
// baud, would overrun.
void resident_wait() {
  uint16_t saved = flags();
  uint8_t tick = resident_peek(FarPtr{kTimerTicks, kBiosDataSegment});
  resident_enable();
  for (int i = 0; i < kWaitCycles; ++i) {
    resident_in(kPicMaskPort);
    if (resident_peek(FarPtr{kTimerTicks, kBiosDataSegment}) != tick) break;
  }
  restore_interrupt_flag(saved);
}
