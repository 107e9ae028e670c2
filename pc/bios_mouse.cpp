#include "bios_mouse.h"

#include "machine.h"

namespace {

// INT 15h: no pointing-device services yet; every function answers "not supported".
void int15(Pc&, Regs& r) {
  r.set_ah(0x86);
  r.set_carry(true);
}

}  // namespace

void bios_mouse_boot(Pc& pc) {
  pc.bios_mouse = {};
  machine_set_vector(pc, 0x15, machine_add_routine(pc, kBiosSegment, int15, "INT 15h system services"));
}

void bios_mouse_state(const Pc&, std::string&) {}
