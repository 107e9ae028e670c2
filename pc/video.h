// The display adapter of a VGA-class machine in 80 x 25 text: colour (mode 3, text memory at
// B800h, CRT status at 3DAh) or monochrome (mode 7, B000h, 3BAh). The port of the other adapter
// is not decoded and reads FFh. The colour adapter also has the VGA's graphics modes 12h (640 x
// 480, 16 colours in four bit planes) and 13h (320 x 200, 256 colours, one byte a pixel): their
// memory is the adapter's own 256 KB, reached through the A000h window as the sequencer's map
// mask and memory mode and the graphics controller's registers and latches route it (see
// video_window_read / video_window_write). The palette and the CRTC's timing are not modelled.
// The hosts show text memory only: in a graphics mode they show it as the mode set left it (the
// planes cleared: an empty black screen), whatever is drawn in the planes. The text services
// (09h, 0Eh) keep writing text memory in a graphics mode; no glyph reaches the planes. The frame runs at 70.09 Hz (449 lines of 31.78 us); status bit 3
// is the 2-line (about 64 us) vertical sync pulse, bit 0 is high in every blanking interval.
// The video BIOS, INT 10h: 00h set mode (03h or 07h, 12h, 13h), 01h cursor shape, 02h/03h cursor position, 09h write
// character and attribute, 0Eh teletype, 0Fh get mode. A monochrome BIOS sets mode 7 whatever
// text mode is asked for, as a BIOS does when the equipment word says monochrome.
//
// Provides: video_boot, the retrace timer, the status ports, the screen and the BIOS text cursor
// for hosts.
// Needs: the host's frame callback at each retrace; the BIOS data area.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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

// The A000h window of the graphics modes: 64 KB of the CPU's address space over four planes of
// 64 KB each.
constexpr uint32_t kVgaWindowBase = 0xA0000;
constexpr uint32_t kVgaWindowBytes = 0x10000;
constexpr uint32_t kVgaPlaneBytes = 0x10000;
constexpr int kVgaPlanes = 4;

// Sequencer (index at 3C4h, data at 3C5h) and graphics controller (3CEh, 3CFh): the registers
// modelled, and their bits.
namespace vga {
constexpr uint16_t kSeqIndexPort = 0x3C4;
constexpr uint16_t kSeqDataPort = 0x3C5;
constexpr uint16_t kGcIndexPort = 0x3CE;
constexpr uint16_t kGcDataPort = 0x3CF;
constexpr uint8_t kSeqMapMask = 0x02;        // bits 0-3: the planes a CPU write reaches
constexpr uint8_t kSeqMemoryMode = 0x04;     // bit 3 chain 4: the low address bits pick the plane
constexpr uint8_t kSeqChain4 = 0x08;
constexpr uint8_t kSeqRegisters = 0x05;
constexpr uint8_t kGcSetReset = 0x00;        // bits 0-3: each plane's byte as 00h or FFh
constexpr uint8_t kGcEnableSetReset = 0x01;  // bits 0-3: planes that take set/reset in write mode 0
constexpr uint8_t kGcColorCompare = 0x02;    // read mode 1: the colour looked for
constexpr uint8_t kGcDataRotate = 0x03;      // bits 0-2 rotate count, bits 3-4 function
constexpr uint8_t kGcReadMapSelect = 0x04;   // bits 0-1: the plane read mode 0 reads
constexpr uint8_t kGcMode = 0x05;            // bits 0-1 write mode, bit 3 read mode
constexpr uint8_t kGcMisc = 0x06;            // bits 2-3 memory map: 0 A000h 128 KB, 1 A000h 64 KB,
                                             // 2 B000h, 3 B800h (the text modes')
constexpr uint8_t kGcColorDontCare = 0x07;   // read mode 1: planes that take part in the compare
constexpr uint8_t kGcBitMask = 0x08;         // bits the CPU write changes; the others come from the latches
constexpr uint8_t kGcRegisters = 0x09;
constexpr uint8_t kFunctionShift = 3;        // data rotate bits 3-4: 0 replace, 1 AND, 2 OR, 3 XOR
constexpr uint8_t kFunctionReplace = 0, kFunctionAnd = 1, kFunctionOr = 2, kFunctionXor = 3;
constexpr uint8_t kReadModeCompare = 0x08;   // mode register bit 3
constexpr uint8_t kWriteModeMask = 0x03;
}  // namespace vga

struct Video {
  bool mono = false;        // which adapter the board has (fixed at boot)
  bool touched = false;     // the program has used the video (INT 10h, a CRT port, text memory)
  Micros frame_start = 0;   // time of the latest vertical sync start
  uint64_t frames = 0;
  uint8_t crtc_index = 0;
  uint8_t crtc[0x19] = {};  // CRTC registers as last programmed (0Ah/0Bh shape, 0Eh/0Fh location)
  bool attr_data_next = false;  // attribute controller flip-flop: false = 3C0h takes an index
  uint8_t attr_index = 0;
  uint8_t seq_index = 0;
  uint8_t seq[vga::kSeqRegisters] = {};
  uint8_t gc_index = 0;
  uint8_t gc[vga::kGcRegisters] = {};
  // Loaded by every read of the window, whatever the read mode; the board's memory reads come
  // through a const Pc, so they are mutable.
  mutable uint8_t latch[kVgaPlanes] = {};
  std::vector<uint8_t> planes;  // kVgaPlanes x kVgaPlaneBytes, plane after plane
};

void video_boot(Pc& pc);      // the adapter at power-on: mode 3 (or 7), INT 10h, the retrace timer
void video_retrace(Pc& pc);   // TimerId::Retrace

uint8_t video_port_in(Pc& pc, uint16_t port);
void video_port_out(Pc& pc, uint16_t port, uint8_t value);
bool video_in_retrace(const Pc& pc);  // status bit 3 now
uint8_t video_status(const Pc& pc);   // the status register's value now (no side effects)

uint16_t video_segment(const Pc& pc);  // B800h or B000h
uint16_t video_status_port(const Pc& pc);  // 3DAh or 3BAh
// The A000h window, offset 0 to FFFFh: the planes as the sequencer and graphics controller route
// the access when the memory map puts the adapter there, else the board's RAM below (the text
// modes). The board's memory calls and the processor core come here for every access between
// A0000h and AFFFFh.
uint8_t video_window_read(const Pc& pc, uint32_t offset);
void video_window_write(Pc& pc, uint32_t offset, uint8_t value);
// One byte of a plane (0-3), for tests and hosts: no latch, no register involved.
uint8_t video_plane_byte(const Pc& pc, int plane, uint32_t offset);
// The colour of a pixel of the current graphics mode (12h: four plane bits, 13h: the byte); 0 off
// the screen and in text modes.
uint8_t video_pixel(const Pc& pc, int x, int y);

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
