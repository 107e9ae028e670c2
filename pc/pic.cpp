#include "pic.h"

#include "machine.h"

namespace {

constexpr uint8_t kCascadeBit = 1u << 2;

// OCW2/OCW3 bits written to the command port.
constexpr uint8_t kIcw1 = 0x10;          // bit 4 set: initialisation word 1
constexpr uint8_t kOcw3 = 0x08;          // bit 3 set (and bit 4 clear): OCW3
constexpr uint8_t kOcw3ReadRegister = 0x02;
constexpr uint8_t kOcw3ReadIsr = 0x01;
constexpr uint8_t kOcw2Eoi = 0x20;
constexpr uint8_t kOcw2Specific = 0x40;

bool is_slave(Irq irq) { return static_cast<uint8_t>(irq) >= 8; }
uint8_t bit_of(Irq irq) { return static_cast<uint8_t>(1u << (static_cast<uint8_t>(irq) & 7)); }
PicChip& chip_of(Pc& pc, Irq irq) { return is_slave(irq) ? pc.pic.slave : pc.pic.master; }
const PicChip& chip_of(const Pc& pc, Irq irq) { return is_slave(irq) ? pc.pic.slave : pc.pic.master; }

// The lowest set bit is the highest priority within one chip; -1 for none.
int highest(uint8_t bits) {
  for (int i = 0; i < 8; ++i)
    if (bits & (1u << i)) return i;
  return -1;
}

// The request a chip would present: unmasked, and of higher priority than anything in service.
int chip_request(const PicChip& c, uint8_t extra_requests) {
  int req = highest(static_cast<uint8_t>((c.irr | extra_requests) & ~c.imr));
  if (req < 0) return -1;
  int serving = highest(c.isr);
  if (serving >= 0 && serving <= req) return -1;
  return req;
}

int slave_request(const Pc& pc) { return chip_request(pc.pic.slave, 0); }

int master_request(const Pc& pc) {
  uint8_t cascade = slave_request(pc) >= 0 ? kCascadeBit : 0;
  return chip_request(pc.pic.master, cascade);
}

void nonspecific_eoi(PicChip& c) {
  int serving = highest(c.isr);
  if (serving >= 0) c.isr = static_cast<uint8_t>(c.isr & ~(1u << serving));
}

void command_write(PicChip& c, uint8_t value) {
  if (value & kIcw1) {
    // Reinitialisation: the board keeps the BIOS vector layout; the words that follow are taken
    // and ignored.
    c.irr = c.isr = 0;
    c.imr = 0;
    c.read_isr = false;
    c.init_step = static_cast<uint8_t>(1 + ((value & 0x02) ? 0 : 1) + ((value & 0x01) ? 1 : 0));
    return;
  }
  if (value & kOcw3) {
    if (value & kOcw3ReadRegister) c.read_isr = (value & kOcw3ReadIsr) != 0;
    return;
  }
  if (value & kOcw2Eoi) {
    if (value & kOcw2Specific)
      c.isr = static_cast<uint8_t>(c.isr & ~(1u << (value & 7)));
    else
      nonspecific_eoi(c);
  }
}

}  // namespace

void pic_reset(Pc& pc) { pc.pic = {}; }

void pic_raise(Pc& pc, Irq irq) {
  PicChip& c = chip_of(pc, irq);
  uint8_t b = bit_of(irq);
  if (!(c.lines & b)) c.irr |= b;
  c.lines |= b;
}

void pic_lower(Pc& pc, Irq irq) {
  PicChip& c = chip_of(pc, irq);
  uint8_t b = bit_of(irq);
  c.lines = static_cast<uint8_t>(c.lines & ~b);
  c.irr = static_cast<uint8_t>(c.irr & ~b);
}

void pic_pulse(Pc& pc, Irq irq) {
  PicChip& c = chip_of(pc, irq);
  uint8_t b = bit_of(irq);
  c.irr |= b;
  c.lines = static_cast<uint8_t>(c.lines & ~b);
}

int pic_acknowledge(Pc& pc) {
  // Every boundary asks: most of the time nothing unmasked is requested at all.
  const PicChip& master = pc.pic.master;
  const PicChip& slave = pc.pic.slave;
  if (!((master.irr & ~master.imr) | (slave.irr & ~slave.imr))) return -1;
  int m = master_request(pc);
  if (m < 0) return -1;
  if (m == 2) {
    int s = slave_request(pc);
    pc.pic.slave.irr = static_cast<uint8_t>(pc.pic.slave.irr & ~(1u << s));
    pc.pic.slave.isr |= static_cast<uint8_t>(1u << s);
    pc.pic.master.isr |= kCascadeBit;
    return 0x70 + s;
  }
  pc.pic.master.irr = static_cast<uint8_t>(pc.pic.master.irr & ~(1u << m));
  pc.pic.master.isr |= static_cast<uint8_t>(1u << m);
  return 0x08 + m;
}

bool pic_pending(const Pc& pc) {
  const PicChip& master = pc.pic.master;
  const PicChip& slave = pc.pic.slave;
  if (!((master.irr & ~master.imr) | (slave.irr & ~slave.imr))) return false;
  return master_request(pc) >= 0;
}

bool pic_in_service(const Pc& pc, Irq irq) { return (chip_of(pc, irq).isr & bit_of(irq)) != 0; }

bool pic_masked(const Pc& pc, Irq irq) {
  if (chip_of(pc, irq).imr & bit_of(irq)) return true;
  return is_slave(irq) && (pc.pic.master.imr & kCascadeBit);
}

uint8_t pic_port_in(Pc& pc, uint16_t port) {
  PicChip& c = (port & 0x80) ? pc.pic.slave : pc.pic.master;
  if (port & 1) return c.imr;
  return c.read_isr ? c.isr : c.irr;
}

void pic_port_out(Pc& pc, uint16_t port, uint8_t value) {
  PicChip& c = (port & 0x80) ? pc.pic.slave : pc.pic.master;
  if (!(port & 1)) {
    command_write(c, value);
    return;
  }
  if (c.init_step > 0) {
    --c.init_step;  // ICW2..ICW4: the BIOS layout stays
    return;
  }
  c.imr = value;  // OCW1
}
