// The resident driver's PS/2 feed: at load it hands the BIOS its pointing-device handler
// (INT 15h C207h), initialises the interface for 3-byte packages (C205h) and enables the device
// (C200h). The BIOS IRQ 12 routine far-calls the handler with each package as four words on the
// stack; the handler turns it into one report for the motion pipeline.
//
// The handler takes every package as it comes: like the BIOS, it does not check the sync bit
// (bit 3 of the status), so whatever the program does to the device (disable, reset, another
// package size, command byte 65h, wrap mode) reaches the pointer as it would on a real PC.
#include "machine.h"
#include "mouse_driver.h"

namespace {

// The status word the BIOS passes (packet byte 1).
constexpr uint16_t kStatusLeft = 0x01;
constexpr uint16_t kStatusRight = 0x02;
constexpr uint16_t kStatusMiddle = 0x04;
constexpr uint16_t kStatusXNegative = 0x10;
constexpr uint16_t kStatusYNegative = 0x20;

// Stack at entry: return address (4 bytes), then Z, Y, X, status.
constexpr uint16_t kStackY = 6;
constexpr uint16_t kStackX = 8;
constexpr uint16_t kStackStatus = 10;

constexpr uint8_t kPackageSize = 3;

// X and Y come zero-extended; their ninth bit is in the status word.
int sign_extend(uint16_t low, bool negative) {
  int v = low & 0xFF;
  return negative ? v - 256 : v;
}

// The far handler (ends with a plain RETF: the BIOS removes the four words).
void ps2_handler(Pc& pc, Regs& r) {
  uint16_t status = mem_read16(pc, r.ss, static_cast<uint16_t>(r.sp + kStackStatus));
  int dx = sign_extend(mem_read16(pc, r.ss, static_cast<uint16_t>(r.sp + kStackX)), status & kStatusXNegative);
  int dy = sign_extend(mem_read16(pc, r.ss, static_cast<uint16_t>(r.sp + kStackY)), status & kStatusYNegative);
  uint8_t buttons = 0;
  if (status & kStatusLeft) buttons |= mouse_button::kLeft;
  if (status & kStatusRight) buttons |= mouse_button::kRight;
  if (status & kStatusMiddle) buttons |= mouse_button::kMiddle;
  mouse_driver_report(pc, dx, -dy, buttons);  // PS/2 +Y is away from the user; the driver's is down
}

void pointing_service(Pc& pc, uint8_t function, uint8_t bh, FarAddr es_bx = {}) {
  Regs r;
  r.ax = static_cast<uint16_t>(0xC200 | function);
  r.set_bh(bh);
  if (function == 0x07) {
    r.es = es_bx.seg;
    r.bx = es_bx.off;
  }
  machine_int(pc, 0x15, r);
}

}  // namespace

// The driver loads while the board boots: the board joins its host only afterwards, so the time
// these calls spend waiting for the device (the reset's self-test) calls back into no host.
void mouse_driver_ps2_install(Pc& pc) {
  FarAddr handler = machine_add_routine(pc, kDriverSegment, ps2_handler, "mouse driver PS/2 handler");
  pointing_service(pc, 0x07, 0, handler);            // C207h: the handler
  pointing_service(pc, 0x05, kPackageSize);          // C205h: initialise, 3-byte packages
  pointing_service(pc, 0x00, 0x01);                  // C200h: enable
}
