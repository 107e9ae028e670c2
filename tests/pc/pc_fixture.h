// A powered-on PC for device tests: booted from a PcConfig with a host that records what the PC
// hands it (standard output, beeps, frames), and a few calls to drive it the way the runtime
// does (a software interrupt, a port read or write, each after its instruction boundary).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "host.h"
#include "machine.h"
#include "pc_config.h"
#include "regs.h"

struct RecordingHost : Host {
  std::string console;  // standard output that reached the host, raw code page 437
  int beeps = 0;
  int frames = 0;
  // A test still waiting after this much virtual time has hung: the PC is powered off, so the
  // wait ends in PowerOff instead of spinning for ever.
  Micros power_off_at = 600 * kMicrosPerSecond;

  void frame(Pc&) override { ++frames; }
  Micros pace(Pc& pc, Micros target) override;
  void console_out(Pc&, const uint8_t* bytes, size_t n) override;
  void beep(Pc&) override { ++beeps; }
};

class TestPc {
 public:
  explicit TestPc(const PcConfig& config = {});

  Pc& pc() { return *pc_; }
  RecordingHost host;

  // One instruction boundary, then INT n with regs; returns the registers as the interrupt left
  // them. ProgramExit (and PowerOff) pass through to the test.
  Regs interrupt(uint8_t n, Regs regs);
  uint8_t in(uint16_t port);
  void out(uint16_t port, uint8_t value);
  void run_us(Micros span) { machine_spin(*pc_, span); }
  void run_ms(int ms) { machine_spin(*pc_, static_cast<Micros>(ms) * kMicrosPerMs); }
  Micros now() const { return pc_->clock.now; }
  const std::vector<std::string>& faults() const { return pc_->faults; }

 private:
  std::unique_ptr<Pc> pc_;
};

// The mouse of a parameterised test by its enumerator, for the test's printed parameter.
inline const char* mouse_name(MouseType mouse) {
  switch (mouse) {
    case MouseType::Ps2: return "Ps2";
    case MouseType::Serial: return "Serial";
    case MouseType::PcMouse: return "PcMouse";
  }
  return "BadMouse";
}
inline void PrintTo(MouseType mouse, std::ostream* os) { *os << mouse_name(mouse); }

// A PC's configuration: every choice at its power-on default but those given.
PcConfig pc_config(MouseType mouse = MouseType::Ps2, DriverKind driver = DriverKind::Vendor,
                   DisplayType display = DisplayType::Color, Fault fault = Fault::None);

// Registers with AX (and optionally BX, CX, DX) set, everything else 0.
Regs regs_ax(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0);
// Every register, for "the registers come back unchanged".
bool operator==(const Regs& a, const Regs& b);
void PrintTo(const Regs& r, std::ostream* os);

// INT 33h with AX (and BX, CX, DX) as given, the rest 0.
Regs int33(TestPc& t, uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0);
// Each guest request that the PC could not honour is a failure of the test (for a TearDown).
void expect_no_faults(const TestPc& t);

// The level of an interrupt request line at the controllers.
bool irq_line(const Pc& pc, Irq irq);

// Bytes placed in the 8042's output buffer as if the keyboard (command D2h) or the auxiliary
// device (D3h) had sent them, each followed by settle_us of running so that its interrupt is
// served.
void kbc_inject(TestPc& t, uint8_t command, const std::vector<uint8_t>& bytes, Micros settle_us);

// A device's or the board's state (one key=value a line) holds line, which ends in its newline;
// the whole state is printed when it does not.
::testing::AssertionResult has_state_line(const std::string& state, const std::string& line);
