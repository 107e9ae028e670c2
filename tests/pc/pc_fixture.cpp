/*
 * Drives a booted PC from test code and turns what it did into gtest results. Construction boots
 * the machine with the recording host; after that, interrupts and port accesses each pass an
 * instruction boundary before they act, and the helpers for INT 33h and controller injection go
 * through those same calls. Output and the power-off deadline come back through the host's
 * callbacks, while faults and interrupt lines are read straight from the PC's state.
 */
#include "pc_fixture.h"

#include <cstdio>

#include "runtime_host.h"

// The target is returned unchanged; reaching the deadline only raises the power_off flag.
Micros RecordingHost::pace(Pc& pc, Micros target) {
  if (target >= power_off_at) pc.power_off = true;
  return target;
}

void RecordingHost::console_out(Pc&, const uint8_t* bytes, size_t n) {
  console.append(reinterpret_cast<const char*>(bytes), n);
}

TestPc::TestPc(const PcConfig& config) : pc_(std::make_unique<Pc>()) { machine_boot(*pc_, config, &host); }

// regs is a copy that machine_int updates in place, so the caller's own registers stay as they
// were.
Regs TestPc::interrupt(uint8_t n, Regs regs) {
  machine_boundary(*pc_, runtime_cost::kInterrupt);
  machine_int(*pc_, n, regs);
  return regs;
}

uint8_t TestPc::in(uint16_t port) {
  machine_boundary(*pc_, runtime_cost::kPort);
  return machine_in(*pc_, port);
}

void TestPc::out(uint16_t port, uint8_t value) {
  machine_boundary(*pc_, runtime_cost::kPort);
  machine_out(*pc_, port, value);
}

Regs regs_ax(uint16_t ax, uint16_t bx, uint16_t cx, uint16_t dx) {
  Regs r;
  r.ax = ax;
  r.bx = bx;
  r.cx = cx;
  r.dx = dx;
  return r;
}

PcConfig pc_config(MouseType mouse, DriverKind driver, DisplayType display, Fault fault) {
  PcConfig c;
  c.mouse = mouse;
  c.driver = driver;
  c.display = display;
  c.fault = fault;
  return c;
}

static_assert(sizeof(Regs) == 11 * sizeof(uint16_t), "operator== compares every register");

bool operator==(const Regs& a, const Regs& b) {
  return a.ax == b.ax && a.bx == b.bx && a.cx == b.cx && a.dx == b.dx && a.si == b.si && a.di == b.di &&
         a.ds == b.ds && a.es == b.es && a.ss == b.ss && a.sp == b.sp && a.flags == b.flags;
}

void PrintTo(const Regs& r, std::ostream* os) {
  char text[128];
  // Ten fields of at most 8 characters plus the flags' 6 make 86, so the text fits with its
  // terminator.
  std::snprintf(text, sizeof text, "AX=%04X BX=%04X CX=%04X DX=%04X SI=%04X DI=%04X DS=%04X ES=%04X SS=%04X SP=%04X F=%04X",
                r.ax, r.bx, r.cx, r.dx, r.si, r.di, r.ds, r.es, r.ss, r.sp, r.flags);
  *os << text;
}

Regs int33(TestPc& t, uint16_t ax, uint16_t bx, uint16_t cx, uint16_t dx) {
  return t.interrupt(0x33, regs_ax(ax, bx, cx, dx));
}

void expect_no_faults(const TestPc& t) {
  // ADD_FAILURE is not fatal, so one run lists every fault.
  for (const std::string& f : t.faults()) ADD_FAILURE() << "fault: " << f;
}

bool irq_line(const Pc& pc, Irq irq) {
  const uint8_t n = static_cast<uint8_t>(irq);
  const PicChip& chip = n >= 8 ? pc.pic.slave : pc.pic.master;
  // IRQ 12, for example, is bit 4 (mask 10h) of the slave.
  return (chip.lines & (1u << (n & 7))) != 0;
}

void kbc_inject(TestPc& t, uint8_t command, const std::vector<uint8_t>& bytes, Micros settle_us) {
  for (uint8_t b : bytes) {
    t.out(0x64, command);
    t.out(0x60, b);
    t.run_us(settle_us);
  }
}

::testing::AssertionResult has_state_line(const std::string& state, const std::string& line) {
  // The newline in line keeps rate=40 from matching rate=400.
  if (state.find(line) != std::string::npos) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "no line \"" << line.substr(0, line.size() - (line.ends_with('\n') ? 1 : 0))
                                       << "\" in the state:\n" << state;
}
