#include "keyboard.h"

#include <cstdio>
#include <iterator>

#include "bda.h"
#include "host.h"
#include "machine.h"

namespace {

// --- scan code set 1 -----------------------------------------------------------------------------

namespace scan {
constexpr uint8_t kCtrl = 0x1D;
constexpr uint8_t kLeftShift = 0x2A;
constexpr uint8_t kRightShift = 0x36;
constexpr uint8_t kAlt = 0x38;
constexpr uint8_t kCapsLock = 0x3A;
constexpr uint8_t kNumLock = 0x45;
constexpr uint8_t kScrollLock = 0x46;  // also Pause with Ctrl held: E0h 46h
constexpr uint8_t kInsert = 0x52;
constexpr uint8_t kEnter = 0x1C;
constexpr uint8_t kSlash = 0x35;
constexpr uint8_t kPrefixE0 = 0xE0;    // the next code is a grey key (or right Ctrl / Alt)
constexpr uint8_t kPrefixE1 = 0xE1;    // Pause without Ctrl
constexpr uint8_t kBreak = 0x80;       // break code = make code | 80h
}  // namespace scan

// Bytes the keyboard sends in answer to a command.
constexpr uint8_t kAck = 0xFA;
constexpr uint8_t kResend = 0xFE;
constexpr uint8_t kEcho = 0xEE;
constexpr uint8_t kSelfTestPassed = 0xAA;
constexpr uint8_t kId1 = 0xAB;  // F2h: an MF II keyboard answers AB 83 (after translation)
constexpr uint8_t kId2 = 0x83;

// Commands the CPU sends to the keyboard through port 60h.
namespace kbd_command {
constexpr uint8_t kSetLeds = 0xED;
constexpr uint8_t kEcho = 0xEE;
constexpr uint8_t kReadId = 0xF2;
constexpr uint8_t kSetTypematic = 0xF3;
constexpr uint8_t kEnable = 0xF4;
constexpr uint8_t kDefaultDisable = 0xF5;
constexpr uint8_t kSetDefault = 0xF6;
constexpr uint8_t kReset = 0xFF;
}  // namespace kbd_command

constexpr uint8_t kLedMask = 0x07;  // EDh's argument: bit 0 ScrollLock, 1 NumLock, 2 CapsLock

// --- BIOS data area flag bits -------------------------------------------------------------------

namespace flags1 {  // 0040:0017h
constexpr uint8_t kRightShift = 0x01;
constexpr uint8_t kLeftShift = 0x02;
constexpr uint8_t kCtrl = 0x04;  // either Ctrl
constexpr uint8_t kAlt = 0x08;   // either Alt
constexpr uint8_t kScrollLock = 0x10;
constexpr uint8_t kNumLock = 0x20;
constexpr uint8_t kCapsLock = 0x40;
constexpr uint8_t kInsert = 0x80;
constexpr uint8_t kShift = kRightShift | kLeftShift;
}  // namespace flags1

namespace flags2 {  // 0040:0018h: keys held down
constexpr uint8_t kLeftCtrl = 0x01;
constexpr uint8_t kLeftAlt = 0x02;
constexpr uint8_t kSysReq = 0x04;
constexpr uint8_t kScrollLockDown = 0x10;
constexpr uint8_t kNumLockDown = 0x20;
constexpr uint8_t kCapsLockDown = 0x40;
constexpr uint8_t kInsertDown = 0x80;
}  // namespace flags2

namespace flags3 {  // 0040:0096h
constexpr uint8_t kE1Prefix = 0x01;  // within Pause's E1h sequence
constexpr uint8_t kE0Prefix = 0x02;  // the last byte was E0h
constexpr uint8_t kRightCtrl = 0x04;
constexpr uint8_t kRightAlt = 0x08;
constexpr uint8_t kEnhanced = 0x10;  // a 101/102-key keyboard is installed
}  // namespace flags3

constexpr uint8_t kBreakFlagSet = 0x80;  // 0040:0071h bit 7: Ctrl-Break was pressed

// --- translation tables ---------------------------------------------------------------------------

// What each key puts into the BIOS buffer (scan code high, ASCII low; 0 = nothing) with no
// modifier, with Shift, with Ctrl and with Alt: the enhanced BIOS's tables for the US layout.
struct KeyRow {
  uint8_t make;
  uint16_t normal, shift, ctrl, alt;
};

enum class Level : uint8_t { Normal, Shift, Ctrl, Alt };
constexpr Level kLevels[] = {Level::Normal, Level::Shift, Level::Ctrl, Level::Alt};

constexpr KeyRow kMainKeys[] = {
    {0x01, 0x011B, 0x011B, 0x011B, 0x0100},  // Esc
    {0x02, 0x0231, 0x0221, 0x0000, 0x7800},  // 1 !
    {0x03, 0x0332, 0x0340, 0x0300, 0x7900},  // 2 @
    {0x04, 0x0433, 0x0423, 0x0000, 0x7A00},  // 3 #
    {0x05, 0x0534, 0x0524, 0x0000, 0x7B00},  // 4 $
    {0x06, 0x0635, 0x0625, 0x0000, 0x7C00},  // 5 %
    {0x07, 0x0736, 0x075E, 0x071E, 0x7D00},  // 6 ^
    {0x08, 0x0837, 0x0826, 0x0000, 0x7E00},  // 7 &
    {0x09, 0x0938, 0x092A, 0x0000, 0x7F00},  // 8 *
    {0x0A, 0x0A39, 0x0A28, 0x0000, 0x8000},  // 9 (
    {0x0B, 0x0B30, 0x0B29, 0x0000, 0x8100},  // 0 )
    {0x0C, 0x0C2D, 0x0C5F, 0x0C1F, 0x8200},  // - _
    {0x0D, 0x0D3D, 0x0D2B, 0x0000, 0x8300},  // = +
    {0x0E, 0x0E08, 0x0E08, 0x0E7F, 0x0E00},  // Backspace
    {0x0F, 0x0F09, 0x0F00, 0x9400, 0xA500},  // Tab
    {0x10, 0x1071, 0x1051, 0x1011, 0x1000},  // Q
    {0x11, 0x1177, 0x1157, 0x1117, 0x1100},  // W
    {0x12, 0x1265, 0x1245, 0x1205, 0x1200},  // E
    {0x13, 0x1372, 0x1352, 0x1312, 0x1300},  // R
    {0x14, 0x1474, 0x1454, 0x1414, 0x1400},  // T
    {0x15, 0x1579, 0x1559, 0x1519, 0x1500},  // Y
    {0x16, 0x1675, 0x1655, 0x1615, 0x1600},  // U
    {0x17, 0x1769, 0x1749, 0x1709, 0x1700},  // I
    {0x18, 0x186F, 0x184F, 0x180F, 0x1800},  // O
    {0x19, 0x1970, 0x1950, 0x1910, 0x1900},  // P
    {0x1A, 0x1A5B, 0x1A7B, 0x1A1B, 0x1A00},  // [ {
    {0x1B, 0x1B5D, 0x1B7D, 0x1B1D, 0x1B00},  // ] }
    {0x1C, 0x1C0D, 0x1C0D, 0x1C0A, 0x1C00},  // Enter
    {0x1E, 0x1E61, 0x1E41, 0x1E01, 0x1E00},  // A
    {0x1F, 0x1F73, 0x1F53, 0x1F13, 0x1F00},  // S
    {0x20, 0x2064, 0x2044, 0x2004, 0x2000},  // D
    {0x21, 0x2166, 0x2146, 0x2106, 0x2100},  // F
    {0x22, 0x2267, 0x2247, 0x2207, 0x2200},  // G
    {0x23, 0x2368, 0x2348, 0x2308, 0x2300},  // H
    {0x24, 0x246A, 0x244A, 0x240A, 0x2400},  // J
    {0x25, 0x256B, 0x254B, 0x250B, 0x2500},  // K
    {0x26, 0x266C, 0x264C, 0x260C, 0x2600},  // L
    {0x27, 0x273B, 0x273A, 0x0000, 0x2700},  // ; :
    {0x28, 0x2827, 0x2822, 0x0000, 0x2800},  // ' "
    {0x29, 0x2960, 0x297E, 0x0000, 0x2900},  // ` ~
    {0x2B, 0x2B5C, 0x2B7C, 0x2B1C, 0x2B00},  // \ |
    {0x2C, 0x2C7A, 0x2C5A, 0x2C1A, 0x2C00},  // Z
    {0x2D, 0x2D78, 0x2D58, 0x2D18, 0x2D00},  // X
    {0x2E, 0x2E63, 0x2E43, 0x2E03, 0x2E00},  // C
    {0x2F, 0x2F76, 0x2F56, 0x2F16, 0x2F00},  // V
    {0x30, 0x3062, 0x3042, 0x3002, 0x3000},  // B
    {0x31, 0x316E, 0x314E, 0x310E, 0x3100},  // N
    {0x32, 0x326D, 0x324D, 0x320D, 0x3200},  // M
    {0x33, 0x332C, 0x333C, 0x0000, 0x3300},  // , <
    {0x34, 0x342E, 0x343E, 0x0000, 0x3400},  // . >
    {0x35, 0x352F, 0x353F, 0x0000, 0x3500},  // / ?
    {0x37, 0x372A, 0x372A, 0x9600, 0x3700},  // keypad *
    {0x39, 0x3920, 0x3920, 0x3920, 0x3920},  // Space
    {0x3B, 0x3B00, 0x5400, 0x5E00, 0x6800},  // F1
    {0x3C, 0x3C00, 0x5500, 0x5F00, 0x6900},  // F2
    {0x3D, 0x3D00, 0x5600, 0x6000, 0x6A00},  // F3
    {0x3E, 0x3E00, 0x5700, 0x6100, 0x6B00},  // F4
    {0x3F, 0x3F00, 0x5800, 0x6200, 0x6C00},  // F5
    {0x40, 0x4000, 0x5900, 0x6300, 0x6D00},  // F6
    {0x41, 0x4100, 0x5A00, 0x6400, 0x6E00},  // F7
    {0x42, 0x4200, 0x5B00, 0x6500, 0x6F00},  // F8
    {0x43, 0x4300, 0x5C00, 0x6600, 0x7000},  // F9
    {0x44, 0x4400, 0x5D00, 0x6700, 0x7100},  // F10
    {0x47, 0x4700, 0x4737, 0x7700, 0x0000},  // keypad 7 / Home
    {0x48, 0x4800, 0x4838, 0x8D00, 0x0000},  // keypad 8 / Up
    {0x49, 0x4900, 0x4939, 0x8400, 0x0000},  // keypad 9 / PgUp
    {0x4A, 0x4A2D, 0x4A2D, 0x8E00, 0x4A00},  // keypad -
    {0x4B, 0x4B00, 0x4B34, 0x7300, 0x0000},  // keypad 4 / Left
    {0x4C, 0x4C00, 0x4C35, 0x8F00, 0x0000},  // keypad 5
    {0x4D, 0x4D00, 0x4D36, 0x7400, 0x0000},  // keypad 6 / Right
    {0x4E, 0x4E2B, 0x4E2B, 0x9000, 0x4E00},  // keypad +
    {0x4F, 0x4F00, 0x4F31, 0x7500, 0x0000},  // keypad 1 / End
    {0x50, 0x5000, 0x5032, 0x9100, 0x0000},  // keypad 2 / Down
    {0x51, 0x5100, 0x5133, 0x7600, 0x0000},  // keypad 3 / PgDn
    {0x52, 0x5200, 0x5230, 0x9200, 0x0000},  // keypad 0 / Ins
    {0x53, 0x5300, 0x532E, 0x9300, 0x0000},  // keypad . / Del
    {0x57, 0x8500, 0x8700, 0x8900, 0x8B00},  // F11
    {0x58, 0x8600, 0x8800, 0x8A00, 0x8C00},  // F12
};

// The keys that come with an E0h prefix. The separate cursor pad carries ASCII E0h so that a
// program can tell it from the numeric keypad; keypad Enter and / carry scan code E0h.
constexpr KeyRow kGreyKeys[] = {
    {0x1C, 0xE00D, 0xE00D, 0xE00A, 0xA600},  // keypad Enter
    {0x35, 0xE02F, 0xE02F, 0x9500, 0xA400},  // keypad /
    {0x47, 0x47E0, 0x47E0, 0x77E0, 0x9700},  // Home
    {0x48, 0x48E0, 0x48E0, 0x8DE0, 0x9800},  // Up
    {0x49, 0x49E0, 0x49E0, 0x84E0, 0x9900},  // PgUp
    {0x4B, 0x4BE0, 0x4BE0, 0x73E0, 0x9B00},  // Left
    {0x4D, 0x4DE0, 0x4DE0, 0x74E0, 0x9D00},  // Right
    {0x4F, 0x4FE0, 0x4FE0, 0x75E0, 0x9F00},  // End
    {0x50, 0x50E0, 0x50E0, 0x91E0, 0xA000},  // Down
    {0x51, 0x51E0, 0x51E0, 0x76E0, 0xA100},  // PgDn
    {0x52, 0x52E0, 0x52E0, 0x92E0, 0xA200},  // Insert
    {0x53, 0x53E0, 0x53E0, 0x93E0, 0xA300},  // Delete
};

uint16_t word_at(const KeyRow& row, Level level) {
  switch (level) {
    case Level::Normal: return row.normal;
    case Level::Shift: return row.shift;
    case Level::Ctrl: return row.ctrl;
    case Level::Alt: return row.alt;
  }
  return 0;
}

const KeyRow* find_row(uint8_t make, bool grey) {
  if (grey) {
    for (const KeyRow& row : kGreyKeys)
      if (row.make == make) return &row;
    return nullptr;
  }
  for (const KeyRow& row : kMainKeys)
    if (row.make == make) return &row;
  return nullptr;
}

bool is_letter(const KeyRow& row) {
  uint8_t ascii = static_cast<uint8_t>(row.normal);
  return ascii >= 'a' && ascii <= 'z';
}

// Keypad keys that NumLock turns into digits (not the - + * of the keypad).
bool is_keypad_digit(uint8_t make) { return make >= 0x47 && make <= 0x53 && make != 0x4A && make != 0x4E; }

// The main block: the keys that type characters (the keypad's * - + are left to it).
bool is_main_block(uint8_t make) { return make <= 0x39 && make != 0x37; }

PcKey key_of(uint16_t word) { return PcKey{static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8)}; }

// --- the keyboard on its serial line ------------------------------------------------------------

bool has_byte(const Keyboard& kb) { return kb.reply_count > 0 || kb.count > 0; }

uint8_t next_byte(const Keyboard& kb) { return kb.reply_count > 0 ? kb.replies[0] : kb.queue[kb.head]; }

void drop_next_byte(Keyboard& kb) {
  if (kb.reply_count > 0) {
    for (int i = 1; i < kb.reply_count; ++i) kb.replies[i - 1] = kb.replies[i];
    --kb.reply_count;
    return;
  }
  kb.head = (kb.head + 1) % kKeyboardQueue;
  --kb.count;
}

void push_scan(Keyboard& kb, uint8_t byte) {
  kb.queue[(kb.head + kb.count) % kKeyboardQueue] = byte;
  ++kb.count;
}

void clear_scan_queue(Keyboard& kb) {
  kb.head = 0;
  kb.count = 0;
}

// The next byte starts on the wire once the previous one is through: no sooner than one byte
// time after the controller took the previous byte.
void arm_next(Pc& pc) {
  const Keyboard& kb = pc.keyboard;
  if (!has_byte(kb) || kb.held || timer_armed(pc, TimerId::Keyboard)) return;
  Micros due = kb.last_sent_us + kKeyboardByteMicros;
  timer_arm(pc, TimerId::Keyboard, due > clock_now(pc) ? due : clock_now(pc));
}

// Offers the next byte. A controller that cannot take it holds the keyboard's clock low: the
// keyboard keeps the byte until the controller lets go (keyboard_kbc_ready).
void send_next(Pc& pc) {
  Keyboard& kb = pc.keyboard;
  if (!has_byte(kb)) return;
  if (!kbc_keyboard_byte(pc, next_byte(kb))) {
    kb.held = true;
    return;
  }
  drop_next_byte(kb);
  kb.last_sent_us = clock_now(pc);
  arm_next(pc);
}

void push_reply(Pc& pc, uint8_t byte) {
  Keyboard& kb = pc.keyboard;
  if (kb.reply_count < kKeyboardReplies) kb.replies[kb.reply_count++] = byte;
  arm_next(pc);
}

// The bytes a US keyboard sends for a key: the modifier held around it (Shift 2Ah, Ctrl 1Dh or
// Alt 38h), the E0h prefix of a grey key, make then break. The keyboard sends no fake shifts
// around grey keys: it is modelled with NumLock off. Returns the byte count; 0 for a key no
// fingers can make.
int key_bytes(PcKey key, uint8_t* bytes) {
  int n = 0;
  if (key == keys::kCtrlBreak) {
    // Ctrl+Pause: with Ctrl held the Pause key sends E0h 46h, the code the BIOS takes for Break.
    for (uint8_t b : {scan::kCtrl, scan::kPrefixE0, scan::kScrollLock, scan::kPrefixE0,
                      static_cast<uint8_t>(scan::kScrollLock | scan::kBreak), static_cast<uint8_t>(scan::kCtrl | scan::kBreak)})
      bytes[n++] = b;
    return n;
  }
  uint16_t want = static_cast<uint16_t>((key.scan << 8) | key.ascii);
  if (want == 0) return 0;
  constexpr uint8_t kModifier[] = {0, scan::kLeftShift, scan::kCtrl, scan::kAlt};
  for (Level level : kLevels) {
    for (int grey = 0; grey < 2; ++grey) {
      const KeyRow* rows = grey ? kGreyKeys : kMainKeys;
      int row_count = grey ? static_cast<int>(std::size(kGreyKeys)) : static_cast<int>(std::size(kMainKeys));
      for (int i = 0; i < row_count; ++i) {
        if (word_at(rows[i], level) != want) continue;
        uint8_t modifier = kModifier[static_cast<int>(level)];
        if (modifier) bytes[n++] = modifier;
        if (grey) bytes[n++] = scan::kPrefixE0;
        bytes[n++] = rows[i].make;
        if (grey) bytes[n++] = scan::kPrefixE0;
        bytes[n++] = static_cast<uint8_t>(rows[i].make | scan::kBreak);
        if (modifier) bytes[n++] = static_cast<uint8_t>(modifier | scan::kBreak);
        return n;
      }
    }
  }
  return 0;
}

// --- the BIOS keyboard buffer --------------------------------------------------------------------


// The next slot of the ring between the start and limit words at 40:80h/40:82h. Pointers a
// program has set to nonsense still stay inside the BIOS data segment and the walk ends.
uint16_t buffer_advance(const Pc& pc, uint16_t p) {
  uint16_t start = bda16(pc, bda::kKbdBufferStart);
  uint16_t limit = bda16(pc, bda::kKbdBufferLimit);
  uint16_t next = static_cast<uint16_t>(p + 2);
  if (next >= limit || next < start) next = start;
  return next;
}

bool buffer_empty(const Pc& pc) { return bda16(pc, bda::kKbdBufferHead) == bda16(pc, bda::kKbdBufferTail); }

bool buffer_push(Pc& pc, uint16_t word) {
  uint16_t tail = bda16(pc, bda::kKbdBufferTail);
  uint16_t next = buffer_advance(pc, tail);
  if (next == bda16(pc, bda::kKbdBufferHead)) return false;
  set_bda16(pc, tail, word);
  set_bda16(pc, bda::kKbdBufferTail, next);
  return true;
}

uint16_t buffer_peek(const Pc& pc) { return bda16(pc, bda16(pc, bda::kKbdBufferHead)); }

uint16_t buffer_pop(Pc& pc) {
  uint16_t head = bda16(pc, bda::kKbdBufferHead);
  uint16_t word = bda16(pc, head);
  set_bda16(pc, bda::kKbdBufferHead, buffer_advance(pc, head));
  return word;
}

void buffer_clear(Pc& pc) {
  uint16_t start = bda16(pc, bda::kKbdBufferStart);
  set_bda16(pc, bda::kKbdBufferHead, start);
  set_bda16(pc, bda::kKbdBufferTail, start);
}

// --- INT 09h ---------------------------------------------------------------------------------------

// Shift, Ctrl and Alt, pressed or released. The E0h 2Ah / E0h 36h fake shifts a keyboard sends
// around grey keys carry no state. Returns false for any other key.
bool track_modifier(Pc& pc, uint8_t make, bool grey, bool released) {
  uint8_t f1 = bda8(pc, bda::kKbdFlags1);
  uint8_t f2 = bda8(pc, bda::kKbdFlags2);
  uint8_t f3 = bda8(pc, bda::kKbdFlags3);
  auto set = [released](uint8_t& flags, uint8_t bit) {
    flags = static_cast<uint8_t>(released ? (flags & ~bit) : (flags | bit));
  };
  switch (make) {
    case scan::kLeftShift:
    case scan::kRightShift:
      if (!grey) set(f1, make == scan::kLeftShift ? flags1::kLeftShift : flags1::kRightShift);
      break;
    case scan::kCtrl:
      if (grey)
        set(f3, flags3::kRightCtrl);
      else
        set(f2, flags2::kLeftCtrl);
      set(f1, flags1::kCtrl);
      if ((f2 & flags2::kLeftCtrl) || (f3 & flags3::kRightCtrl)) f1 |= flags1::kCtrl;
      break;
    case scan::kAlt:
      if (grey)
        set(f3, flags3::kRightAlt);
      else
        set(f2, flags2::kLeftAlt);
      set(f1, flags1::kAlt);
      if ((f2 & flags2::kLeftAlt) || (f3 & flags3::kRightAlt)) f1 |= flags1::kAlt;
      break;
    default:
      return false;
  }
  set_bda8(pc, bda::kKbdFlags1, f1);
  set_bda8(pc, bda::kKbdFlags2, f2);
  set_bda8(pc, bda::kKbdFlags3, f3);
  return true;
}

// CapsLock, NumLock and ScrollLock toggle on the press (not again while held). Returns false for
// any other key.
bool track_lock(Pc& pc, uint8_t make, bool released) {
  uint8_t on_bit = 0, down_bit = 0;
  switch (make) {
    case scan::kCapsLock: on_bit = flags1::kCapsLock; down_bit = flags2::kCapsLockDown; break;
    case scan::kNumLock: on_bit = flags1::kNumLock; down_bit = flags2::kNumLockDown; break;
    case scan::kScrollLock: on_bit = flags1::kScrollLock; down_bit = flags2::kScrollLockDown; break;
    default: return false;
  }
  uint8_t f1 = bda8(pc, bda::kKbdFlags1);
  uint8_t f2 = bda8(pc, bda::kKbdFlags2);
  if (released) {
    f2 = static_cast<uint8_t>(f2 & ~down_bit);
  } else if (!(f2 & down_bit)) {
    f1 ^= on_bit;
    f2 |= down_bit;
  }
  set_bda8(pc, bda::kKbdFlags1, f1);
  set_bda8(pc, bda::kKbdFlags2, f2);
  return true;
}

void store_key(Pc& pc, uint16_t word) {
  if (!buffer_push(pc, word) && pc.host) pc.host->beep(pc);  // full: the key is lost
}

// Ctrl-Break: type-ahead discarded, a 0000h word in its place, the break flag, then INT 1Bh
// (where DOS has its handler).
void ctrl_break(Pc& pc) {
  buffer_clear(pc);
  buffer_push(pc, 0x0000);
  set_bda8(pc, bda::kBreakFlag, static_cast<uint8_t>(bda8(pc, bda::kBreakFlag) | kBreakFlagSet));
  Regs r;
  machine_int(pc, 0x1B, r);
}

// The word for a key under the current shift states: Alt before Ctrl before Shift; CapsLock
// inverts Shift for letters, NumLock for the keypad digits.
uint16_t translate(const KeyRow& row, bool grey, uint8_t f1) {
  if (f1 & flags1::kAlt) return row.alt;
  if (f1 & flags1::kCtrl) return row.ctrl;
  bool shifted = (f1 & flags1::kShift) != 0;
  if (!grey && is_letter(row) && (f1 & flags1::kCapsLock)) shifted = !shifted;
  if (!grey && is_keypad_digit(row.make) && (f1 & flags1::kNumLock)) shifted = !shifted;
  return shifted ? row.shift : row.normal;
}

// Insert toggles its state bit on the press, whether the grey key or the keypad key acting as
// Ins (not as the digit 0).
void track_insert(Pc& pc, uint16_t word, bool released) {
  uint8_t f2 = bda8(pc, bda::kKbdFlags2);
  if (released) {
    set_bda8(pc, bda::kKbdFlags2, static_cast<uint8_t>(f2 & ~flags2::kInsertDown));
    return;
  }
  if ((word & 0xFF) == '0' || (f2 & flags2::kInsertDown)) return;
  set_bda8(pc, bda::kKbdFlags1, static_cast<uint8_t>(bda8(pc, bda::kKbdFlags1) ^ flags1::kInsert));
  set_bda8(pc, bda::kKbdFlags2, static_cast<uint8_t>(f2 | flags2::kInsertDown));
}

// One byte from the keyboard. Bytes that are no key (answers FAh, FEh, EEh, the E1h of Pause)
// fall through the tables and do nothing.
void bios_key_byte(Pc& pc, uint8_t byte) {
  uint8_t f3 = bda8(pc, bda::kKbdFlags3);
  if (byte == scan::kPrefixE0) {
    set_bda8(pc, bda::kKbdFlags3, static_cast<uint8_t>(f3 | flags3::kE0Prefix));
    return;
  }
  if (byte == scan::kPrefixE1) {
    set_bda8(pc, bda::kKbdFlags3, static_cast<uint8_t>((f3 & ~flags3::kE0Prefix) | flags3::kE1Prefix));
    return;
  }
  if (f3 & flags3::kE1Prefix) {
    // Pause: E1h 1Dh 45h (and its break E1h 9Dh C5h). The 1Dh is no Ctrl, the 45h no NumLock.
    if ((byte & ~scan::kBreak) != scan::kCtrl)
      set_bda8(pc, bda::kKbdFlags3, static_cast<uint8_t>(f3 & ~flags3::kE1Prefix));
    return;
  }
  bool grey = (f3 & flags3::kE0Prefix) != 0;
  set_bda8(pc, bda::kKbdFlags3, static_cast<uint8_t>(f3 & ~flags3::kE0Prefix));
  bool released = (byte & scan::kBreak) != 0;
  uint8_t make = static_cast<uint8_t>(byte & ~scan::kBreak);

  if (track_modifier(pc, make, grey, released)) return;
  uint8_t f1 = bda8(pc, bda::kKbdFlags1);
  if (make == scan::kScrollLock && !released && (f1 & flags1::kCtrl)) {
    ctrl_break(pc);
    return;
  }
  if (track_lock(pc, make, released)) return;
  const KeyRow* row = find_row(make, grey);
  if (!row) return;
  uint16_t word = translate(*row, grey, f1);
  if (make == scan::kInsert) track_insert(pc, word, released);
  if (released || word == 0) return;
  store_key(pc, word);
}

// The BIOS keyboard interrupt: one byte from the controller, if the byte waiting is keyboard
// data (an auxiliary byte is left for the IRQ 12 routine), then the EOI.
void int09(Pc& pc, Regs&) {
  uint8_t status = machine_in(pc, 0x64);
  if ((status & kbc_status::kOutputFull) && !(status & kbc_status::kAuxData)) bios_key_byte(pc, machine_in(pc, 0x60));
  machine_bios_eoi(pc, Irq::Keyboard);
}

// --- INT 16h ---------------------------------------------------------------------------------------

// The enhanced BIOS marks the grey keys with E0h: in the ASCII byte for the cursor pad, in the
// scan code byte for the keypad's Enter and /.
constexpr uint8_t kGreyKeyCode = 0xE0;

// The old functions (00h, 01h) know no grey keys: ASCII E0h becomes 00h, and the keypad's Enter
// and / get the scan codes of the main keys.
uint16_t old_keyboard_word(uint16_t word) {
  uint8_t ascii = static_cast<uint8_t>(word);
  uint8_t scan_code = static_cast<uint8_t>(word >> 8);
  if (scan_code == kGreyKeyCode) {
    uint8_t main_key = ascii == '/' ? scan::kSlash : scan::kEnter;
    return static_cast<uint16_t>((main_key << 8) | ascii);
  }
  if (ascii == kGreyKeyCode && scan_code != 0) return static_cast<uint16_t>(scan_code << 8);
  return word;
}

uint16_t wait_key(Pc& pc) {
  while (buffer_empty(pc)) machine_wait(pc);
  return buffer_pop(pc);
}

void key_status(const Pc& pc, Regs& r, bool enhanced) {
  if (buffer_empty(pc)) {
    r.set_zero(true);
    return;
  }
  uint16_t word = buffer_peek(pc);
  r.ax = enhanced ? word : old_keyboard_word(word);
  r.set_zero(false);
}

// AH of 12h: bit 0 left Ctrl, 1 left Alt, 2 right Ctrl, 3 right Alt, 4 ScrollLock, 5 NumLock,
// 6 CapsLock and 7 SysReq held down.
uint8_t extended_shift_flags(const Pc& pc) {
  uint8_t f2 = bda8(pc, bda::kKbdFlags2);
  uint8_t f3 = bda8(pc, bda::kKbdFlags3);
  uint8_t held = static_cast<uint8_t>(f2 & (flags2::kLeftCtrl | flags2::kLeftAlt | flags2::kScrollLockDown |
                                            flags2::kNumLockDown | flags2::kCapsLockDown));
  if (f2 & flags2::kSysReq) held |= 0x80;
  return static_cast<uint8_t>(held | (f3 & (flags3::kRightCtrl | flags3::kRightAlt)));
}

void int16(Pc& pc, Regs& r) {
  switch (r.ah()) {
    case 0x00:  // read key, waiting for one (old keyboard codes)
      r.ax = old_keyboard_word(wait_key(pc));
      break;
    case 0x01:  // key status: ZF=1 none, else AX = next key, left in the buffer (old codes)
      key_status(pc, r, false);
      break;
    case 0x02:  // shift flags
      r.set_al(bda8(pc, bda::kKbdFlags1));
      break;
    case 0x10:  // read key, waiting for one (enhanced codes)
      r.ax = wait_key(pc);
      break;
    case 0x11:  // key status (enhanced codes)
      key_status(pc, r, true);
      break;
    case 0x12:  // extended shift flags
      r.set_al(bda8(pc, bda::kKbdFlags1));
      r.set_ah(extended_shift_flags(pc));
      break;
    default:  // not provided: registers unchanged
      break;
  }
}

// INT 1Bh until DOS takes it over: the BIOS's Ctrl-Break routine does nothing.
void int1b(Pc&, Regs&) {}

}  // namespace

PcKey keyboard_key_for_char(uint8_t ascii) {
  if (ascii == 0 || ascii >= 0x7F) return {};
  for (Level level : {Level::Normal, Level::Shift})
    for (const KeyRow& row : kMainKeys)
      if (is_main_block(row.make) && static_cast<uint8_t>(word_at(row, level)) == ascii) return key_of(word_at(row, level));
  if (ascii <= 0x1A)
    for (const KeyRow& row : kMainKeys)
      if (is_letter(row) && static_cast<uint8_t>(row.ctrl) == ascii) return key_of(row.ctrl);
  return {};
}

void keyboard_boot(Pc& pc) {
  pc.keyboard = {};
  set_bda16(pc, bda::kKbdBufferStart, bda::kKbdBuffer);
  set_bda16(pc, bda::kKbdBufferLimit, bda::kKbdBufferEnd);
  buffer_clear(pc);
  set_bda8(pc, bda::kKbdFlags1, 0);
  set_bda8(pc, bda::kKbdFlags2, 0);
  set_bda8(pc, bda::kKbdFlags3, flags3::kEnhanced);
  machine_set_vector(pc, 0x09, machine_add_routine(pc, kBiosSegment, int09, "INT 09h keyboard"));
  machine_set_vector(pc, 0x16, machine_add_routine(pc, kBiosSegment, int16, "INT 16h keyboard services"));
  machine_set_vector(pc, 0x1B, machine_add_routine(pc, kBiosSegment, int1b, "INT 1Bh Ctrl-Break"));
}

void keyboard_press(Pc& pc, PcKey key) {
  Keyboard& kb = pc.keyboard;
  if (!kb.scanning) return;
  uint8_t bytes[8];
  int n = key_bytes(key, bytes);
  // A key whose bytes do not all fit is lost whole, as a full keyboard buffer loses keys.
  if (n == 0 || kb.count + n > kKeyboardQueue) return;
  for (int i = 0; i < n; ++i) push_scan(kb, bytes[i]);
  arm_next(pc);
}

bool keyboard_scan_codes(Pc& pc, const uint8_t* bytes, int n) {
  Keyboard& kb = pc.keyboard;
  if (!kb.scanning || n <= 0 || kb.count + n > kKeyboardQueue) return false;
  for (int i = 0; i < n; ++i) push_scan(kb, bytes[i]);
  arm_next(pc);
  return true;
}

void keyboard_timer(Pc& pc) { send_next(pc); }

// A held byte was refused when its byte time was already over (the timer only offers a byte a
// byte time after the previous one), so it goes at once.
void keyboard_kbc_ready(Pc& pc) {
  Keyboard& kb = pc.keyboard;
  if (!kb.held) return;
  kb.held = false;
  send_next(pc);
}

void keyboard_receive(Pc& pc, uint8_t byte) {
  Keyboard& kb = pc.keyboard;
  if (kb.awaited_argument) {
    if (kb.awaited_argument == kbd_command::kSetLeds) kb.leds = static_cast<uint8_t>(byte & kLedMask);
    kb.awaited_argument = 0;
    push_reply(pc, kAck);
    return;
  }
  switch (byte) {
    case kbd_command::kSetLeds:  // EDh: set the LEDs (argument follows)
    case kbd_command::kSetTypematic:  // F3h: set the repeat rate and delay (argument follows)
      kb.awaited_argument = byte;
      push_reply(pc, kAck);
      break;
    case kbd_command::kEcho:  // EEh: echo
      push_reply(pc, kEcho);
      break;
    case kbd_command::kReadId:  // F2h: read the keyboard's identification
      push_reply(pc, kAck);
      push_reply(pc, kId1);
      push_reply(pc, kId2);
      break;
    case kbd_command::kEnable:  // F4h: clear the output buffer, start scanning
      clear_scan_queue(kb);
      kb.scanning = true;
      push_reply(pc, kAck);
      break;
    case kbd_command::kDefaultDisable:  // F5h: defaults, clear the output buffer, stop scanning
      clear_scan_queue(kb);
      kb.scanning = false;
      push_reply(pc, kAck);
      break;
    case kbd_command::kSetDefault:  // F6h: defaults, clear the output buffer, keep scanning
      clear_scan_queue(kb);
      kb.scanning = true;
      push_reply(pc, kAck);
      break;
    case kbd_command::kReset:  // FFh: reset and self-test
      clear_scan_queue(kb);
      kb.reply_count = 0;
      kb.scanning = true;
      kb.leds = 0;
      push_reply(pc, kAck);
      push_reply(pc, kSelfTestPassed);
      break;
    default:  // not a command this keyboard knows
      push_reply(pc, kResend);
      break;
  }
}

bool keyboard_idle(const Pc& pc) { return !has_byte(pc.keyboard); }

int keyboard_bios_keys_waiting(const Pc& pc) {
  int n = 0;
  uint16_t p = bda16(pc, bda::kKbdBufferHead);
  uint16_t tail = bda16(pc, bda::kKbdBufferTail);
  while (p != tail && n < 0x8000) {
    p = buffer_advance(pc, p);
    ++n;
  }
  return n;
}

void keyboard_state(const Pc& pc, std::string& out) {
  char line[96];
  std::snprintf(line, sizeof line, "keyboard.queued=%d\nbios.keys_waiting=%d\nbios.shift=%02X\n",
                pc.keyboard.count + pc.keyboard.reply_count, keyboard_bios_keys_waiting(pc), bda8(pc, bda::kKbdFlags1));
  out += line;
}
