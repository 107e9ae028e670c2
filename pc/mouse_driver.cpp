#include "mouse_driver.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "bda.h"
#include "machine.h"
#include "serial_mouse.h"

namespace {

// INT 33h function numbers (the whole of AX).
namespace fn {
constexpr uint16_t kReset = 0x0000;
constexpr uint16_t kShow = 0x0001;
constexpr uint16_t kHide = 0x0002;
constexpr uint16_t kGetPosition = 0x0003;
constexpr uint16_t kSetPosition = 0x0004;
constexpr uint16_t kPressInfo = 0x0005;
constexpr uint16_t kReleaseInfo = 0x0006;
constexpr uint16_t kHorizontalRange = 0x0007;
constexpr uint16_t kVerticalRange = 0x0008;
constexpr uint16_t kTextCursor = 0x000A;
constexpr uint16_t kMotionCounters = 0x000B;
constexpr uint16_t kSetHandler = 0x000C;
constexpr uint16_t kMickeyRatio = 0x000F;
constexpr uint16_t kConditionalOff = 0x0010;
constexpr uint16_t kSpeedThreshold = 0x0013;
constexpr uint16_t kSwapHandler = 0x0014;
constexpr uint16_t kSoftwareReset = 0x0021;
constexpr uint16_t kIdentify = 0x007F;
}  // namespace fn

// Event bits: the call mask of 0Ch and the handler's AX.
namespace event {
constexpr uint16_t kMoved = 0x01;  // any non-zero mickey, even with the cursor pinned at an edge
}  // namespace event
constexpr uint16_t press_event(int button) { return static_cast<uint16_t>(1u << (1 + 2 * button)); }
constexpr uint16_t release_event(int button) { return static_cast<uint16_t>(1u << (2 + 2 * button)); }

constexpr int kButtons = 3;  // left, right, middle: the records kept whatever the mouse has
constexpr uint8_t kButtonMask = mouse_button::kLeft | mouse_button::kRight | mouse_button::kMiddle;

constexpr uint16_t kInstalledStatus = 0xFFFF;
constexpr uint16_t kIdentificationOffset = 0x0010;  // the text in the driver's segment

// Protocol modes answered by reset in CX.
constexpr uint8_t kModeMicrosoft = 2;
constexpr uint8_t kModePcMouse = 3;
constexpr uint8_t kModePs2 = 4;

constexpr int kDefaultRatioX = 8;
constexpr int kDefaultRatioY = 16;
constexpr int kMaxRatio = 32767;
constexpr int kDefaultThreshold = 64;
constexpr uint16_t kDefaultScreenMask = 0x77FF;
constexpr uint16_t kDefaultCursorMask = 0x7700;
constexpr int kCellHeight = 8;
constexpr uint16_t kMaxCount = 0x7FFF;  // press and release counts stop here
constexpr int kMinCursorFlag = -32768;  // the flag is a signed word in the driver's data

// Video.
constexpr uint8_t kVideoInterrupt = 0x10;
constexpr uint8_t kSetModeFunction = 0x00;
constexpr uint8_t kSetCursorShapeFunction = 0x01;
constexpr uint8_t kMonoTextMode = 0x07;
constexpr uint8_t kModeNumberMask = 0x7F;  // bit 7 of the BIOS's mode byte: "memory not cleared"
constexpr uint16_t kColorTextSegment = 0xB800;
constexpr uint16_t kMonoTextSegment = 0xB000;
constexpr uint32_t kTextWindowBytes = 0x8000;  // 32 KB of text memory on the adapter
constexpr uint8_t kCrtcCursorHigh = 0x0E;      // CRTC cursor location, high and low byte
constexpr uint8_t kCrtcCursorLow = 0x0F;

// Interrupt controller and the serial line.
constexpr uint8_t kSerialIrqVector = 0x0C;  // IRQ 4
constexpr uint8_t kTimerVector = 0x08;      // IRQ 0
constexpr uint16_t kPicCommandPort = 0x20;
constexpr uint16_t kPicMaskPort = 0x21;
constexpr uint8_t kPicNonSpecificEoi = 0x20;
constexpr uint8_t kIrq4MaskBit = 0x10;
constexpr int kMaxBytesPerIrq = 16;
constexpr uint16_t kGapTicks = 2;       // bytes two tick counts apart: more than 55 ms between
constexpr int kPowerOffTicks = 1;       // the mouse's power off, to reset it
constexpr int kIdentifyTicks = 2;       // listening for the identification: 55-110 ms (it comes at 14)
constexpr int kSyncWatchTicks = 18;     // watching for the 5-byte mouse's reports: about a second

// The serial reports (serial_report in serial_mouse.h): a 3-byte report's first byte has bit 6
// set; a 5-byte report's first byte is 80h-87h.
using namespace serial_report;

int s16(uint16_t v) { return static_cast<int16_t>(v); }
uint16_t u16(int v) { return static_cast<uint16_t>(v); }


bool has_identification(const Pc& pc) {
  return pc.config.driver == DriverKind::Vendor || pc.config.driver == DriverKind::Old;
}

uint16_t version(const Pc& pc) {
  switch (pc.config.driver) {
    case DriverKind::Vendor: return kDriverVersion;
    case DriverKind::Old: return kDriverOldVersion;
    default: return kOtherDriverVersion;
  }
}

// --- the screen ----------------------------------------------------------------------------------

uint8_t video_mode(const Pc& pc) { return bda8(pc, bda::kVideoMode) & kModeNumberMask; }
uint16_t text_segment(const Pc& pc) { return video_mode(pc) == kMonoTextMode ? kMonoTextSegment : kColorTextSegment; }

// The virtual screen of the current mode: text modes are 8 pixels a cell (16 wide in 40-column
// modes, so the screen stays 640 pixels wide).
void learn_screen(Pc& pc) {
  MouseDriver& d = pc.mouse_driver;
  uint8_t mode = video_mode(pc);
  d.text_mode = mode <= 3 || mode == kMonoTextMode;
  d.columns = bda16(pc, bda::kVideoColumns);
  if (d.columns <= 0) d.columns = 80;
  d.rows = bda8(pc, bda::kVideoRowsMinusOne) + 1;
  d.cell_width = d.columns <= 40 ? 16 : 8;
  d.screen_width = d.columns * d.cell_width;
  d.screen_height = d.rows * kCellHeight;
}

// In text mode every coordinate the driver reports is truncated down to its cell.
int reported_x(const MouseDriver& d) { return d.text_mode ? d.x & ~(d.cell_width - 1) : d.x; }
int reported_y(const MouseDriver& d) { return d.text_mode ? d.y & ~(kCellHeight - 1) : d.y; }

// The cursor's cell as an index into the active page, or false when the position lies off the
// screen (a range wider than the screen).
bool cursor_cell(const Pc& pc, int& cell) {
  const MouseDriver& d = pc.mouse_driver;
  if (d.x < 0 || d.y < 0) return false;
  int col = d.x / d.cell_width;
  int row = d.y / kCellHeight;
  if (col >= d.columns || row >= d.rows) return false;
  cell = row * d.columns + col;
  return true;
}

bool cell_address(const Pc& pc, int cell, uint16_t& offset) {
  uint32_t off = static_cast<uint32_t>(bda8(pc, bda::kActivePage)) * bda16(pc, bda::kVideoPageSize) +
                 static_cast<uint32_t>(cell) * 2;
  if (off + 1 >= kTextWindowBytes) return false;
  offset = static_cast<uint16_t>(off);
  return true;
}

void program_crtc_cursor(Pc& pc, int cell) {
  uint16_t base = bda16(pc, bda::kCrtcBase);
  uint16_t location = static_cast<uint16_t>(bda16(pc, bda::kVideoPageStart) / 2 + cell);
  machine_out(pc, base, kCrtcCursorHigh);
  machine_out(pc, static_cast<uint16_t>(base + 1), static_cast<uint8_t>(location >> 8));
  machine_out(pc, base, kCrtcCursorLow);
  machine_out(pc, static_cast<uint16_t>(base + 1), static_cast<uint8_t>(location));
}

// Back to where the BIOS keeps its own cursor on the active page.
void restore_bios_cursor(Pc& pc) {
  uint8_t page = bda8(pc, bda::kActivePage) & 7;
  uint16_t pos = bda16(pc, static_cast<uint16_t>(bda::kCursorPositions + 2 * page));
  program_crtc_cursor(pc, (pos >> 8) * pc.mouse_driver.columns + (pos & 0xFF));
}

// Software cursor: save the cell's word W, write (W AND screen mask) XOR cursor mask.
// Hardware cursor: move the CRTC cursor to the mouse cell.
void draw_cursor(Pc& pc) {
  MouseDriver& d = pc.mouse_driver;
  int cell = 0;
  if (!d.text_mode || !cursor_cell(pc, cell)) return;
  if (d.hardware_cursor) {
    program_crtc_cursor(pc, cell);
    d.hardware_shown = true;
    return;
  }
  uint16_t offset = 0;
  if (!cell_address(pc, cell, offset)) return;
  uint16_t seg = text_segment(pc);
  uint16_t word = mem_read16(pc, seg, offset);
  d.saved_word = word;
  d.drawn_segment = seg;
  d.drawn_offset = offset;
  d.drawn = true;
  mem_write16(pc, seg, offset, static_cast<uint16_t>((word & d.screen_mask) ^ d.cursor_mask));
}

// Classic erase: the saved word goes back blindly, whatever the program wrote into the cell
// meanwhile. A program that writes under a visible cursor sees its write undone when the cursor
// leaves, which is what exposes a program that forgets to hide the cursor.
void erase_cursor(Pc& pc) {
  MouseDriver& d = pc.mouse_driver;
  if (d.drawn) {
    mem_write16(pc, d.drawn_segment, d.drawn_offset, d.saved_word);
    d.drawn = false;
  }
  if (d.hardware_shown) {
    restore_bios_cursor(pc);
    d.hardware_shown = false;
  }
}

// A shown cursor follows the position: redrawn only when its cell changed, so a cell the
// program rewrote under a still cursor is left alone until the cursor leaves it.
void redraw_cursor(Pc& pc) {
  MouseDriver& d = pc.mouse_driver;
  if (d.cursor_flag != 0) return;
  if (d.drawn) {
    int cell = 0;
    uint16_t offset = 0;
    if (cursor_cell(pc, cell) && cell_address(pc, cell, offset) && offset == d.drawn_offset &&
        text_segment(pc) == d.drawn_segment)
      return;
  }
  erase_cursor(pc);
  draw_cursor(pc);
}

void hide_cursor(MouseDriver& d, Pc& pc) {
  if (d.cursor_flag == 0) erase_cursor(pc);
  if (d.cursor_flag > kMinCursorFlag) --d.cursor_flag;
}

// Conditional off, classic: a visible cursor whose (reported) position lies inside the region,
// edges included, is hidden by one hide level, exactly as 02h would, and the region test stops;
// it stays hidden after leaving the region until a show (01h), which also clears the region. A
// cursor already hidden is not hidden again, so a program that declares the region anew on every
// pass needs one show to get its cursor back. (The other behaviour, a mask that shows the cursor
// again outside the region, leaves the flag alone.) The reported position is the one compared,
// so a region given in cell coordinates covers whole cells.
void check_region(Pc& pc) {
  MouseDriver& d = pc.mouse_driver;
  if (!d.region_armed || d.cursor_flag != 0) return;
  int x = reported_x(d), y = reported_y(d);
  if (x < d.region_left || x > d.region_right || y < d.region_top || y > d.region_bottom) return;
  hide_cursor(d, pc);
  d.region_armed = false;
}

void position_changed(Pc& pc) {
  check_region(pc);
  redraw_cursor(pc);
}

void clamp_position(MouseDriver& d) {
  d.x = std::clamp(d.x, d.min_x, d.max_x);
  d.y = std::clamp(d.y, d.min_y, d.max_y);
}

// --- reset ---------------------------------------------------------------------------------------

// 00h and 21h: every setting back to its default. The cursor is erased first. What belongs to
// the mouse rather than to the driver's settings stays: the buttons held down (the next report
// carries them anyway), the report being assembled, the report and mickey counts; the handler's
// address stays too, inert behind the empty call mask.
void reset_state(Pc& pc) {
  erase_cursor(pc);
  MouseDriver kept = pc.mouse_driver;
  MouseDriver& d = pc.mouse_driver;
  d = {};
  d.installed = kept.installed;
  d.mode = kept.mode;
  d.button_count = kept.button_count;
  d.buttons = kept.buttons;
  d.handler = kept.handler;
  d.handler_running = kept.handler_running;
  std::memcpy(d.packet, kept.packet, sizeof d.packet);
  d.packet_length = kept.packet_length;
  d.saved_int10 = kept.saved_int10;
  d.saved_int08 = kept.saved_int08;
  d.ticks = kept.ticks;
  d.packet_tick = kept.packet_tick;
  d.line_errors = kept.line_errors;
  d.packets = kept.packets;
  d.mickeys_x = kept.mickeys_x;
  d.mickeys_y = kept.mickeys_y;

  learn_screen(pc);
  d.min_x = 0;
  d.max_x = d.screen_width - 1;
  d.min_y = 0;
  d.max_y = d.screen_height - 1;
  d.x = d.screen_width / 2;
  d.y = d.screen_height / 2;
  d.ratio_x = kDefaultRatioX;
  d.ratio_y = kDefaultRatioY;
  d.speed_threshold = kDefaultThreshold;
  d.screen_mask = kDefaultScreenMask;
  d.cursor_mask = kDefaultCursorMask;
  d.cursor_flag = -1;
}

// --- the user event handler ----------------------------------------------------------------------

// A far call with AX = events AND mask, BX buttons, CX/DX the reported position, SI/DI the
// motion counters (horizontal in SI). Never re-entered: events that come while the handler runs
// are gathered and delivered once it has returned.
void call_handler(Pc& pc, uint16_t events) {
  MouseDriver& d = pc.mouse_driver;
  if (d.handler_running) {
    d.pending_events |= events;
    return;
  }
  d.handler_running = true;
  uint16_t due = events;
  while ((due & d.call_mask) != 0) {
    Regs r;
    r.ax = due & d.call_mask;
    r.bx = d.buttons;
    r.cx = u16(reported_x(d));
    r.dx = u16(reported_y(d));
    r.si = static_cast<uint16_t>(d.motion_x);
    r.di = static_cast<uint16_t>(d.motion_y);
    r.ds = kDriverSegment;
    machine_far_call(pc, d.handler, r);
    due = d.pending_events;
    d.pending_events = 0;
  }
  d.handler_running = false;
}

// --- INT 33h -------------------------------------------------------------------------------------

void set_range(int lo, int hi, int& min, int& max) {
  // Reversed limits are swapped (the classic manual's behaviour).
  if (lo > hi) {
    int t = lo;
    lo = hi;
    hi = t;
  }
  min = lo;
  max = hi;
}

void button_info(MouseDriver& d, Regs& r, bool presses) {
  int b = r.bx;
  r.ax = d.buttons;
  if (b < 0 || b >= kButtons) {
    r.bx = r.cx = r.dx = 0;
    return;
  }
  MouseButtonRecord& rec = d.button[b];
  if (presses) {
    r.bx = rec.presses;
    r.cx = u16(rec.press_x);
    r.dx = u16(rec.press_y);
    rec.presses = 0;
  } else {
    r.bx = rec.releases;
    r.cx = u16(rec.release_x);
    r.dx = u16(rec.release_y);
    rec.releases = 0;
  }
}

void set_text_cursor(Pc& pc, Regs& r) {
  MouseDriver& d = pc.mouse_driver;
  bool shown = d.cursor_flag == 0;
  if (shown) erase_cursor(pc);
  if (r.bx == 0) {
    d.hardware_cursor = false;
    d.screen_mask = r.cx;
    d.cursor_mask = r.dx;
  } else {
    // Any non-zero BX selects the hardware cursor; its shape goes to the video BIOS.
    // CX and DX are the first and last scan lines.
    d.hardware_cursor = true;
    Regs v;
    v.set_ah(kSetCursorShapeFunction);
    v.set_ch(r.cl());
    v.set_cl(r.dl());
    machine_int(pc, kVideoInterrupt, v);
  }
  if (shown) draw_cursor(pc);
}

void int33(Pc& pc, Regs& r) {
  MouseDriver& d = pc.mouse_driver;
  switch (r.ax) {
    case fn::kReset:  // reset driver and read status
      reset_state(pc);
      r.ax = kInstalledStatus;
      r.bx = d.button_count;
      r.cx = d.mode;
      r.dx = version(pc);
      break;
    case fn::kShow:  // show cursor: the region always goes; one level back, drawn when it reaches 0
      d.region_armed = false;
      if (d.cursor_flag < 0 && ++d.cursor_flag == 0) draw_cursor(pc);
      break;
    case fn::kHide:  // hide cursor: erased when it was shown; every hide needs its show
      hide_cursor(d, pc);
      break;
    case fn::kGetPosition:  // position and button status
      r.bx = d.buttons;
      r.cx = u16(reported_x(d));
      r.dx = u16(reported_y(d));
      break;
    case fn::kSetPosition:  // set position: clamped to the ranges, remainders cleared;
                            // the motion counters keep counting (classic)
      d.x = s16(r.cx);
      d.y = s16(r.dx);
      clamp_position(d);
      d.rem_x = d.rem_y = 0;
      position_changed(pc);
      break;
    case fn::kPressInfo:  // button press information; only this button's count is cleared
      button_info(d, r, true);
      break;
    case fn::kReleaseInfo:  // button release information
      button_info(d, r, false);
      break;
    case fn::kHorizontalRange:  // horizontal range: the position is clamped at once
      set_range(s16(r.cx), s16(r.dx), d.min_x, d.max_x);
      clamp_position(d);
      position_changed(pc);
      break;
    case fn::kVerticalRange:  // vertical range
      set_range(s16(r.cx), s16(r.dx), d.min_y, d.max_y);
      clamp_position(d);
      position_changed(pc);
      break;
    case fn::kTextCursor:  // define text cursor: BX=0 software masks, else hardware scan lines
      set_text_cursor(pc, r);
      break;
    case fn::kMotionCounters:  // read motion counters, then clear them
      r.cx = static_cast<uint16_t>(d.motion_x);
      r.dx = static_cast<uint16_t>(d.motion_y);
      d.motion_x = d.motion_y = 0;
      break;
    case fn::kSetHandler:  // define user event handler: CX call mask, ES:DX far address
      d.call_mask = r.cx;
      d.handler = FarAddr{r.es, r.dx};
      break;
    case fn::kMickeyRatio:  // mickey to pixel ratio. The classic driver takes 1..32767; other
                            // values are ignored (a ratio of 0 would divide by zero), and the
                            // remainders stay
      if (s16(r.cx) >= 1 && s16(r.cx) <= kMaxRatio && s16(r.dx) >= 1 && s16(r.dx) <= kMaxRatio) {
        d.ratio_x = s16(r.cx);
        d.ratio_y = s16(r.dx);
      }
      break;
    case fn::kConditionalOff: {  // conditional off: CX,DX upper left, SI,DI lower right
      int left = s16(r.cx), top = s16(r.dx), right = s16(r.si), bottom = s16(r.di);
      set_range(left, right, d.region_left, d.region_right);  // reversed corners swapped
      set_range(top, bottom, d.region_top, d.region_bottom);
      d.region_armed = true;
      check_region(pc);
      break;
    }
    case fn::kSpeedThreshold:  // double-speed threshold: stored only, so motion stays linear
                               // and runs are repeatable
      d.speed_threshold = r.dx == 0 ? kDefaultThreshold : r.dx;
      break;
    case fn::kSwapHandler: {  // exchange user event handlers: the previous mask and address back
      uint16_t mask = d.call_mask;
      FarAddr old = d.handler;
      d.call_mask = r.cx;
      d.handler = FarAddr{r.es, r.dx};
      r.cx = mask;
      r.es = old.seg;
      r.dx = old.off;
      break;
    }
    case fn::kSoftwareReset:  // software reset: as 00h, answering AX and BX only
      reset_state(pc);
      r.ax = kInstalledStatus;
      r.bx = d.button_count;
      break;
    case fn::kIdentify:  // vendor identification: ES:DX = the identification text
      if (has_identification(pc)) {
        r.es = kDriverSegment;
        r.dx = kIdentificationOffset;
      }
      break;
    default:  // not provided: every register stays as it came, as on the classic driver
      break;
  }
}

// INT 10h hook: a mode set takes the cursor off the screen first and leaves it hidden (flag
// -1), as the classic driver does. Ranges, position, ratio, masks, region and handler stay: a
// program may narrow a range and set a mode afterwards and still rely on the range. (Drivers
// differ here: some reset the ranges to the new mode's screen, and one re-centres the cursor.)
void int10_hook(Pc& pc, Regs& r) {
  MouseDriver& d = pc.mouse_driver;
  if (r.ah() != kSetModeFunction) {
    machine_far_call(pc, d.saved_int10, r);
    return;
  }
  erase_cursor(pc);
  machine_far_call(pc, d.saved_int10, r);
  d.drawn = false;
  d.hardware_shown = false;
  d.cursor_flag = -1;
  learn_screen(pc);
}

// --- the serial mouse ----------------------------------------------------------------------------

void decode_3byte(Pc& pc, const uint8_t* p) {
  int dx = static_cast<int8_t>(((p[0] & kHighX3Byte) << 6) | (p[1] & kLow6Bits));
  int dy = static_cast<int8_t>(((p[0] & kHighY3Byte) << 4) | (p[2] & kLow6Bits));
  uint8_t buttons = 0;
  if (p[0] & kLeft3Byte) buttons |= mouse_button::kLeft;
  if (p[0] & kRight3Byte) buttons |= mouse_button::kRight;
  mouse_driver_report(pc, dx, dy, buttons);
}

// The PC Mouse counts +Y up: negated here for the driver's +Y down.
void decode_5byte(Pc& pc, const uint8_t* p) {
  uint8_t buttons = 0;
  if (!(p[0] & kLeft5Byte)) buttons |= mouse_button::kLeft;
  if (!(p[0] & kRight5Byte)) buttons |= mouse_button::kRight;
  if (!(p[0] & kMiddle5Byte)) buttons |= mouse_button::kMiddle;
  int dx = static_cast<int8_t>(p[1]) + static_cast<int8_t>(p[3]);
  int up = static_cast<int8_t>(p[2]) + static_cast<int8_t>(p[4]);
  mouse_driver_report(pc, dx, -up, buttons);
}

// The driver's clock at load: the low word of the BIOS tick count (18.2 Hz).
uint16_t bios_ticks(const Pc& pc) { return bda16(pc, bda::kTickCount); }

// Once resident it counts the timer ticks itself, behind the BIOS's INT 08h: a program that sets
// the time of day moves the BIOS count, which would look like a gap in the middle of a report.
void int08_hook(Pc& pc, Regs& r) {
  machine_far_call(pc, pc.mouse_driver.saved_int08, r);
  ++pc.mouse_driver.ticks;
}

// A partial report is dropped when its next byte comes after a gap: more than one whole tick
// (55 ms) between two bytes of a report, where a report's bytes follow one another within a byte
// time. Without it a report cut short by a lost byte would be finished by the next report.
bool after_gap(const MouseDriver& d, uint16_t now) { return static_cast<uint16_t>(now - d.packet_tick) >= kGapTicks; }

void serial_byte(Pc& pc, uint8_t byte) {
  MouseDriver& d = pc.mouse_driver;
  uint16_t now = d.ticks;
  if (d.packet_length > 0 && after_gap(d, now)) d.packet_length = 0;
  d.packet_tick = now;
  if (d.mode == kModePcMouse) {
    // Data bytes may look like a first byte: the sync pattern counts only between reports.
    if (d.packet_length == 0 && (byte & kSync5ByteMask) != kSync5Byte) return;
    d.packet[d.packet_length++] = byte;
    if (d.packet_length == 5) {
      d.packet_length = 0;
      decode_5byte(pc, d.packet);
    }
    return;
  }
  if (byte & kSync3Byte)
    d.packet_length = 0;  // a first byte always starts a report: lost bytes resynchronise
  else if (d.packet_length == 0)
    return;
  d.packet[d.packet_length++] = byte;
  if (d.packet_length == 3) {
    d.packet_length = 0;
    decode_3byte(pc, d.packet);
  }
}

// IRQ 4: take every byte the UART holds, then the end of interrupt. A line error restarts the
// decoder, dropping the report in progress. A byte with a framing or parity error, or a break,
// is no byte of the mouse's and goes too. After an overrun the byte in the buffer is whole but
// its place is unknown: the 3-byte protocol can still take it as a first byte (bit 6 says so);
// in the 5-byte one a data byte may look like a sync byte, so it is dropped as well.
void serial_irq(Pc& pc, Regs&) {
  MouseDriver& d = pc.mouse_driver;
  for (int i = 0; i < kMaxBytesPerIrq; ++i) {
    uint8_t status = machine_in(pc, uart::kCom1Base + uart::kLineStatus);
    if (!(status & uart::kLsrDataReady)) break;
    uint8_t byte = machine_in(pc, uart::kCom1Base + uart::kData);
    if (status & uart::kLsrErrors) {
      d.packet_length = 0;
      ++d.line_errors;
      if ((status & uart::kLsrErrors) != uart::kLsrOverrun || d.mode == kModePcMouse) continue;
    }
    serial_byte(pc, byte);
  }
  machine_out(pc, kPicCommandPort, kPicNonSpecificEoi);
}

// Lets ticks of the BIOS tick count go by with the machine running, handing each byte that
// arrives (with the line status it came with) to take.
template <typename Take>
void listen(Pc& pc, int ticks, Take take) {
  constexpr uint16_t base = uart::kCom1Base;
  uint16_t start = bios_ticks(pc);
  while (static_cast<uint16_t>(bios_ticks(pc) - start) < ticks) {
    uint8_t status = machine_in(pc, base + uart::kLineStatus);
    if (status & uart::kLsrDataReady)
      take(machine_in(pc, base + uart::kData), status);
    else
      machine_wait(pc);
  }
}

void drain(Pc& pc) {
  machine_in(pc, uart::kCom1Base + uart::kData);
  machine_in(pc, uart::kCom1Base + uart::kLineStatus);
}

void set_line(Pc& pc, uint16_t divisor, uint8_t lcr) {
  constexpr uint16_t base = uart::kCom1Base;
  machine_out(pc, base + uart::kLineControl, uart::kLcrDlab);
  machine_out(pc, base + uart::kData, static_cast<uint8_t>(divisor));
  machine_out(pc, base + uart::kInterruptEnable, static_cast<uint8_t>(divisor >> 8));
  machine_out(pc, base + uart::kLineControl, lcr);
}

// Two whole 5-byte reports in a row, each opened by a sync byte, without a line error.
bool watch_for_sync(Pc& pc) {
  int place = 0, whole = 0;
  listen(pc, kSyncWatchTicks, [&](uint8_t byte, uint8_t status) {
    if (whole >= 2) return;
    if (status & uart::kLsrErrors) {
      place = whole = 0;
      return;
    }
    if (place == 0 && (byte & kSync5ByteMask) != kSync5Byte) {
      whole = 0;
      return;
    }
    if (++place == 5) {
      place = 0;
      ++whole;
    }
  });
  return whole >= 2;
}

// At load: the mouse is reset by taking its power away, then powered; the 3-byte mouse answers
// with its identification, which is read whole and thrown away (a mouse may send more than the
// 'M'); the 5-byte mouse says nothing, so it is taken on the option, or found by its reports at
// 8N1 while it moves. The UART's interrupts stay off until the driver installs its routine.
SerialFound find_serial(Pc& pc, const SerialSetup& setup) {
  constexpr uint16_t base = uart::kCom1Base;
  machine_out(pc, base + uart::kInterruptEnable, 0);
  set_line(pc, setup.divisor, setup.pc_mouse ? setup.pc_mouse_lcr : setup.identify_lcr);
  machine_out(pc, base + uart::kModemControl, 0);  // power off: the mouse resets
  listen(pc, kPowerOffTicks, [](uint8_t, uint8_t) {});
  drain(pc);
  machine_out(pc, base + uart::kModemControl, setup.power_mcr);
  if (setup.pc_mouse) return SerialFound::PcMouse;
  int count = 0;
  bool identified = false;
  listen(pc, kIdentifyTicks, [&](uint8_t byte, uint8_t status) {
    if (count++ == 0) identified = byte == kSerialIdentification && !(status & uart::kLsrErrors);
  });
  if (identified) return SerialFound::Microsoft;
  set_line(pc, setup.divisor, setup.pc_mouse_lcr);
  drain(pc);
  return watch_for_sync(pc) ? SerialFound::PcMouse : SerialFound::None;
}

void install_serial(Pc& pc) {
  constexpr uint16_t base = uart::kCom1Base;
  machine_set_vector(pc, kSerialIrqVector, machine_add_routine(pc, kDriverSegment, serial_irq, "mouse driver IRQ 4"));
  pc.mouse_driver.saved_int08 = machine_vector(pc, kTimerVector);
  machine_set_vector(pc, kTimerVector, machine_add_routine(pc, kDriverSegment, int08_hook, "mouse driver INT 08h hook"));
  drain(pc);  // what came before the routine was there
  machine_out(pc, base + uart::kInterruptEnable, uart::kIerReceive);
  uint8_t mask = machine_in(pc, kPicMaskPort);
  machine_out(pc, kPicMaskPort, static_cast<uint8_t>(mask & ~kIrq4MaskBit));
}

void write_identification(Pc& pc) {
  uint16_t off = kIdentificationOffset;
  for (const char* c = kDriverSignature; *c; ++c) mem_write8(pc, kDriverSegment, off++, static_cast<uint8_t>(*c));
  mem_write8(pc, kDriverSegment, off, 0);
}

// One line of the state: driver.KEY=VALUE.
__attribute__((format(printf, 3, 4))) void append(std::string& out, const char* key, const char* format, ...) {
  char value[64];
  va_list args;
  va_start(args, format);
  std::vsnprintf(value, sizeof value, format, args);
  va_end(args);
  out += "driver.";
  out += key;
  out += "=";
  out += value;
  out += "\n";
}


}  // namespace

MickeyStep mouse_mickey_step(int mickeys, int ratio, int rem) {
  MickeyStep s;
  if (ratio <= 0) {
    s.rem = rem;
    return s;
  }
  int64_t t = static_cast<int64_t>(mickeys) * 8 + rem;
  s.pixels = static_cast<int>(t / ratio);
  s.rem = static_cast<int>(t - static_cast<int64_t>(s.pixels) * ratio);
  return s;
}

void mouse_driver_boot(Pc& pc) {
  pc.mouse_driver = {};
  if (pc.config.driver == DriverKind::None) return;  // nothing resident: INT 33h stays 0000:0000
  MouseDriver& d = pc.mouse_driver;
  switch (pc.config.mouse) {
    case MouseType::Serial:
    case MouseType::PcMouse: {
      // The PC Mouse is named on the driver's command line; the other is found by its answer.
      SerialSetup setup;
      setup.pc_mouse = pc.config.mouse == MouseType::PcMouse;
      SerialFound found = find_serial(pc, setup);
      if (found == SerialFound::None) return;  // no mouse: the driver does not stay resident
      d.mode = found == SerialFound::PcMouse ? kModePcMouse : kModeMicrosoft;
      d.button_count = found == SerialFound::PcMouse ? 3 : 2;
      break;
    }
    case MouseType::Ps2:
      d.mode = kModePs2;
      d.button_count = 2;
      break;
  }
  d.installed = true;
  if (has_identification(pc)) write_identification(pc);
  machine_set_vector(pc, 0x33, machine_add_routine(pc, kDriverSegment, int33, "INT 33h mouse driver"));
  d.saved_int10 = machine_vector(pc, kVideoInterrupt);
  machine_set_vector(pc, kVideoInterrupt, machine_add_routine(pc, kDriverSegment, int10_hook, "mouse driver INT 10h hook"));
  reset_state(pc);
  if (pc.config.mouse == MouseType::Ps2)
    mouse_driver_ps2_install(pc);
  else
    install_serial(pc);
}

SerialFound mouse_driver_find_serial(Pc& pc, const SerialSetup& setup) { return find_serial(pc, setup); }

// The motion pipeline of one device report.
void mouse_driver_report(Pc& pc, int dx, int dy, uint8_t buttons) {
  MouseDriver& d = pc.mouse_driver;
  if (!d.installed) return;
  ++d.packets;
  dx = std::clamp(dx, -32768, 32767);
  dy = std::clamp(dy, -32768, 32767);
  // Raw counters: untouched by ratio, range or clamping; 16 bits, wrapping.
  d.motion_x = static_cast<int16_t>(static_cast<uint16_t>(d.motion_x + dx));
  d.motion_y = static_cast<int16_t>(static_cast<uint16_t>(d.motion_y + dy));
  d.mickeys_x += dx;
  d.mickeys_y += dy;
  MickeyStep sx = mouse_mickey_step(dx, d.ratio_x, d.rem_x);
  MickeyStep sy = mouse_mickey_step(dy, d.ratio_y, d.rem_y);
  d.rem_x = sx.rem;
  d.rem_y = sy.rem;
  d.x += sx.pixels;
  d.y += sy.pixels;
  clamp_position(d);

  uint16_t events = (dx != 0 || dy != 0) ? event::kMoved : 0;
  // Only the buttons reset answers are followed: a two-button driver leaves a middle button (a
  // PS/2 mouse's status bit 2) alone, so neither the position call nor the counts nor the
  // handler ever show a button the driver said was not there.
  buttons &= d.button_count >= kButtons ? kButtonMask : kButtonMask & ~mouse_button::kMiddle;
  uint8_t changed = buttons ^ d.buttons;
  for (int b = 0; b < kButtons; ++b) {
    uint8_t bit = static_cast<uint8_t>(1u << b);
    if (!(changed & bit)) continue;
    MouseButtonRecord& rec = d.button[b];
    // The position recorded is the one after this report's motion.
    if (buttons & bit) {
      if (rec.presses < kMaxCount) ++rec.presses;
      rec.press_x = static_cast<int16_t>(reported_x(d));
      rec.press_y = static_cast<int16_t>(reported_y(d));
      events |= press_event(b);
    } else {
      if (rec.releases < kMaxCount) ++rec.releases;
      rec.release_x = static_cast<int16_t>(reported_x(d));
      rec.release_y = static_cast<int16_t>(reported_y(d));
      events |= release_event(b);
    }
  }
  d.buttons = buttons;

  if ((events & d.call_mask) != 0) call_handler(pc, events);
  position_changed(pc);
}

PointerInfo mouse_driver_pointer(const Pc& pc) {
  const MouseDriver& d = pc.mouse_driver;
  PointerInfo p;
  p.installed = d.installed;
  p.x = d.x;
  p.y = d.y;
  p.ratio_x = d.ratio_x;
  p.ratio_y = d.ratio_y;
  p.rem_x = d.rem_x;
  p.rem_y = d.rem_y;
  p.min_x = d.min_x;
  p.max_x = d.max_x;
  p.min_y = d.min_y;
  p.max_y = d.max_y;
  p.reports = d.packets;
  p.mickeys_x = d.mickeys_x;
  p.mickeys_y = d.mickeys_y;
  return p;
}

void mouse_driver_state(const Pc& pc, std::string& out) {
  const MouseDriver& d = pc.mouse_driver;
  append(out, "installed", "%d", d.installed ? 1 : 0);
  if (!d.installed) return;
  append(out, "mode", "%u", d.mode);
  append(out, "button_count", "%u", d.button_count);
  append(out, "buttons", "%u", d.buttons);
  append(out, "x", "%d", d.x);
  append(out, "y", "%d", d.y);
  append(out, "reported_x", "%d", reported_x(d));
  append(out, "reported_y", "%d", reported_y(d));
  append(out, "min_x", "%d", d.min_x);
  append(out, "max_x", "%d", d.max_x);
  append(out, "min_y", "%d", d.min_y);
  append(out, "max_y", "%d", d.max_y);
  append(out, "ratio_x", "%d", d.ratio_x);
  append(out, "ratio_y", "%d", d.ratio_y);
  append(out, "cursor_flag", "%d", d.cursor_flag);
  append(out, "cursor_visible", "%d", d.cursor_flag == 0 ? 1 : 0);
  append(out, "text_cursor", "%s", d.hardware_cursor ? "hardware" : "software");
  append(out, "screen_mask", "%04X", d.screen_mask);
  append(out, "cursor_mask", "%04X", d.cursor_mask);
  append(out, "motion_x", "%d", d.motion_x);
  append(out, "motion_y", "%d", d.motion_y);
  append(out, "call_mask", "%04X", d.call_mask);
  append(out, "handler", "%04X:%04X", d.handler.seg, d.handler.off);
  append(out, "region_armed", "%d", d.region_armed ? 1 : 0);
  append(out, "region", "%d,%d,%d,%d", d.region_left, d.region_top, d.region_right, d.region_bottom);
  static const char* const kNames[kButtons] = {"left", "right", "middle"};
  char key[32];
  for (int b = 0; b < kButtons; ++b) {
    const MouseButtonRecord& rec = d.button[b];
    std::snprintf(key, sizeof key, "%s_presses", kNames[b]);
    append(out, key, "%u", rec.presses);
    std::snprintf(key, sizeof key, "%s_releases", kNames[b]);
    append(out, key, "%u", rec.releases);
    std::snprintf(key, sizeof key, "%s_press_at", kNames[b]);
    append(out, key, "%d,%d", rec.press_x, rec.press_y);
    std::snprintf(key, sizeof key, "%s_release_at", kNames[b]);
    append(out, key, "%d,%d", rec.release_x, rec.release_y);
  }
  append(out, "reports", "%u", d.packets);
}
