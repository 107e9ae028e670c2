// The resident mouse driver behind INT 33h, with the classic semantics (see the function table
// in mouse_driver.cpp): 00h reset, 01h/02h show/hide counter, 03h position and buttons, 04h set
// position, 05h/06h press/release counts, 07h/08h ranges (reversed limits swapped, position
// clamped at once), 0Ah text cursor, 0Bh motion counters, 0Ch user event handler, 0Fh mickey
// ratio, 10h conditional off, 13h double-speed threshold (stored), 14h exchange handlers, 21h
// software reset, 7Fh the vendor's identification (ES:DX = its text); any other function leaves
// every register as it was. Coordinates are pixels of the 640 x 200 virtual screen; in text mode
// every reported coordinate is truncated to a multiple of 8. The software text cursor is drawn
// into text memory with its screen (AND) and cursor (XOR) masks and restored blindly from the
// saved word; the hardware text cursor is the CRTC's cursor moved to the mouse cell.
//
// It is fed by the serial mouse (its IRQ 4 routine reads the UART and assembles reports) or, in
// PS/2 mode, by the pointing-device handler it installs with INT 15h C207h. It hooks INT 10h to
// take its cursor off the screen around a mode set.
//
// Reset answers AX=FFFFh, BX = buttons, CX = protocol mode (2 Microsoft, 3 PC Mouse, 4 PS/2) and
// DX = version. The variants of DriverKind change only what the reset and 7Fh answer; with None
// nothing is installed and the INT 33h vector stays 0000:0000.
//
// Provides: mouse_driver_boot, mouse_driver_report for the PS/2 handler; mouse_driver_pointer
// and mouse_mickey_step for the hand's eyes; state for hosts.
// Needs: the serial UART ports and IRQ 4, or INT 15h C2h; the video's text memory and mode.
#pragma once

#include <cstdint>
#include <string>

#include "regs.h"
#include "uart.h"

struct Pc;

// The vendor's identification (function 7Fh answers ES:DX pointing at it; the program compares
// its first 10 characters) and version (reset's DX, BCD-style major.minor). The program keeps
// its own copies of these values: src/shell/driver_check.
constexpr char kDriverSignature[] = "ZEMMOUSE80";
constexpr uint16_t kDriverVersion = 0x0800;      // 8.00
constexpr uint16_t kDriverOldVersion = 0x0612;   // 6.18: below what the program accepts alone
constexpr uint16_t kOtherDriverVersion = 0x0626; // a compatible driver's 6.26

// Button bits as the driver reports them (03h's BX, the handler's BX) and as its devices' reports
// are turned into: the order of the functions' button numbers 0, 1, 2.
namespace mouse_button {
constexpr uint8_t kLeft = 0x01;
constexpr uint8_t kRight = 0x02;
constexpr uint8_t kMiddle = 0x04;
}  // namespace mouse_button

struct MouseButtonRecord {
  uint16_t presses = 0, releases = 0;
  int16_t press_x = 0, press_y = 0;
  int16_t release_x = 0, release_y = 0;
};

struct MouseDriver {
  bool installed = false;
  uint8_t mode = 0;           // protocol mode answered by reset: 2, 3 or 4
  uint8_t button_count = 2;
  int cursor_flag = -1;       // 0 shown, below 0 hidden (one level per unmatched hide)
  int x = 0, y = 0;           // position in virtual pixels, not truncated
  int min_x = 0, max_x = 639, min_y = 0, max_y = 199;
  int ratio_x = 8, ratio_y = 16;  // mickeys per 8 pixels
  int rem_x = 0, rem_y = 0;       // carried remainders of the mickey conversion
  int16_t motion_x = 0, motion_y = 0;  // mickeys since the last 0Bh (wrap at 16 bits)
  int speed_threshold = 64;   // 13h: mickeys per second for double speed (stored, not applied)
  uint8_t buttons = 0;        // mouse_button bits
  MouseButtonRecord button[3] = {};
  // the screen, learnt from the BIOS data area at reset and at every mode set
  bool text_mode = true;
  int columns = 80, rows = 25;
  int cell_width = 8;         // 16 in 40-column modes: the virtual screen stays 640 wide
  int screen_width = 640, screen_height = 200;
  // text cursor
  bool hardware_cursor = false;
  uint16_t screen_mask = 0x77FF, cursor_mask = 0x7700;
  bool drawn = false;         // a software cursor is in text memory
  uint16_t drawn_segment = 0; // where: the text segment then in use
  uint16_t drawn_offset = 0;  // and the offset from it
  uint16_t saved_word = 0;    // the cell's word before the cursor was drawn
  bool hardware_shown = false;  // the CRTC cursor stands at the mouse cell
  // user event handler
  uint16_t call_mask = 0;
  FarAddr handler = {};
  bool handler_running = false;
  uint16_t pending_events = 0;  // events that came while the handler ran
  // conditional off
  bool region_armed = false;
  int region_left = 0, region_top = 0, region_right = 0, region_bottom = 0;
  // feeding devices
  uint8_t packet[5] = {};     // serial report being assembled
  int packet_length = 0;
  uint16_t ticks = 0;         // timer ticks counted by the driver's INT 08h hook
  uint16_t packet_tick = 0;   // the tick count at its latest byte
  FarAddr saved_int08 = {};   // the BIOS timer routine, chained before the count
  uint32_t line_errors = 0;   // serial bytes dropped for a line error since boot
  FarAddr saved_int10 = {};   // the video BIOS, chained after the mode-set hook
  uint32_t packets = 0;       // device reports taken since boot
  int64_t mickeys_x = 0, mickeys_y = 0;  // mickeys taken since boot (no function clears them)
};

void mouse_driver_boot(Pc& pc);

// How the driver sets up the serial line at load, and what it finds there. The defaults are the
// driver's own; mouse_driver_boot uses them with the option set for a PC Mouse.
struct SerialSetup {
  uint16_t divisor = uart::kDivisor1200Baud;
  uint8_t identify_lcr = uart::kLcr7N1;  // listening for the 3-byte mouse's identification
  uint8_t pc_mouse_lcr = uart::kLcr8N1;  // the 5-byte mouse's line
  uint8_t power_mcr = uart::kMcrDtr | uart::kMcrRts | uart::kMcrOut2;
  bool pc_mouse = false;  // the option: a PC Mouse is on the line (it has no answer to wait for)
};
enum class SerialFound : uint8_t { None, Microsoft, PcMouse };
// Resets and powers the mouse, reads and discards its identification, or watches for the 5-byte
// mouse's reports (it must be moving). Leaves the line powered and set for what was found (at
// the PC Mouse's setting when nothing was), the UART's interrupts off. Time passes meanwhile.
SerialFound mouse_driver_find_serial(Pc& pc, const SerialSetup& setup);
// PS/2 mode (mouse_driver_ps2.cpp): install the pointing-device handler with INT 15h C207h and
// enable the device with C200h; the handler turns each packet into mouse_driver_report.
void mouse_driver_ps2_install(Pc& pc);
// One report from the device: mickeys (+Y down) and the button bits. The motion pipeline:
// counters, ratio with remainder, clamp, buttons, events, handler, cursor redraw.
void mouse_driver_report(Pc& pc, int dx, int dy, uint8_t buttons);

// Mickeys to pixels on one axis through a ratio of mickeys per 8 pixels, with the signed
// remainder carried between reports: t = mickeys * 8 + rem; pixels = t / ratio, truncated toward
// zero; the new remainder is t - pixels * ratio. A pure function, shared with the hand's eyes.
struct MickeyStep {
  int pixels = 0;
  int rem = 0;
};
MickeyStep mouse_mickey_step(int mickeys, int ratio, int rem);

struct PointerInfo {
  bool installed = false;
  int x = 0, y = 0;               // position in virtual pixels (not truncated)
  int ratio_x = 8, ratio_y = 16;  // mickeys per 8 pixels
  int rem_x = 0, rem_y = 0;
  int min_x = 0, max_x = 639, min_y = 0, max_y = 199;
  uint32_t reports = 0;           // device reports taken since boot
  int64_t mickeys_x = 0, mickeys_y = 0;  // the mickeys of those reports
};
PointerInfo mouse_driver_pointer(const Pc& pc);
void mouse_driver_state(const Pc& pc, std::string& out);
