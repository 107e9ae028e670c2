// What the driver's files share: memory and BIOS data area access through resident.h, and the
// feeds (PS/2 and serial) that mouse_driver.cpp installs and removes.
#pragma once

#include <cstdint>

#include "mouse_driver.h"

namespace driver {

// The BIOS data area at 0040h: the fields the driver reads.
constexpr uint16_t kBdaSegment = 0x0040;
constexpr uint16_t kBdaVideoMode = 0x49;          // byte
constexpr uint16_t kBdaVideoColumns = 0x4A;       // word
constexpr uint16_t kBdaVideoPageSize = 0x4C;      // word: bytes per page
constexpr uint16_t kBdaVideoPageStart = 0x4E;     // word: offset of the active page
constexpr uint16_t kBdaCursorPositions = 0x50;    // 8 words: low byte column, high byte row
constexpr uint16_t kBdaActivePage = 0x62;         // byte
constexpr uint16_t kBdaCrtcBase = 0x63;           // word: 3D4h colour, 3B4h mono
constexpr uint16_t kBdaTickCount = 0x6C;          // dword: timer ticks since midnight
constexpr uint16_t kBdaVideoRowsMinusOne = 0x84;  // byte

inline uint8_t peek8(uint16_t seg, uint16_t off) { return resident_peek(FarPtr{off, seg}); }
inline uint16_t peek16(uint16_t seg, uint16_t off) {
  return static_cast<uint16_t>(peek8(seg, off) | (peek8(seg, static_cast<uint16_t>(off + 1)) << 8));
}
inline void poke16(uint16_t seg, uint16_t off, uint16_t value) {
  resident_poke(FarPtr{off, seg}, static_cast<uint8_t>(value));
  resident_poke(FarPtr{static_cast<uint16_t>(off + 1), seg}, static_cast<uint8_t>(value >> 8));
}
inline uint8_t bda8(uint16_t off) { return peek8(kBdaSegment, off); }
inline uint16_t bda16(uint16_t off) { return peek16(kBdaSegment, off); }

inline uint8_t low_byte(uint16_t v) { return static_cast<uint8_t>(v); }
inline uint8_t high_byte(uint16_t v) { return static_cast<uint8_t>(v >> 8); }
inline bool same_ptr(FarPtr a, FarPtr b) { return a.seg == b.seg && a.off == b.off; }
inline int clamp_int(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// Protocol modes answered by reset in CX.
constexpr uint8_t kModeMicrosoft = 2;
constexpr uint8_t kModePcMouse = 3;
constexpr uint8_t kModePs2 = 4;

// The graphics cursor (mouse_driver_graphics.cpp), in modes 12h and 13h; nothing is drawn in
// the other graphics modes. Draw saves the screen under the image and draws it at the position
// (less the hot spot), clipped at the screen's edges; erase puts back what was under it.
void graphics_default_shape(MouseCursorImage& g);
void graphics_define(MouseCursorImage& g, int hot_x, int hot_y, FarPtr masks);  // 09h
void graphics_draw(MouseDriver& d);
void graphics_erase(MouseDriver& d);
bool graphics_in_place(const MouseDriver& d);  // drawn where the position puts it now

// The PS/2 feed (mouse_driver_ps2.cpp): the handler given to the BIOS with C207h, the interface
// initialised for 3-byte packages (C205h) and the device enabled (C200h). With check, any call
// the BIOS refuses (carry) undoes what was done and answers false.
bool ps2_install(bool check);
void ps2_remove();
void ps2_enable(bool on);  // C200h: the device on or off, the handler left as it is

// The serial feed (mouse_driver_serial.cpp): its IRQ routine on the options' line and its timer
// hook; the UART's receive interrupt on and the IRQ unmasked. The entries of the two routines are
// taken once, at load, before the first install.
void serial_entries();
void serial_install();
bool serial_hooks_intact();
void serial_remove();

}  // namespace driver
