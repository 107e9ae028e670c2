// A powered-on PC for device tests: booted from a PcConfig with a host that records what the PC
// hands it (standard output, beeps, frames), and a few calls to drive it the way the runtime
// does (a software interrupt, a port read or write, each after its instruction boundary).
#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>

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

// Registers with AX (and optionally BX, CX, DX) set, everything else 0.
Regs regs_ax(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0);
