// The resident mouse driver behind INT 33h, with the classic semantics (see the function table
// in mouse_driver.cpp). Coordinates are pixels of the virtual screen (640 x 200 in the 80-column
// text modes); in text mode every reported coordinate is truncated to its cell. The software
// text cursor is drawn into text memory with its screen (AND) and cursor (XOR) masks and restored
// blindly from the saved word; the hardware text cursor is the CRTC's cursor moved to the mouse
// cell. In the VGA modes 12h and 13h the graphics cursor is drawn into video memory
// (mouse_driver_graphics.cpp); the other graphics modes get their coordinates and no cursor.
//
// It is fed by a serial mouse (its IRQ routine reads the UART and assembles reports) or by a PS/2
// mouse through the pointing-device handler it installs with INT 15h C207h. It hooks INT 10h to
// take its cursor off the screen around a mode set.
//
// Written once, against resident.h alone: the same source is the emulated PC's built-in driver
// and the DOS resident program. No standard library, no floating point, no 64-bit division.
//
// Provides: mouse_driver_load / mouse_driver_unload, mouse_driver_report for its feeds,
// mouse_mickey_step for whoever predicts the pointer.
// Needs: resident.h; mouse_driver_data, defined by each machine.
#pragma once

#include <cstdint>

#include "resident.h"

// The vendor's identification (function 7Fh answers ES:DX pointing at it; the program compares
// its first 10 characters) and version (reset's DX, BCD-style major.minor). The program keeps
// its own copies of these values: src/shell/driver_check.
constexpr char kDriverSignature[] = "ZEMMOUSE80";
constexpr uint16_t kDriverVersion = 0x0800;      // 8.00
constexpr uint16_t kDriverOldVersion = 0x0612;   // 6.18: below what the program accepts alone
constexpr uint16_t kOtherDriverVersion = 0x0626; // a compatible driver's 6.26

// What reset's version and 7Fh answer: our driver, the same with an old version, or a compatible
// driver without the identification.
enum class DriverVariant : uint8_t { Vendor, Old, Other };
// Which mouse to look for. Auto: a PS/2 mouse first (through INT 15h C2h), then a serial one on
// the port. Ps2 installs the PS/2 feed whatever the BIOS answers; Serial waits for the 3-byte
// mouse's identification; PcMouse takes a 5-byte mouse on the port without asking.
enum class DriverMouse : uint8_t { Auto, Ps2, Serial, PcMouse };
struct DriverOptions {
  DriverVariant variant = DriverVariant::Vendor;
  DriverMouse mouse = DriverMouse::Auto;
  uint16_t serial_port = 0x3F8;
  uint8_t serial_irq = 4;  // 2-7: a line of the first interrupt controller
};
enum class DriverFound : uint8_t { None, Ps2, Microsoft, PcMouse };

// Finds the mouse, hooks INT 33h, INT 10h and its feed. None: nothing hooked, nothing left
// changed (the serial line may have been probed).
DriverFound mouse_driver_load(const DriverOptions& options);
// When every vector it hooked still holds its own routine: puts the earlier ones back, switches
// its device off (C200h BH=0 and C207h 0:0, or the UART's interrupts off and the IRQ masked as
// it was found), true. Otherwise changes nothing, false.
bool mouse_driver_unload();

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

// An alternate user event handler (18h): called for the events of its mask's bits 0-4 that come
// while exactly its shift keys (bits 5 Shift, 6 Ctrl, 7 Alt) are held.
struct MouseAlternateHandler {
  uint16_t mask = 0;  // 0: the slot is free
  FarPtr handler = {};
};
constexpr int kAlternateHandlers = 3;

// The graphics cursor (09h) and what lies under it. Kept apart from the settings, which a reset
// clears whole: a reset takes the image off the screen, then gives it the default shape.
struct MouseCursorImage {
  // 16 rows of the screen (AND) mask, then 16 rows of the cursor (XOR) mask; bit 15 is the
  // leftmost pixel. Every reset makes it the classic arrow.
  uint16_t masks[32] = {};
  int16_t hot_x = 0, hot_y = 0;  // the image's pixel that stands at the position
  uint8_t drawn_mode = 0;        // 12h or 13h while an image is on the screen, else 0
  int16_t drawn_x = 0, drawn_y = 0;  // the screen pixel of the image's top left corner
  // The screen under the image: 13h one byte a pixel, 16 x 16; 12h 16 rows of 3 bytes of each
  // of the 4 planes. Pixels off the screen are neither saved nor drawn.
  uint8_t under[256] = {};
};

// What a reset (00h, 21h) leaves as it is: the mouse and its feeding device, the handlers'
// addresses, and the settings that survive every reset.
struct MouseDriverResident {
  bool installed = false;
  DriverVariant variant = DriverVariant::Vendor;
  DriverFound found = DriverFound::None;
  uint8_t mode = 0;           // protocol mode answered by reset: 2, 3 or 4
  uint8_t button_count = 2;
  uint8_t buttons = 0;        // mouse_button bits
  bool disabled = false;      // 1Fh: the mode-set hook and the device are off, INT 33h answers
  // 1Ah: horizontal and vertical sensitivity and the double-speed value, percentages 0-100
  // (stored and answered, not applied: motion stays linear)
  uint8_t sensitivity_x = 50, sensitivity_y = 50, sensitivity_threshold = 50;
  // feeding devices
  uint16_t serial_port = 0x3F8;
  uint8_t serial_irq = 4;
  bool irq_was_masked = true; // the serial IRQ's mask bit as the driver found it
  uint8_t packet[5] = {};     // serial report being assembled
  int packet_length = 0;
  uint16_t ticks = 0;         // timer ticks counted by the driver's INT 08h hook
  uint16_t packet_tick = 0;   // the tick count at its latest byte
  // the user event handler's address (inert behind an empty call mask), its guard, the
  // alternate handlers
  FarPtr handler = {};
  bool handler_running = false;
  MouseAlternateHandler alternate[kAlternateHandlers] = {};  // 18h; 00h clears them, 21h not
};

// What every reset (00h, 21h) puts back to its default.
struct MouseDriverSettings {
  int cursor_flag = -1;       // 0 shown, below 0 hidden (one level per unmatched hide)
  int x = 0, y = 0;           // position in virtual pixels, not truncated
  // the screen, learnt from the BIOS data area at reset and at every mode set
  bool text_mode = true;
  int columns = 80, rows = 25;
  int cell_width = 8;         // 16 in 40-column modes: the virtual screen stays 640 wide
  int step_x = 1;             // graphics: 2 in the 320-pixel modes, whose pixels are two wide
  int screen_width = 640, screen_height = 200;
  // text cursor
  bool hardware_cursor = false;
  uint16_t screen_mask = 0x77FF, cursor_mask = 0x7700;
  bool drawn = false;         // a software cursor is in text memory
  uint16_t drawn_segment = 0; // where: the text segment then in use
  uint16_t drawn_offset = 0;  // and the offset from it
  uint16_t saved_word = 0;    // the cell's word before the cursor was drawn
  bool hardware_shown = false;  // the CRTC cursor stands at the mouse cell
  uint8_t page = 0;           // 1Dh: the display page the software cursor is drawn on
  // user event handlers
  uint16_t call_mask = 0;
  uint16_t pending_events = 0;  // events that came while the handler ran
  // motion
  int min_x = 0, max_x = 639, min_y = 0, max_y = 199;
  int ratio_x = 8, ratio_y = 16;  // mickeys per 8 pixels
  int rem_x = 0, rem_y = 0;       // carried remainders of the mickey conversion
  int16_t motion_x = 0, motion_y = 0;  // mickeys since the last 0Bh (wrap at 16 bits)
  // conditional off
  bool region_armed = false;
  int region_left = 0, region_top = 0, region_right = 0, region_bottom = 0;
  int speed_threshold = 64;   // 13h: mickeys per second for double speed (stored, not applied)
  MouseButtonRecord button[3] = {};
};

// The resident's own: its hooks and its counts since load, which nothing but a load changes.
struct MouseDriverHooks {
  int64_t mickeys_x = 0, mickeys_y = 0;  // mickeys taken since load (no function clears them)
  uint32_t line_errors = 0;   // serial bytes dropped for a line error since load
  uint32_t packets = 0;       // device reports taken since load
  uint16_t own_segment = 0;   // its data segment, DS for the user's handler
  FarPtr identification = {}; // the identification text (Vendor and Old)
  FarPtr int33_entry = {}, int10_entry = {}, irq_entry = {}, int08_entry = {};
  FarPtr saved_int33 = {};    // the INT 33h vector before the driver
  FarPtr saved_int10 = {};    // the video BIOS, chained after the mode-set hook
  FarPtr saved_int08 = {};    // the BIOS timer routine, chained before the count
  FarPtr saved_irq = {};      // the serial IRQ's vector before the driver
};

// In this order, and each part's busiest fields first: the DOS build's code reaches the fields in
// the first 128 bytes with a one-byte offset, the others with four.
struct MouseDriverState : MouseDriverResident, MouseDriverSettings, MouseDriverHooks {};

struct MouseDriver : MouseDriverState {
  MouseCursorImage image;
};

// The coordinates the driver reports (03h, the handler, the press and release records): in text
// mode truncated down to the cell, in graphics modes to the mode's pixel.
inline int mouse_reported_x(const MouseDriver& d) { return d.text_mode ? d.x & ~(d.cell_width - 1) : d.x & ~(d.step_x - 1); }
inline int mouse_reported_y(const MouseDriver& d) { return d.text_mode ? d.y & ~7 : d.y; }

// The driver's state. Each machine defines it: on DOS the one global of the resident program, on
// the emulated PC the state of the PC whose routine is running.
MouseDriver& mouse_driver_data();

// How the driver sets up the serial line at load, and what it finds there. The defaults are the
// driver's own: 1200 baud, 7N1 while listening for the 3-byte mouse's identification, 8N1 for
// the 5-byte mouse, DTR, RTS and OUT2 (the IRQ line's gate) on.
struct SerialSetup {
  uint16_t port = 0x3F8;
  uint16_t divisor = 96;       // 115200 / 1200
  uint8_t identify_lcr = 0x02; // 7 data bits, no parity, 1 stop bit
  uint8_t pc_mouse_lcr = 0x03; // 8 data bits, no parity, 1 stop bit
  uint8_t power_mcr = 0x0B;    // DTR | RTS | OUT2
  bool pc_mouse = false;  // the option: a PC Mouse is on the line (it has no answer to wait for)
};
enum class SerialFound : uint8_t { None, Microsoft, PcMouse };
// Resets and powers the mouse, reads and discards its identification, or watches for the 5-byte
// mouse's reports (it must be moving). Leaves the line powered and set for what was found (at
// the PC Mouse's setting when nothing was), the UART's interrupts off. Time passes meanwhile.
SerialFound mouse_driver_find_serial(const SerialSetup& setup);

// One report from the device: mickeys (+Y down) and the button bits. The motion pipeline:
// counters, ratio with remainder, clamp, buttons, events, handler, cursor redraw.
void mouse_driver_report(int dx, int dy, uint8_t buttons);

// Mickeys to pixels on one axis through a ratio of mickeys per 8 pixels, with the signed
// remainder carried between reports: t = mickeys * 8 + rem; pixels = t / ratio, truncated toward
// zero; the new remainder is t - pixels * ratio. A pure function, shared with the hand's eyes.
struct MickeyStep {
  int pixels = 0;
  int rem = 0;
};
MickeyStep mouse_mickey_step(int mickeys, int ratio, int rem);
