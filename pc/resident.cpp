// resident.h on the emulated PC: the resident's routines are routines of the board in the
// driver's segment (kDriverSegment), run on the registers of whoever reached them; its constant
// bytes are copied into that segment's memory below the routines; its waits at load time are
// the board's. The PC is the one whose routine is running (machine_resident_pc).
#include <cassert>

#include "machine.h"

namespace {

// The resident's constant bytes go between its header and its first routine (0100h).
constexpr uint16_t kDataStart = 0x0010;
constexpr uint16_t kDataEnd = 0x0100;

FarPtr to_ptr(FarAddr a) { return FarPtr{a.off, a.seg}; }
FarAddr to_addr(FarPtr p) { return FarAddr{p.seg, p.off}; }

}  // namespace

FarPtr resident_interrupt_entry(ResidentRoutine routine) {
  return to_ptr(machine_resident_entry(machine_resident_pc(), routine, EntryKind::Interrupt));
}

FarPtr resident_far_entry(ResidentRoutine routine) {
  return to_ptr(machine_resident_entry(machine_resident_pc(), routine, EntryKind::FarCall));
}

FarPtr resident_vector(int intno) { return to_ptr(machine_vector(machine_resident_pc(), static_cast<uint8_t>(intno))); }

void resident_set_vector(int intno, FarPtr routine) {
  machine_set_vector(machine_resident_pc(), static_cast<uint8_t>(intno), to_addr(routine));
}

void resident_int(int intno, ResidentFrame& frame) {
  Regs r;
  machine_regs_from_frame(frame, r);
  machine_int(machine_resident_pc(), static_cast<uint8_t>(intno), r);
  machine_frame_from_regs(r, frame);
}

void resident_far_call(FarPtr routine, ResidentFrame& frame) {
  Regs r;
  machine_regs_from_frame(frame, r);
  machine_far_call(machine_resident_pc(), to_addr(routine), r);
  machine_frame_from_regs(r, frame);
}

// The board makes no difference between a far call and PUSHF + far call to a routine of its own.
void resident_chain(FarPtr routine, ResidentFrame& frame) { resident_far_call(routine, frame); }

uint8_t resident_in(uint16_t port) { return machine_in(machine_resident_pc(), port); }
void resident_out(uint16_t port, uint8_t value) { machine_out(machine_resident_pc(), port, value); }
uint8_t resident_peek(FarPtr at) { return mem_read8(machine_resident_pc(), at.seg, at.off); }
void resident_poke(FarPtr at, uint8_t value) { mem_write8(machine_resident_pc(), at.seg, at.off, value); }

FarPtr resident_data(const char* bytes, uint16_t size) {
  Pc& pc = machine_resident_pc();
  uint16_t next = kDataStart;
  for (const ResidentBytes& b : pc.resident_bytes) {
    if (b.bytes == bytes) return to_ptr(b.at);
    next = static_cast<uint16_t>(b.at.off + b.size);
  }
  assert(size <= kDataEnd - next && "the resident's constant bytes fit below its routines");
  ResidentBytes b{bytes, FarAddr{kDriverSegment, next}, size};
  for (uint16_t i = 0; i < size; ++i) mem_write8(pc, kDriverSegment, static_cast<uint16_t>(next + i), static_cast<uint8_t>(bytes[i]));
  pc.resident_bytes.push_back(b);
  return to_ptr(b.at);
}

void resident_disable() { machine_resident_pc().interrupt_flag = false; }
void resident_enable() { machine_resident_pc().interrupt_flag = true; }
void resident_wait() { machine_wait(machine_resident_pc()); }
