// The board of a PC/AT-class machine without a processor: 1 MiB of memory (plus the 64 KiB above
// it that real-mode addressing reaches), the interrupt vector table, the far entry points of the
// routines that stand in for code (BIOS, DOS, the mouse driver, the program's own interrupt
// routines), the interrupt flag, the interrupt controllers, the clock, and every device.
//
// There is no CPU. The program runs natively and reaches the machine through runtime.h; every
// runtime call is an instruction boundary (machine_boundary): it costs virtual time, runs the
// device timers that are due and delivers pending interrupts when the interrupt flag and the
// controllers allow. Routines that stand in for machine code are C++ functions registered at a
// far address; software interrupts and far calls dispatch through the vector table and those
// addresses, so an empty vector or a hooked one behaves as on the real machine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "bda.h"
#include "bios_mouse.h"
#include "regs.h"
#include "resident.h"
#include "clock.h"
#include "dos.h"
#include "hand.h"
#include "kbc.h"
#include "keyboard.h"
#include "mouse_driver_host.h"
#include "pc_config.h"
#include "pic.h"
#include "pit.h"
#include "ps2_mouse.h"
#include "rtc.h"
#include "serial_mouse.h"
#include "video.h"

struct Host;

// 1 MiB plus the high memory area: segment FFFFh with offset FFFFh still addresses memory.
constexpr uint32_t kMemorySize = 0x110000;
// The BIOS ROM, read-only to guest code: the last 64 KB of the first megabyte.
constexpr uint32_t kRomBase = 0xF0000;
constexpr uint32_t kRomSize = 0x10000;

using PcRoutine = void (*)(Pc&, Regs&);  // stands in for BIOS, DOS or driver code
using ProgramRoutine = void (*)();       // a routine of the program, reached by far call or vector

// How a routine of the program returns: a far-called one with RETF, an interrupt vector's with
// IRET. Reached the other way, it would leave the stack one word off.
enum class EntryKind : uint8_t { FarCall, Interrupt };

// Segments where the routines of each party live. Each routine occupies one byte (an IRET, CFh,
// is stored there so that memory shows something sensible).
constexpr uint16_t kBiosSegment = 0xF000;
constexpr uint16_t kBiosRoutineBase = 0xE000;  // F000:E000 upwards
constexpr uint16_t kDosSegment = 0x0070;
constexpr uint16_t kDriverSegment = 0x0C00;    // the resident mouse driver's code and data
constexpr uint16_t kProgramSegment = 0x1000;   // the program's code segment
constexpr uint16_t kTransferSegment = 0x0E00;  // runtime scratch memory for DOS buffers
constexpr uint16_t kEbdaSegment = 0x9FC0;      // 639 KB of conventional memory

struct FarRoutine {
  FarAddr addr;
  PcRoutine pc_routine = nullptr;
  ProgramRoutine program_routine = nullptr;
  ResidentRoutine resident_routine = nullptr;  // resident code (resident.h), on its caller's registers
  // For a program routine: how it returns (a resident one's is noted, not checked: an earlier
  // owner of a vector is chained to by PUSHF + far call, which the board does not tell apart).
  EntryKind kind = EntryKind::Interrupt;
  bool withdrawn = false;  // a program routine whose program has ended: reaching it is a fault
  const char* name = "";
};

// Constant bytes of the resident (resident_data), copied once into its segment.
struct ResidentBytes {
  const char* bytes = nullptr;
  FarAddr at;
  uint16_t size = 0;
};

// The program's exit (INT 21h AH=4Ch, or a Ctrl-C through the default INT 23h) and a power-off
// asked for by the host unwind the program's stack to the host that runs it.
struct ProgramExit {
  int status;
};
struct PowerOff {};

// A service that guest machine code asked for and the emulation does not have (a DOS function it
// does not provide): the processor core ends the run with it, at the caller's address. The
// built-in program is answered as the routine can (carry set) and the request goes to the fault
// list instead.
struct UnsupportedService : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Machine code of the guest's own, run by a processor core (cpu.h): where a vector or a far call
// leads to an address that is no routine of ours, the core runs the code there with the registers
// given, until it returns, and leaves its registers in them.
class GuestCode {
 public:
  virtual bool call(Pc& pc, FarAddr addr, EntryKind kind, Regs& regs) = 0;
  // The core's own lines of machine_state ("cpu.at=CS:IP"...).
  virtual void state(std::string& out) const = 0;

 protected:
  ~GuestCode() = default;
};

struct Pc {
  PcConfig config;
  Host* host = nullptr;
  GuestCode* guest = nullptr;  // a processor core runs guest code; none for the built-in program

  uint8_t mem[kMemorySize] = {};
  bool interrupt_flag = true;
  int interrupt_depth = 0;   // interrupts being delivered, nested
  // Counts what can change the registers or the memory guest code sees from outside that code:
  // an interrupt delivered, a write of ours into its memory, guest code called from one of our
  // routines. Code that reads only memory and finds it as it was sees nothing new while the
  // count stands.
  uint64_t outside_changes = 0;
  bool power_off = false;    // the host asked for the PC to be off: the next boundary unwinds
  bool in_timers = false;    // timers are running: a boundary reached from one runs no others
  bool frame_pending = false;  // a retrace came: call Host::frame once the timers are done
  bool wake_pending = false;   // the Host timer fired: call Host::wake likewise
  bool in_host = false;        // a host callback is running: no nested callbacks
  Micros pace_next = 0;        // when a boundary next hands the host a chance to pace

  std::vector<FarRoutine> routines;
  std::vector<ResidentBytes> resident_bytes;
  std::vector<std::string> faults;  // guest requests the emulation cannot honour, each once

  Clock clock;
  Pic pic;
  Pit pit;
  Video video;
  Keyboard keyboard;
  Kbc kbc;
  Dos dos;
  Rtc rtc;
  Hand hand;
  SerialMouse serial_mouse;
  Ps2Mouse ps2_mouse;
  BiosMouse bios_mouse;
  MouseDriver mouse_driver;
};

// Builds a powered-on PC: memory and BIOS data area, vectors, every device at its power-on
// state, DOS loaded, the mouse driver resident (unless the configuration has none). The PC is
// large (its memory is inline) and must stay where it is: allocate it with new.
void machine_boot(Pc& pc, const PcConfig& config, Host* host);

// --- memory -------------------------------------------------------------------------------------
inline uint32_t linear(uint16_t seg, uint16_t off) { return (static_cast<uint32_t>(seg) << 4) + off; }
uint8_t mem_read8(const Pc& pc, uint16_t seg, uint16_t off);
uint16_t mem_read16(const Pc& pc, uint16_t seg, uint16_t off);
void mem_write8(Pc& pc, uint16_t seg, uint16_t off, uint8_t value);
void mem_write16(Pc& pc, uint16_t seg, uint16_t off, uint16_t value);
uint8_t* mem_ptr(Pc& pc, uint16_t seg, uint16_t off);
// The BIOS data area at 0040h, by the offsets of bda.h.
inline uint8_t bda8(const Pc& pc, uint16_t off) { return mem_read8(pc, kBdaSegment, off); }
inline uint16_t bda16(const Pc& pc, uint16_t off) { return mem_read16(pc, kBdaSegment, off); }
inline void set_bda8(Pc& pc, uint16_t off, uint8_t v) { mem_write8(pc, kBdaSegment, off, v); }
inline void set_bda16(Pc& pc, uint16_t off, uint16_t v) { mem_write16(pc, kBdaSegment, off, v); }

// --- vectors and routines ----------------------------------------------------------------------
FarAddr machine_add_routine(Pc& pc, uint16_t seg, PcRoutine fn, const char* name);
// One address per routine, made on first use. A routine handed out as the other kind as well is
// a fault (reported once); the address it already has is returned.
FarAddr machine_program_entry(Pc& pc, ProgramRoutine fn, EntryKind kind);
// An entry of resident code (resident.h) in the driver's segment: one address per routine, made
// on first use, handed out as one kind only (as machine_program_entry).
FarAddr machine_resident_entry(Pc& pc, ResidentRoutine fn, EntryKind kind);
// The PC whose resident code runs: resident code sees its machine through resident.h alone, so
// the machine notes which PC it is running for. A resident routine reached through the board
// sets it for as long as it runs; whatever calls into resident code from outside (the boot
// loading the driver, a test feeding it a report) holds a ResidentPcScope.
Pc& machine_resident_pc();
class ResidentPcScope {
 public:
  explicit ResidentPcScope(Pc& pc);
  ~ResidentPcScope();
  ResidentPcScope(const ResidentPcScope&) = delete;
  ResidentPcScope& operator=(const ResidentPcScope&) = delete;

 private:
  Pc* saved_;
};
const FarRoutine* machine_routine_at(const Pc& pc, FarAddr addr);
// Runs a routine of the board on regs (a resident one with its PC noted), with no check of how
// it was reached: the caller has made them.
void machine_call_routine(Pc& pc, const FarRoutine& r, Regs& regs);
// The registers a frame of resident code and the board's Regs share, copied one way or the
// other: AX to DI, DS, ES and the flags. (Regs has no BP; SS:SP only come into a frame.)
void machine_frame_from_regs(const Regs& r, ResidentFrame& f);
void machine_regs_from_frame(const ResidentFrame& f, Regs& r);
// The program has ended: its routines stay where they were, so that a vector or a handler still
// pointing at one is recognised, but reaching one is a fault and runs nothing. The program's next
// run hands the same addresses out again.
void machine_withdraw_program(Pc& pc);
FarAddr machine_vector(const Pc& pc, uint8_t n);
void machine_set_vector(Pc& pc, uint8_t n, FarAddr addr);

// A software interrupt through the vector table (no boundary of its own: the caller has made
// one). An empty vector or one that leads nowhere known is a fault: it is reported once and
// the registers come back unchanged. Returns false in that case.
bool machine_int(Pc& pc, uint8_t n, Regs& regs);
// A far call to addr, as the driver calls the program's event handler or the BIOS its
// pointing-device handler.
bool machine_far_call(Pc& pc, FarAddr addr, Regs& regs);

// --- ports ---------------------------------------------------------------------------------------
uint8_t machine_in(Pc& pc, uint16_t port);
void machine_out(Pc& pc, uint16_t port, uint8_t value);
// The end of interrupt a BIOS routine sends as it leaves: a non-specific EOI to the slave (A0h)
// for IRQ 8-15, then to the master (20h). Non-specific: each controller ends its highest-priority
// interrupt in service, which in fully nested mode is the one whose routine is running.
void machine_bios_eoi(Pc& pc, Irq irq);

// --- the interrupt flag --------------------------------------------------------------------------
// Sets the interrupt flag for as long as it lives and puts the caller's flag back when it ends,
// also when the program's stack unwinds through it (an exit or a power-off from inside an
// interrupt), as an IRET or POPF would.
class InterruptFlagScope {
 public:
  InterruptFlagScope(Pc& pc, bool on);
  ~InterruptFlagScope();
  InterruptFlagScope(const InterruptFlagScope&) = delete;
  InterruptFlagScope& operator=(const InterruptFlagScope&) = delete;

 private:
  Pc& pc_;
  bool saved_;
};

// --- time ----------------------------------------------------------------------------------------
// An instruction boundary: virtual time moves on by cost, due timers run, pending interrupts are
// delivered; a power-off request unwinds (throws PowerOff).
void machine_boundary(Pc& pc, Micros cost);
// Skip ahead to the next timer (a polled port whose value cannot change before it, cpu_relax):
// the same results as spinning, without the host's time.
void machine_idle(Pc& pc);
// Let span of virtual time pass with the machine running (a counted busy loop).
void machine_spin(Pc& pc, Micros span);
// Inside a service that waits (for a key, say): interrupts enabled as the BIOS loop does, skip
// ahead to the next timer, deliver what came. The interrupt flag is restored afterwards.
void machine_wait(Pc& pc);
// Runs the timers that are due and delivers interrupts, without advancing time.
void machine_run_due(Pc& pc);

// --- faults and state ----------------------------------------------------------------------------
void machine_fault(Pc& pc, const std::string& what);  // reported once per distinct text
// The state of the board and every device, one key=value a line.
std::string machine_state(const Pc& pc);
