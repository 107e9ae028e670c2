#include "pc_fixture.h"

#include "runtime_host.h"

Micros RecordingHost::pace(Pc& pc, Micros target) {
  if (target >= power_off_at) pc.power_off = true;
  return target;
}

void RecordingHost::console_out(Pc&, const uint8_t* bytes, size_t n) {
  console.append(reinterpret_cast<const char*>(bytes), n);
}

TestPc::TestPc(const PcConfig& config) : pc_(std::make_unique<Pc>()) { machine_boot(*pc_, config, &host); }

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
