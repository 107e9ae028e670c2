// The display adapter of a VGA-class machine in 80 x 25 text: colour (mode 3, text memory at
// B800h, CRT status at 3DAh) or monochrome (mode 7, B000h, 3BAh). The port of the other adapter
// is not decoded and reads FFh. The frame runs at 70.09 Hz (449 lines of 31.78 us); status bit 3
// is the 2-line (about 64 us) vertical sync pulse, bit 0 is high in every blanking interval.
// The video BIOS, INT 10h: 00h set mode, 01h cursor shape, 02h/03h cursor position, 09h write
// character and attribute, 0Eh teletype, 0Fh get mode. A monochrome BIOS sets mode 7 whatever
// text mode is asked for, as a BIOS does when the equipment word says monochrome.
//
// Provides: video_boot, the retrace timer, the status ports, the screen and the BIOS text cursor
// for hosts.
// Needs: the host's frame callback at each retrace; the BIOS data area.
#pragma once

#include <cstdint>
#include <string>

#include "clock.h"

struct Pc;

constexpr int kTextColumns = 80;
constexpr int kTextRows = 25;
constexpr int kTextBytes = kTextColumns * kTextRows * 2;

constexpr Micros kFrameMicros = 14268;      // 449 lines x 31.778 us: 70.09 Hz
constexpr Micros kVsyncMicros = 64;         // vertical sync: two lines

constexpr int kFrameLines = 449;
constexpr int kActiveLines = 400;     // lines 0-399 show text; 400-448 are blank (status bit 0)
constexpr int kVsyncStartLine = 412;  // the sync pulse: lines 412-413

// CRT input status register 1 (3DAh / 3BAh).
constexpr uint8_t kStatusBlanking = 0x01;  // display enable off: horizontal or vertical blanking
constexpr uint8_t kStatusVsync = 0x08;     // vertical sync pulse

struct Video {
  bool mono = false;        // which adapter the board has (fixed at boot)
  bool touched = false;     // the program has used the video (INT 10h, a CRT port, text memory)
  Micros frame_start = 0;   // time of the latest vertical sync start
  uint64_t frames = 0;
  uint8_t crtc_index = 0;
  uint8_t crtc[0x19] = {};  // CRTC registers as last programmed (0Ah/0Bh shape, 0Eh/0Fh location)
  bool attr_data_next = false;  // attribute controller flip-flop: false = 3C0h takes an index
  uint8_t attr_index = 0;
};

void video_boot(Pc& pc);      // the adapter at power-on: mode 3 (or 7), INT 10h, the retrace timer
void video_retrace(Pc& pc);   // TimerId::Retrace

uint8_t video_port_in(Pc& pc, uint16_t port);
void video_port_out(Pc& pc, uint16_t port, uint8_t value);
bool video_in_retrace(const Pc& pc);  // status bit 3 now
uint8_t video_status(const Pc& pc);   // the status register's value now (no side effects)

uint16_t video_segment(const Pc& pc);  // B800h or B000h
uint16_t video_status_port(const Pc& pc);  // 3DAh or 3BAh
// Page 0 of text memory: 80 x 25 cells, character then attribute.
const uint8_t* video_text(const Pc& pc);

// The text cursor as the adapter shows it: the CRTC's cursor location and shape (the BIOS cursor
// of the active page, or wherever a program or the mouse driver's hardware cursor put it);
// hidden when the shape's off bit says so, the start line is below the end line or the location
// is off the screen.
struct TextCursor {
  bool visible = false;
  uint8_t col = 0, row = 0;
  uint8_t start = 0, end = 0;
  bool operator==(const TextCursor&) const = default;
};
TextCursor video_cursor(const Pc& pc);

// What the VGA BIOS's cursor emulation programs into the CRTC for a cursor shape (CH start line
// with its control bits, CL end line) given in 8-line cell terms, in cells char_height lines high.
uint16_t vga_cursor_lines(uint16_t shape, int char_height);


void video_state(const Pc& pc, std::string& out);
