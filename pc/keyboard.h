// The AT keyboard (US layout) as the 8042 sees it after translation: host keys become the scan
// code set 1 make and break bytes a person's fingers would produce, modifiers included (Shift
// for capitals, Ctrl for control characters, E0h prefixes for the grey keys, Ctrl+Pause for
// Ctrl-Break), sent one byte at a time, about 1 ms each, whenever the controller can take one.
// The keyboard answers the common commands the CPU sends it through port 60h (EDh, EEh, F2h,
// F3h, F4h, F5h, F6h, FFh; anything else FEh).
// The BIOS keyboard services live here too: the INT 09h routine that reads port 60h, keeps the
// shift states and puts ASCII + scan code words into the buffer at 0040:001Eh (Ctrl-Break:
// buffer emptied, word 0000h stored, break flag set, INT 1Bh), and INT 16h AH=00h/01h/02h and
// the enhanced 10h/11h/12h.
//
// A host with real key-down and key-up events (the window) hands the keyboard the bytes its keys
// send instead, in order (keyboard_scan_codes): make codes on the press, break codes on the
// release, E0h before the grey keys, E1h 1Dh 45h E1h 9Dh C5h for Pause. The BIOS takes Pause's
// E1h sequence whole and ignores it (no pause state), and Ctrl with Pause (E0h 46h) is Break.
//
// Provides: keyboard_press and keyboard_scan_codes for hosts, the key constants, keyboard_key_for_char; keyboard_receive
// and keyboard_kbc_ready for the controller.
// Needs: kbc_keyboard_byte to hand bytes to the controller; the 8042 ports for the INT 09h
// routine; the BIOS data area; Host::beep when the BIOS buffer is full.
#pragma once

#include <cstdint>
#include <string>

#include "clock.h"

struct Pc;

// A key as INT 16h AH=10h returns it: ASCII in the low byte, scan code in the high byte.
// Grey keys (arrows, Home, End on the separate pad) carry ASCII E0h.
struct PcKey {
  uint8_t ascii = 0;
  uint8_t scan = 0;
  bool operator==(const PcKey&) const = default;
};

namespace keys {
constexpr PcKey kEnter{0x0D, 0x1C};
constexpr PcKey kEsc{0x1B, 0x01};
constexpr PcKey kSpace{0x20, 0x39};
constexpr PcKey kBackspace{0x08, 0x0E};
constexpr PcKey kTab{0x09, 0x0F};
constexpr PcKey kUp{0xE0, 0x48};
constexpr PcKey kDown{0xE0, 0x50};
constexpr PcKey kLeft{0xE0, 0x4B};
constexpr PcKey kRight{0xE0, 0x4D};
constexpr PcKey kHome{0xE0, 0x47};
constexpr PcKey kEnd{0xE0, 0x4F};
constexpr PcKey kInsert{0xE0, 0x52};
constexpr PcKey kDelete{0xE0, 0x53};
constexpr PcKey kPageUp{0xE0, 0x49};
constexpr PcKey kPageDown{0xE0, 0x51};
constexpr PcKey kCtrlC{0x03, 0x2E};
constexpr PcKey kCtrlBreak{0x00, 0x46};  // Ctrl+Pause: no ASCII key has this code
inline constexpr PcKey function_key(int n) {  // F1..F10
  return PcKey{0x00, static_cast<uint8_t>(0x3B + (n - 1))};
}
}  // namespace keys

// The key a US keyboard types for an ASCII character (printable, Enter, Tab, Backspace, Esc and
// the Ctrl letters 01h-1Ah); {0, 0} for a character no key types.
PcKey keyboard_key_for_char(uint8_t ascii);

constexpr int kKeyboardQueue = 256;
constexpr int kKeyboardReplies = 4;
constexpr Micros kKeyboardByteMicros = 1000;  // one byte on the keyboard's serial line

struct Keyboard {
  uint8_t queue[kKeyboardQueue] = {};  // scan-code bytes not yet on the wire
  int head = 0;
  int count = 0;
  uint8_t replies[kKeyboardReplies] = {};  // answers to commands: sent before any scan code
  int reply_count = 0;
  bool held = false;  // the controller refused the next byte: it waits for keyboard_kbc_ready
  Micros last_sent_us = -kKeyboardByteMicros;  // when the controller took the previous byte
  uint8_t awaited_argument = 0;  // EDh or F3h: the next byte from the CPU is its argument
  bool scanning = true;          // F5h stops it, F4h starts it again
  uint8_t leds = 0;              // as EDh set them: bit 0 Scroll, 1 Num, 2 Caps
};

void keyboard_boot(Pc& pc);                 // INT 09h, INT 16h, the buffer pointers
void keyboard_press(Pc& pc, PcKey key);     // press and release one key (with its modifiers)
// Queues set 1 bytes as they are, in order, one byte time each: the bytes of one key change
// (a make with its E0h, Pause's six). Lost whole, and false, when they do not all fit in the
// keyboard's queue or the keyboard is not scanning (F5h).
bool keyboard_scan_codes(Pc& pc, const uint8_t* bytes, int n);
void keyboard_timer(Pc& pc);                // TimerId::Keyboard: offer the next byte
void keyboard_kbc_ready(Pc& pc);            // the controller's buffer emptied: send when due
void keyboard_receive(Pc& pc, uint8_t byte);  // a byte the CPU wrote to 60h for the keyboard
bool keyboard_idle(const Pc& pc);           // nothing left to send
int keyboard_bios_keys_waiting(const Pc& pc);  // words in the BIOS buffer
void keyboard_state(const Pc& pc, std::string& out);
