// The resident driver's PS/2 feed: at load it hands the BIOS its pointing-device handler
// (INT 15h C207h), initialises the interface for 3-byte packages (C205h) and enables the device
// (C200h). The BIOS IRQ 12 routine far-calls the handler with each package as four words on the
// stack; the handler turns it into one report for the motion pipeline.
//
// The handler takes every package as it comes: like the BIOS, it does not check the sync bit
// (bit 3 of the status), so whatever the program does to the device (disable, reset, another
// package size, command byte 65h, wrap mode) reaches the pointer as it would on a real PC.
#include "driver_parts.h"

namespace driver {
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
constexpr uint8_t kPointingInterrupt = 0x15;

// X and Y come zero-extended; their ninth bit is in the status word.
int sign_extend(uint16_t low, bool negative) {
  int v = low & 0xFF;
  return negative ? v - 256 : v;
}

// The far handler (ends with a plain RETF: the BIOS removes the four words).
void ps2_handler(ResidentFrame& f) {
  uint16_t status = peek16(f.ss, static_cast<uint16_t>(f.sp + kStackStatus));
  int dx = sign_extend(peek16(f.ss, static_cast<uint16_t>(f.sp + kStackX)), status & kStatusXNegative);
  int dy = sign_extend(peek16(f.ss, static_cast<uint16_t>(f.sp + kStackY)), status & kStatusYNegative);
  uint8_t buttons = 0;
  if (status & kStatusLeft) buttons |= mouse_button::kLeft;
  if (status & kStatusRight) buttons |= mouse_button::kRight;
  if (status & kStatusMiddle) buttons |= mouse_button::kMiddle;
  mouse_driver_report(dx, -dy, buttons);  // PS/2 +Y is away from the user; the driver's is down
}

// One call of the pointing-device services; true unless the BIOS answered carry.
bool pointing_service(uint8_t function, uint8_t bh, FarPtr es_bx = {}) {
  ResidentFrame f = {};
  f.ax = static_cast<uint16_t>(0xC200 | function);
  f.bx = static_cast<uint16_t>(bh << 8);
  if (function == 0x07) {
    f.es = es_bx.seg;
    f.bx = es_bx.off;
  }
  resident_int(kPointingInterrupt, f);
  return (f.flags & kFlagCarry) == 0;
}

}  // namespace

// On the emulated PC the driver loads while the board boots, before the board joins its host:
// the time these calls spend waiting for the device (the reset's self-test) calls back into no
// host.
bool ps2_install(bool check) {
  FarPtr handler = resident_far_entry(ps2_handler);
  if (!pointing_service(0x07, 0, handler) && check) return false;  // C207h: the handler
  if ((!pointing_service(0x05, kPackageSize) ||                     // C205h: initialise, 3-byte packages
       !pointing_service(0x00, 0x01)) &&                            // C200h: enable
      check) {
    pointing_service(0x00, 0x00);
    pointing_service(0x07, 0, FarPtr{0, 0});
    return false;
  }
  return true;
}

void ps2_enable(bool on) { pointing_service(0x00, on ? 0x01 : 0x00); }

// Off, then no handler: a package that comes meanwhile finds the device disabled.
void ps2_remove() {
  pointing_service(0x00, 0x00);            // C200h BH=0: disable
  pointing_service(0x07, 0, FarPtr{0, 0});  // C207h: no handler
}

}  // namespace driver
