// The desktop's keys as the PC's keyboard: a key's position on the desktop's keyboard (its USB
// HID usage, which is what SDL's scancodes are, whatever the layout) becomes the scan code set 1
// bytes the AT keyboard (101/102 keys) sends for that key going down or up. Make codes on the
// press, make | 80h on the release, E0h before the grey keys (the cursor pad, the keypad's Enter
// and /, right Ctrl and right Alt), and the keys that send sequences: Print Screen (E0h 2Ah E0h
// 37h, its break E0h B7h E0h AAh; E0h 37h alone with Shift or Ctrl held; 54h SysReq with Alt
// held) and Pause (E1h 1Dh 45h E1h 9Dh C5h on the press and nothing on the release; E0h 46h
// E0h C6h with Ctrl held: Ctrl-Break). The keyboard is modelled with NumLock off: no fake
// shifts around the grey keys.
#pragma once

#include <cstdint>

// USB HID usages (keyboard page) of the keys the map knows by name; SDL_Scancode has the same
// numbers.
namespace usb_key {
constexpr int kA = 0x04;
constexpr int kC = 0x06;
constexpr int k1 = 0x1E;
constexpr int kReturn = 0x28;
constexpr int kEscape = 0x29;
constexpr int kF1 = 0x3A;
constexpr int kF10 = 0x43;
constexpr int kF11 = 0x44;
constexpr int kF12 = 0x45;
constexpr int kPrintScreen = 0x46;
constexpr int kScrollLock = 0x47;
constexpr int kPause = 0x48;
constexpr int kKeypadEnter = 0x58;
constexpr int kLeftCtrl = 0xE0;
constexpr int kLeftShift = 0xE1;
constexpr int kLeftAlt = 0xE2;
constexpr int kRightCtrl = 0xE4;
constexpr int kRightShift = 0xE5;
constexpr int kRightAlt = 0xE6;
}  // namespace usb_key

// The modifiers held when a key changes (for the keys whose bytes depend on them).
struct KeyModifiers {
  bool shift = false, ctrl = false, alt = false;
};

constexpr int kMaxScanBytes = 6;

// The set 1 bytes for the key with that USB usage going down (down) or up, into out (room for
// kMaxScanBytes); returns their count, 0 for a key the AT keyboard does not have (or Pause's
// release, which sends nothing).
int set1_bytes(int usb_usage, bool down, KeyModifiers held, uint8_t* out);

// The key's make code and whether it is a grey key (E0h), for the keys of one code; false for the
// sequence keys (Print Screen, Pause) and keys the keyboard does not have.
bool set1_make(int usb_usage, uint8_t& make, bool& grey);
