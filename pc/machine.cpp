#include "machine.h"

#include <cassert>
#include <cstdio>

#include "bda.h"
#include "host.h"

namespace {

// Each timer and the device function that handles it, in TimerId order.
using TimerFire = void (*)(Pc&);
void host_timer(Pc& pc) { pc.wake_pending = true; }
constexpr TimerFire kTimerFire[] = {
    video_retrace,       // Retrace
    pit_tick,            // PitTick
    keyboard_timer,      // Keyboard
    serial_mouse_timer,  // SerialMouse
    ps2_mouse_timer,     // Ps2Mouse
    rtc_timer,           // Rtc
    host_timer,          // Host
};
static_assert(sizeof(kTimerFire) / sizeof(kTimerFire[0]) == static_cast<int>(TimerId::Count));

// How often (in virtual time) a busy program hands an interactive host the chance to hold it to
// the wall clock, when no skip-ahead does so.
constexpr Micros kPaceInterval = 5 * kMicrosPerMs;
constexpr int kMaxInterruptDepth = 16;

constexpr uint16_t kMasterCommandPort = 0x20;
constexpr uint16_t kSlaveCommandPort = 0xA0;
constexpr uint8_t kNonSpecificEoi = 0x20;  // OCW2

// A hardware interrupt that nothing has claimed: the BIOS's dummy routine sends the EOI. There
// is one routine per controller, so each knows which controllers the interrupt went through;
// the non-specific EOI then ends whichever of its lines is being served. Any line of the
// controller stands for all of them here.
void unclaimed_master_irq(Pc& pc, Regs&) { machine_bios_eoi(pc, Irq::Timer); }  // IRQ 0-7: master
void unclaimed_slave_irq(Pc& pc, Regs&) { machine_bios_eoi(pc, Irq::Rtc); }     // IRQ 8-15: slave, master

void iret(Pc&, Regs&) {}

uint16_t next_offset(const Pc& pc, uint16_t seg) {
  uint16_t base = seg == kBiosSegment ? kBiosRoutineBase : 0x0100;
  uint16_t next = base;
  for (const FarRoutine& r : pc.routines)
    if (r.addr.seg == seg && r.addr.off >= next) next = static_cast<uint16_t>(r.addr.off + 1);
  return next;
}

struct DepthGuard {
  Pc& pc;
  explicit DepthGuard(Pc& p) : pc(p) { ++pc.interrupt_depth; }
  ~DepthGuard() { --pc.interrupt_depth; }
};

thread_local Pc* resident_pc = nullptr;

// Resident code answers in a frame of the caller's registers (it has BP, which Regs does not
// carry: it comes in as 0 and its answer is dropped).
void call_resident(Pc& pc, ResidentRoutine fn, Regs& regs) {
  ResidentFrame f = {};
  f.ss = regs.ss;
  f.sp = regs.sp;
  machine_frame_from_regs(regs, f);
  {
    ResidentPcScope scope(pc);
    fn(f);
  }
  machine_regs_from_frame(f, regs);
}

}  // namespace

void machine_frame_from_regs(const Regs& r, ResidentFrame& f) {
  f.ax = r.ax;
  f.bx = r.bx;
  f.cx = r.cx;
  f.dx = r.dx;
  f.si = r.si;
  f.di = r.di;
  f.ds = r.ds;
  f.es = r.es;
  f.flags = r.flags;
}

void machine_regs_from_frame(const ResidentFrame& f, Regs& r) {
  r.ax = f.ax;
  r.bx = f.bx;
  r.cx = f.cx;
  r.dx = f.dx;
  r.si = f.si;
  r.di = f.di;
  r.ds = f.ds;
  r.es = f.es;
  r.flags = f.flags;
}

void machine_call_routine(Pc& pc, const FarRoutine& r, Regs& regs) {
  if (r.pc_routine)
    r.pc_routine(pc, regs);
  else if (r.resident_routine)
    call_resident(pc, r.resident_routine, regs);
  else
    r.program_routine();
}

namespace {

void run_host_callbacks(Pc& pc) {
  if (pc.in_host || !pc.host) return;
  while (pc.frame_pending || pc.wake_pending) {
    pc.in_host = true;
    if (pc.wake_pending) {
      pc.wake_pending = false;
      pc.host->wake(pc);
    }
    if (pc.frame_pending) {
      pc.frame_pending = false;
      pc.host->frame(pc);
    }
    pc.in_host = false;
  }
}

void run_timers(Pc& pc) {
  if (pc.in_timers || clock_next_due(pc) > pc.clock.now) return;
  pc.in_timers = true;
  while (clock_next_due(pc) <= pc.clock.now) {
    TimerId id = clock_next(pc);
    timer_disarm(pc, id);
    kTimerFire[static_cast<int>(id)](pc);
  }
  pc.in_timers = false;
}

void deliver_interrupts(Pc& pc) {
  while (pc.interrupt_flag && pc.interrupt_depth < kMaxInterruptDepth) {
    int vec = pic_acknowledge(pc);
    if (vec < 0) break;
    ++pc.outside_changes;
    DepthGuard depth(pc);
    Regs regs;
    machine_int(pc, static_cast<uint8_t>(vec), regs);
  }
}

// Lets virtual time reach target, held to the host's pace; input the host takes meanwhile may
// stop it short.
void advance_to(Pc& pc, Micros target) {
  if (target <= pc.clock.now) return;
  Micros t = target;
  if (pc.host && !pc.in_host) {
    pc.in_host = true;
    t = pc.host->pace(pc, target);
    pc.in_host = false;
  }
  if (t > target) t = target;
  if (t > pc.clock.now) pc.clock.now = t;
  pc.pace_next = pc.clock.now + kPaceInterval;
}

void check_power(Pc& pc) {
  if (pc.power_off) throw PowerOff{};
}

void install_bios_data(Pc& pc) {
  const bool mono = pc.config.display == DisplayType::Mono;
  uint16_t installed = equipment::kDiskette | equipment::kOneSerialPort;
  installed |= mono ? equipment::kVideoMono : equipment::kVideoColor80;
  if (pc.config.mouse == MouseType::Ps2) installed |= equipment::kPointingDevice;
  set_bda16(pc, bda::kEquipment, installed);
  mem_write16(pc, kBdaSegment, bda::kCom1Port, 0x03F8);
  mem_write16(pc, kBdaSegment, bda::kMemoryKb, 639);
  mem_write16(pc, kBdaSegment, bda::kEbdaSegment, kEbdaSegment);
  mem_write8(pc, kEbdaSegment, 0x00, 1);  // EBDA size in KB
  // The machine model byte.
  mem_write8(pc, 0xF000, 0xFFFE, pc.config.model == MachineModel::At ? 0xFC : 0xFE);
}

void install_default_vectors(Pc& pc) {
  FarAddr master = machine_add_routine(pc, kBiosSegment, unclaimed_master_irq, "unclaimed IRQ 0-7");
  FarAddr slave = machine_add_routine(pc, kBiosSegment, unclaimed_slave_irq, "unclaimed IRQ 8-15");
  for (int v = 0x08; v <= 0x0F; ++v) machine_set_vector(pc, static_cast<uint8_t>(v), master);
  for (int v = 0x70; v <= 0x77; ++v) machine_set_vector(pc, static_cast<uint8_t>(v), slave);
  FarAddr bare = machine_add_routine(pc, kBiosSegment, iret, "IRET");
  machine_set_vector(pc, 0x1C, bare);  // user timer tick
  machine_set_vector(pc, 0x4A, bare);  // user alarm
}

}  // namespace

void machine_boot(Pc& pc, const PcConfig& config, Host* host) {
  pc.config = config;
  // The host joins once the machine is built: a BIOS service that waits while the devices start
  // (the driver setting up the PS/2 mouse) must not call back into a host that is not running it.
  pc.host = nullptr;
  install_bios_data(pc);
  install_default_vectors(pc);

  // The BIOS leaves the timer, keyboard and cascade lines open; each driver opens its own.
  pic_reset(pc);
  pc.pic.master.imr = 0xF8;
  pc.pic.slave.imr = 0xFF;

  pit_boot(pc);
  video_boot(pc);
  kbc_boot(pc);
  keyboard_boot(pc);
  rtc_boot(pc);
  dos_boot(pc);
  hand_reset(pc);
  serial_mouse_boot(pc);
  ps2_mouse_boot(pc);
  bios_mouse_boot(pc);
  mouse_driver_boot(pc);
  pc.host = host;
  pc.pace_next = pc.clock.now + kPaceInterval;
}

// --- memory -------------------------------------------------------------------------------------

// The adapter's A000h window goes through the adapter (its planes, in the graphics modes).
uint8_t mem_read8(const Pc& pc, uint16_t seg, uint16_t off) {
  uint32_t at = linear(seg, off);
  if (at - kVgaWindowBase < kVgaWindowBytes) return video_window_read(pc, at - kVgaWindowBase);
  return pc.mem[at];
}

uint16_t mem_read16(const Pc& pc, uint16_t seg, uint16_t off) {
  return static_cast<uint16_t>(mem_read8(pc, seg, off) |
                               (mem_read8(pc, seg, static_cast<uint16_t>(off + 1)) << 8));
}

void mem_write8(Pc& pc, uint16_t seg, uint16_t off, uint8_t value) {
  ++pc.outside_changes;
  uint32_t at = linear(seg, off);
  if (at - kVgaWindowBase < kVgaWindowBytes)
    video_window_write(pc, at - kVgaWindowBase, value);
  else
    pc.mem[at] = value;
}

void mem_write16(Pc& pc, uint16_t seg, uint16_t off, uint16_t value) {
  mem_write8(pc, seg, off, static_cast<uint8_t>(value));
  mem_write8(pc, seg, static_cast<uint16_t>(off + 1), static_cast<uint8_t>(value >> 8));
}

uint8_t* mem_ptr(Pc& pc, uint16_t seg, uint16_t off) { return &pc.mem[linear(seg, off)]; }

// --- vectors and routines ----------------------------------------------------------------------

FarAddr machine_add_routine(Pc& pc, uint16_t seg, PcRoutine fn, const char* name) {
  FarRoutine r;
  r.addr = FarAddr{seg, next_offset(pc, seg)};
  r.pc_routine = fn;
  r.name = name;
  pc.routines.push_back(r);
  mem_write8(pc, r.addr.seg, r.addr.off, 0xCF);  // IRET
  return r.addr;
}

namespace {

// The one address of a routine of the program or of the resident code (made, with its segment
// and kind), made on first use. Handed out as the other kind as well, it is a fault.
FarAddr entry_of(Pc& pc, FarRoutine made, const char* party) {
  for (FarRoutine& r : pc.routines) {
    bool same = made.program_routine ? r.program_routine == made.program_routine
                                     : r.resident_routine == made.resident_routine;
    if (!same) continue;
    r.withdrawn = false;
    if (r.kind != made.kind) {
      char what[112];
      std::snprintf(what, sizeof what, "the %s routine at %04X:%04X is handed out both as a far-call and as an interrupt routine",
                    party, r.addr.seg, r.addr.off);
      machine_fault(pc, what);
    }
    return r.addr;
  }
  made.addr.off = next_offset(pc, made.addr.seg);
  pc.routines.push_back(made);
  mem_write8(pc, made.addr.seg, made.addr.off, made.kind == EntryKind::FarCall ? 0xCB : 0xCF);  // RETF, IRET
  return made.addr;
}

}  // namespace

FarAddr machine_program_entry(Pc& pc, ProgramRoutine fn, EntryKind kind) {
  FarRoutine r;
  r.addr.seg = kProgramSegment;
  r.program_routine = fn;
  r.kind = kind;
  r.name = kind == EntryKind::FarCall ? "program far-call routine" : "program interrupt routine";
  return entry_of(pc, r, "program");
}

FarAddr machine_resident_entry(Pc& pc, ResidentRoutine fn, EntryKind kind) {
  FarRoutine r;
  r.addr.seg = kDriverSegment;
  r.resident_routine = fn;
  r.kind = kind;
  r.name = kind == EntryKind::FarCall ? "resident far-call routine" : "resident interrupt routine";
  return entry_of(pc, r, "resident");
}

Pc& machine_resident_pc() {
  assert(resident_pc && "resident code runs only inside a routine of the board or a ResidentPcScope");
  return *resident_pc;
}

ResidentPcScope::ResidentPcScope(Pc& pc) : saved_(resident_pc) { resident_pc = &pc; }
ResidentPcScope::~ResidentPcScope() { resident_pc = saved_; }

const FarRoutine* machine_routine_at(const Pc& pc, FarAddr addr) {
  // Far addresses alias (1234:0010 is 1235:0000): compare linear addresses.
  uint32_t lin = linear(addr.seg, addr.off);
  for (const FarRoutine& r : pc.routines)
    if (linear(r.addr.seg, r.addr.off) == lin) return &r;
  return nullptr;
}

void machine_withdraw_program(Pc& pc) {
  for (FarRoutine& r : pc.routines)
    if (r.program_routine) r.withdrawn = true;
}

FarAddr machine_vector(const Pc& pc, uint8_t n) {
  return FarAddr{mem_read16(pc, 0, static_cast<uint16_t>(n * 4 + 2)), mem_read16(pc, 0, static_cast<uint16_t>(n * 4))};
}

void machine_set_vector(Pc& pc, uint8_t n, FarAddr addr) {
  mem_write16(pc, 0, static_cast<uint16_t>(n * 4), addr.off);
  mem_write16(pc, 0, static_cast<uint16_t>(n * 4 + 2), addr.seg);
}

bool machine_int(Pc& pc, uint8_t n, Regs& regs) {
  FarAddr v = machine_vector(pc, n);
  const FarRoutine* r = machine_routine_at(pc, v);
  if (!r && pc.guest && !v.is_null()) {
    InterruptFlagScope gate(pc, false);
    return pc.guest->call(pc, v, EntryKind::Interrupt, regs);
  }
  if (!r) {
    char what[96];
    if (v.is_null())
      std::snprintf(what, sizeof what, "INT %02Xh: the vector is empty (0000:0000)", n);
    else
      std::snprintf(what, sizeof what, "INT %02Xh: the vector points to %04X:%04X, where no routine is", n, v.seg, v.off);
    machine_fault(pc, what);
    return false;
  }
  if (r->withdrawn) {
    char what[112];
    std::snprintf(what, sizeof what, "INT %02Xh: a call into %04X:%04X, whose program has ended", n, v.seg, v.off);
    machine_fault(pc, what);
    return false;
  }
  if (r->program_routine && r->kind != EntryKind::Interrupt) {
    char what[112];
    std::snprintf(what, sizeof what, "INT %02Xh: the vector points to %04X:%04X, a far-call routine that returns with RETF", n, v.seg,
                  v.off);
    machine_fault(pc, what);
    return false;
  }
  // An interrupt gate: IF off inside, the caller's flag back on IRET.
  InterruptFlagScope gate(pc, false);
  machine_call_routine(pc, *r, regs);
  return true;
}

bool machine_far_call(Pc& pc, FarAddr addr, Regs& regs) {
  const FarRoutine* r = machine_routine_at(pc, addr);
  if (!r && pc.guest) return pc.guest->call(pc, addr, EntryKind::FarCall, regs);
  if (!r) {
    char what[80];
    std::snprintf(what, sizeof what, "far call to %04X:%04X, where no routine is", addr.seg, addr.off);
    machine_fault(pc, what);
    return false;
  }
  if (r->withdrawn) {
    char what[96];
    std::snprintf(what, sizeof what, "far call to %04X:%04X: a call into code whose program has ended", addr.seg, addr.off);
    machine_fault(pc, what);
    return false;
  }
  if (r->program_routine && r->kind != EntryKind::FarCall) {
    char what[112];
    std::snprintf(what, sizeof what, "far call to %04X:%04X, an interrupt routine that returns with IRET", addr.seg, addr.off);
    machine_fault(pc, what);
    return false;
  }
  machine_call_routine(pc, *r, regs);
  return true;
}

// --- ports ---------------------------------------------------------------------------------------

uint8_t machine_in(Pc& pc, uint16_t port) {
  if (port == 0x20 || port == 0x21 || port == 0xA0 || port == 0xA1) return pic_port_in(pc, port);
  if (port == 0x60 || port == 0x64) return kbc_port_in(pc, port);
  if (port == 0x70 || port == 0x71) return rtc_port_in(pc, port);
  if (port >= 0x3F8 && port <= 0x3FF) return serial_port_in(pc, port);
  if (port >= 0x3B0 && port <= 0x3DF) return video_port_in(pc, port);
  return 0xFF;  // nothing decodes it: the bus floats high
}

void machine_out(Pc& pc, uint16_t port, uint8_t value) {
  if (port == 0x20 || port == 0x21 || port == 0xA0 || port == 0xA1) return pic_port_out(pc, port, value);
  if (port == 0x60 || port == 0x64) return kbc_port_out(pc, port, value);
  if (port == 0x70 || port == 0x71) return rtc_port_out(pc, port, value);
  if (port >= 0x3F8 && port <= 0x3FF) return serial_port_out(pc, port, value);
  if (port >= 0x3B0 && port <= 0x3DF) return video_port_out(pc, port, value);
}

void machine_bios_eoi(Pc& pc, Irq irq) {
  if (static_cast<uint8_t>(irq) >= 8) machine_out(pc, kSlaveCommandPort, kNonSpecificEoi);
  machine_out(pc, kMasterCommandPort, kNonSpecificEoi);
}

// --- the interrupt flag --------------------------------------------------------------------------

InterruptFlagScope::InterruptFlagScope(Pc& pc, bool on) : pc_(pc), saved_(pc.interrupt_flag) {
  pc.interrupt_flag = on;
}

InterruptFlagScope::~InterruptFlagScope() { pc_.interrupt_flag = saved_; }

// --- time ----------------------------------------------------------------------------------------

void machine_run_due(Pc& pc) {
  run_timers(pc);
  run_host_callbacks(pc);
  deliver_interrupts(pc);
}

void machine_boundary(Pc& pc, Micros cost) {
  check_power(pc);
  pc.clock.now += cost;
  if (pc.clock.now >= pc.pace_next && pc.host && !pc.in_host) {
    // A busy program spends its time as it goes: the host may hold it to the wall clock here.
    pc.in_host = true;
    pc.host->pace(pc, pc.clock.now);
    pc.in_host = false;
    pc.pace_next = pc.clock.now + kPaceInterval;
  }
  machine_run_due(pc);
  check_power(pc);
}

void machine_idle(Pc& pc) {
  check_power(pc);
  Micros next = clock_next_due(pc);
  if (next == kNever) {
    machine_fault(pc, "the machine waits with no timer armed");
    next = pc.clock.now + kMicrosPerMs;
  }
  advance_to(pc, next);
  machine_run_due(pc);
  check_power(pc);
}

void machine_spin(Pc& pc, Micros span) {
  Micros end = pc.clock.now + span;
  while (pc.clock.now < end) {
    check_power(pc);
    Micros next = clock_next_due(pc);
    advance_to(pc, next < end ? next : end);
    machine_run_due(pc);
  }
  check_power(pc);
}

void machine_wait(Pc& pc) {
  InterruptFlagScope enabled(pc, true);
  machine_run_due(pc);
  machine_idle(pc);
}

// --- faults and state ----------------------------------------------------------------------------

void machine_fault(Pc& pc, const std::string& what) {
  for (const std::string& f : pc.faults)
    if (f == what) return;
  pc.faults.push_back(what);
}

std::string machine_state(const Pc& pc) {
  std::string out;
  char line[96];
  std::snprintf(line, sizeof line, "time_us=%lld\n", static_cast<long long>(pc.clock.now));
  out += line;
  std::snprintf(line, sizeof line, "pic.master_mask=%02X\npic.slave_mask=%02X\ninterrupt_flag=%d\n", pc.pic.master.imr,
                pc.pic.slave.imr, pc.interrupt_flag ? 1 : 0);
  out += line;
  mouse_driver_state(pc, out);
  video_state(pc, out);
  pit_state(pc, out);
  keyboard_state(pc, out);
  kbc_state(pc, out);
  dos_state(pc, out);
  rtc_state(pc, out);
  hand_state(pc, out);
  serial_mouse_state(pc, out);
  ps2_mouse_state(pc, out);
  bios_mouse_state(pc, out);
  if (pc.guest) pc.guest->state(out);
  for (const std::string& f : pc.faults) out += "fault=" + f + "\n";
  return out;
}
