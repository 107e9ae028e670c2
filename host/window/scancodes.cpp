#include "scancodes.h"

#include <initializer_list>

namespace {

constexpr uint8_t kE0 = 0xE0;
constexpr uint8_t kE1 = 0xE1;
constexpr uint8_t kBreak = 0x80;
constexpr uint8_t kGrey = 0x80;  // in the table: the key comes with E0h

// Set 1 make codes by USB usage (0: no such key on the AT keyboard); kGrey marks an E0h key.
constexpr uint8_t kMakes[0xE8] = {
    // 00-03: no key, error codes
    0, 0, 0, 0,
    // 04-1D: A-Z
    0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10,
    0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C,
    // 1E-27: 1-9, 0
    0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B,
    // 28-38: Enter, Esc, Backspace, Tab, Space, - = [ ] \ (ISO #) ; ' ` , . /
    0x1C, 0x01, 0x0E, 0x0F, 0x39, 0x0C, 0x0D, 0x1A, 0x1B, 0x2B, 0x2B, 0x27, 0x28, 0x29, 0x33, 0x34, 0x35,
    // 39: Caps Lock; 3A-45: F1-F12
    0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x40, 0x41, 0x42, 0x43, 0x44, 0x57, 0x58,
    // 46-48: Print Screen, Scroll Lock, Pause (the sequence keys are handled apart)
    0, 0x46, 0,
    // 49-52: Insert, Home, Page Up, Delete, End, Page Down, Right, Left, Down, Up
    kGrey | 0x52, kGrey | 0x47, kGrey | 0x49, kGrey | 0x53, kGrey | 0x4F, kGrey | 0x51, kGrey | 0x4D,
    kGrey | 0x4B, kGrey | 0x50, kGrey | 0x48,
    // 53-63: Num Lock, keypad / * - + Enter 1-9 0 .
    0x45, kGrey | 0x35, 0x37, 0x4A, 0x4E, kGrey | 0x1C, 0x4F, 0x50, 0x51, 0x4B, 0x4C, 0x4D, 0x47, 0x48, 0x49,
    0x52, 0x53,
    // 64: the 102nd key (ISO \ |); 65: Application (the Windows keyboard's menu key)
    0x56, kGrey | 0x5D,
};

constexpr int kSysReq = 0x9A;  // USB SysReq: the Alt+Print Screen code
constexpr uint8_t kSysReqMake = 0x54;

// The modifiers at E0h-E7h: left Ctrl, Shift, Alt, GUI, right Ctrl, Shift, Alt, GUI.
constexpr uint8_t kModifierMakes[8] = {0x1D, 0x2A, 0x38, kGrey | 0x5B, kGrey | 0x1D, 0x36, kGrey | 0x38, kGrey | 0x5C};

uint8_t table_entry(int usage) {
  if (usage >= 0xE0 && usage <= 0xE7) return kModifierMakes[usage - 0xE0];
  if (usage == kSysReq) return kSysReqMake;
  if (usage >= 0 && usage < static_cast<int>(sizeof kMakes)) return kMakes[usage];
  return 0;
}

}  // namespace

bool set1_make(int usb_usage, uint8_t& make, bool& grey) {
  uint8_t entry = table_entry(usb_usage);
  if (entry == 0) return false;
  make = static_cast<uint8_t>(entry & ~kGrey);
  grey = (entry & kGrey) != 0;
  return true;
}

int set1_bytes(int usb_usage, bool down, KeyModifiers held, uint8_t* out) {
  int n = 0;
  if (usb_usage == usb_key::kPause) {
    if (!down) return 0;  // Pause sends its whole sequence on the press
    if (held.ctrl) {
      for (uint8_t b : {kE0, uint8_t{0x46}, kE0, uint8_t{0xC6}}) out[n++] = b;
    } else {
      for (uint8_t b : {kE1, uint8_t{0x1D}, uint8_t{0x45}, kE1, uint8_t{0x9D}, uint8_t{0xC5}}) out[n++] = b;
    }
    return n;
  }
  if (usb_usage == usb_key::kPrintScreen) {
    if (held.alt) {
      out[n++] = static_cast<uint8_t>(down ? kSysReqMake : kSysReqMake | kBreak);
    } else if (held.shift || held.ctrl) {
      out[n++] = kE0;
      out[n++] = static_cast<uint8_t>(down ? 0x37 : 0xB7);
    } else if (down) {
      for (uint8_t b : {kE0, uint8_t{0x2A}, kE0, uint8_t{0x37}}) out[n++] = b;
    } else {
      for (uint8_t b : {kE0, uint8_t{0xB7}, kE0, uint8_t{0xAA}}) out[n++] = b;
    }
    return n;
  }
  uint8_t make = 0;
  bool grey = false;
  if (!set1_make(usb_usage, make, grey)) return 0;
  if (grey) out[n++] = kE0;
  out[n++] = static_cast<uint8_t>(down ? make : make | kBreak);
  return n;
}
