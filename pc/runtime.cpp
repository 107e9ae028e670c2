#include "runtime.h"

#include <cstring>

#include "console.h"
#include "machine.h"
#include "runtime_host.h"

namespace {

Pc* g_pc = nullptr;

Pc& pc() { return *g_pc; }

// The program's own data segment, as DS holds it while the program runs.
constexpr uint16_t kProgramDataSegment = 0x2000;

Regs to_regs(const REGS* in, const SREGS* seg) {
  Regs r;
  r.ax = in->x.ax;
  r.bx = in->x.bx;
  r.cx = in->x.cx;
  r.dx = in->x.dx;
  r.si = in->x.si;
  r.di = in->x.di;
  r.ds = seg ? seg->ds : kProgramDataSegment;
  r.es = seg ? seg->es : kProgramDataSegment;
  r.flags = 0;
  return r;
}

void from_regs(const Regs& r, REGS* out, SREGS* seg) {
  out->x.ax = r.ax;
  out->x.bx = r.bx;
  out->x.cx = r.cx;
  out->x.dx = r.dx;
  out->x.si = r.si;
  out->x.di = r.di;
  out->x.flags = r.flags;
  out->x.cflag = r.carry() ? 1 : 0;
  if (seg) {
    seg->ds = r.ds;
    seg->es = r.es;
  }
}

int do_int(int intno, REGS* in, REGS* out, SREGS* seg) {
  machine_boundary(pc(), intno == 0x33 ? runtime_cost::kMouseInterrupt : runtime_cost::kInterrupt);
  Regs r = to_regs(in, seg);
  machine_int(pc(), static_cast<uint8_t>(intno), r);
  from_regs(r, out, seg);
  return r.ax;
}

// A DOS call with a buffer: the buffer goes through scratch memory of the emulated PC.
uint8_t* transfer(uint16_t off) { return mem_ptr(pc(), kTransferSegment, off); }

}  // namespace

// The program's routines belong to its run: once it has left the PC (ended, or powered off: the
// runner detaches it), a handler or vector it left behind leads to a fault instead of into a
// program that is gone. Attaching another PC over one says nothing of the old one, which may be
// gone already.
void runtime_attach(Pc* p) {
  if (g_pc && !p) machine_withdraw_program(*g_pc);
  g_pc = p;
}
Pc* runtime_pc() { return g_pc; }

int int86(int intno, REGS* in, REGS* out) { return do_int(intno, in, out, nullptr); }

int int86x(int intno, REGS* in, REGS* out, SREGS* seg) { return do_int(intno, in, out, seg); }

uint8_t inp(uint16_t port) {
  machine_boundary(pc(), runtime_cost::kPort);
  uint8_t value = machine_in(pc(), port);
  // The CRT status outside the vertical retrace cannot show the retrace before the next timer
  // (the retrace itself is one): a program polling it costs nothing until then. The 8042 status
  // is not skipped: the program counts those polls as its time-out, so they are spun for real.
  if (port == video_status_port(pc()) && !(value & kStatusVsync)) machine_idle(pc());
  return value;
}

void outp(uint16_t port, uint8_t value) {
  machine_boundary(pc(), runtime_cost::kPort);
  machine_out(pc(), port, value);
}

// A memory access is part of the instruction around it: no boundary of its own, so a block of
// text written a byte at a time costs what one write of it did.
uint8_t far_peek(FarPtr at) { return mem_read8(pc(), at.seg, at.off); }

void far_poke(FarPtr at, uint8_t value) {
  if (at.seg >= 0xB000 && at.seg < 0xC000) pc().video.touched = true;
  mem_write8(pc(), at.seg, at.off, value);
}

FarPtr far_vector(int intno) {
  machine_boundary(pc(), runtime_cost::kCall);
  FarAddr v = machine_vector(pc(), static_cast<uint8_t>(intno));
  return FarPtr{v.off, v.seg};
}

FarPtr far_call_entry(void (*routine)()) {
  machine_boundary(pc(), runtime_cost::kCall);
  FarAddr a = machine_program_entry(pc(), routine, EntryKind::FarCall);
  return FarPtr{a.off, a.seg};
}

FarPtr interrupt_entry(void (*routine)()) {
  machine_boundary(pc(), runtime_cost::kCall);
  FarAddr a = machine_program_entry(pc(), routine, EntryKind::Interrupt);
  return FarPtr{a.off, a.seg};
}

void disable() {
  machine_boundary(pc(), runtime_cost::kCall);
  pc().interrupt_flag = false;
}

void enable() {
  machine_boundary(pc(), runtime_cost::kCall);
  pc().interrupt_flag = true;
}

void cpu_relax() {
  machine_boundary(pc(), runtime_cost::kCall);
  machine_idle(pc());
}

void cpu_spin(uint32_t steps) {
  machine_boundary(pc(), runtime_cost::kCall);
  machine_spin(pc(), static_cast<Micros>(steps) * 3 / 4);
}

void dos_write(const char* bytes, int n) {
  while (n > 0) {
    int chunk = n < 0x8000 ? n : 0x8000;
    std::memcpy(transfer(0), bytes, static_cast<size_t>(chunk));
    REGS r{};
    SREGS s{};
    r.h.ah = 0x40;
    r.x.bx = 1;
    r.x.cx = static_cast<uint16_t>(chunk);
    r.x.dx = 0;
    s.ds = kTransferSegment;
    int86x(0x21, &r, &r, &s);
    bytes += chunk;
    n -= chunk;
  }
}

void dos_read_line(char* buffer) {
  uint8_t* t = transfer(0);
  t[0] = static_cast<uint8_t>(buffer[0]);
  t[1] = 0;
  REGS r{};
  SREGS s{};
  r.h.ah = 0x0A;
  r.x.dx = 0;
  s.ds = kTransferSegment;
  int86x(0x21, &r, &r, &s);
  uint8_t room = t[0], count = t[1];
  if (room > 0 && count >= room) count = static_cast<uint8_t>(room - 1);
  buffer[1] = static_cast<char>(count);
  std::memcpy(buffer + 2, t + 2, count);
}

// Never reached: the emulated DOS ends the program inside the exit call.
void dos_exit_returned(int status) { throw ProgramExit{status & 0xFF}; }
