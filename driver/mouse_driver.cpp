// INT 33h: the functions, the motion pipeline, the cursor, loading and unloading.
//
// Functions (AX):
//   00h reset and status          01h show cursor             02h hide cursor
//   03h position and buttons      04h set position            05h/06h press/release data
//   07h/08h horizontal/vertical range (reversed limits swapped, position clamped at once)
//   09h graphics cursor           0Ah text cursor               0Bh motion counters         0Ch user event handler
//   0Fh mickey ratio              10h conditional off         13h double-speed threshold
//   14h exchange handlers         15h state size              16h/17h save/restore state
//   18h/19h alternate handlers (with Shift, Ctrl, Alt)        1Ah/1Bh sensitivity
//   1Ch interrupt rate (accepted) 1Dh/1Eh display page        1Fh/20h disable/enable driver
//   21h software reset            22h/23h language (English)  24h version, type and IRQ
//   26h maximum virtual coordinates                           31h current ranges
//   7Fh identification (ES:DX)
// Any other function leaves every register as it came, as on the classic driver; so does every
// function for the registers it does not answer in (AX keeps the function number where no AX
// answer is given).
//
// Reset answers AX=FFFFh, BX = buttons, CX = protocol mode (2 Microsoft, 3 PC Mouse, 4 PS/2) and
// DX = version. The variants change only what the reset and 7Fh answer.
#include "driver_parts.h"

using namespace driver;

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
constexpr uint16_t kGraphicsCursor = 0x0009;
constexpr uint16_t kTextCursor = 0x000A;
constexpr uint16_t kMotionCounters = 0x000B;
constexpr uint16_t kSetHandler = 0x000C;
constexpr uint16_t kMickeyRatio = 0x000F;
constexpr uint16_t kConditionalOff = 0x0010;
constexpr uint16_t kSpeedThreshold = 0x0013;
constexpr uint16_t kSwapHandler = 0x0014;
constexpr uint16_t kStateSize = 0x0015;
constexpr uint16_t kSaveState = 0x0016;
constexpr uint16_t kRestoreState = 0x0017;
constexpr uint16_t kSetAlternateHandler = 0x0018;
constexpr uint16_t kGetAlternateHandler = 0x0019;
constexpr uint16_t kSetSensitivity = 0x001A;
constexpr uint16_t kGetSensitivity = 0x001B;
constexpr uint16_t kInterruptRate = 0x001C;
constexpr uint16_t kSetPage = 0x001D;
constexpr uint16_t kGetPage = 0x001E;
constexpr uint16_t kDisable = 0x001F;
constexpr uint16_t kEnable = 0x0020;
constexpr uint16_t kSoftwareReset = 0x0021;
constexpr uint16_t kSetLanguage = 0x0022;
constexpr uint16_t kGetLanguage = 0x0023;
constexpr uint16_t kVersion = 0x0024;
constexpr uint16_t kMaximumCoordinates = 0x0026;
constexpr uint16_t kCurrentRanges = 0x0031;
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
constexpr uint16_t kFailed = 0xFFFF;  // 18h, 1Fh: refused

// Alternate handlers' masks: events in bits 0-4 (no middle button), shift keys in 5-7.
constexpr uint16_t kAlternateEvents = 0x001F;
constexpr uint16_t kAlternateShift = 0x00E0;
constexpr uint16_t kAlternateShiftKey = 0x0020;
constexpr uint16_t kAlternateCtrl = 0x0040;
constexpr uint16_t kAlternateAlt = 0x0080;
// The BIOS's shift flags (40:17h).
constexpr uint16_t kBdaShiftFlags = 0x17;
constexpr uint8_t kBiosRightShift = 0x01, kBiosLeftShift = 0x02, kBiosCtrl = 0x04, kBiosAlt = 0x08;

constexpr uint8_t kMaxSensitivity = 100;
constexpr uint16_t kDisabledStatus = 0xFFFF;  // 26h's BX after 1Fh

// 24h's mouse types.
constexpr uint8_t kTypeSerial = 2;
constexpr uint8_t kTypePs2 = 4;

constexpr int kDefaultRatioX = 8;
constexpr int kDefaultRatioY = 16;
constexpr int kMaxRatio = 32767;
constexpr int kDefaultThreshold = 64;
constexpr int kCellHeight = 8;
constexpr uint16_t kMaxCount = 0x7FFF;  // press and release counts stop here
constexpr int kMinCursorFlag = -32768;  // the flag is a signed word in the driver's data

// Vectors.
constexpr uint8_t kMouseInterrupt = 0x33;
constexpr uint8_t kVideoInterrupt = 0x10;

// Video.
constexpr uint8_t kSetModeFunction = 0x00;
constexpr uint8_t kSetCursorShapeFunction = 0x01;
constexpr uint8_t kMonoTextMode = 0x07;
constexpr uint8_t kModeNumberMask = 0x7F;  // bit 7 of the BIOS's mode byte: "memory not cleared"
constexpr uint16_t kColorTextSegment = 0xB800;
constexpr uint16_t kMonoTextSegment = 0xB000;
constexpr uint32_t kTextWindowBytes = 0x8000;  // 32 KB of text memory on the adapter
constexpr uint8_t kCrtcCursorHigh = 0x0E;      // CRTC cursor location, high and low byte
constexpr uint8_t kCrtcCursorLow = 0x0F;

int s16(uint16_t v) { return static_cast<int16_t>(v); }
uint16_t u16(int v) { return static_cast<uint16_t>(v); }

bool has_identification(const MouseDriver& d) {
  return d.variant == DriverVariant::Vendor || d.variant == DriverVariant::Old;
}

uint16_t version(const MouseDriver& d) {
  switch (d.variant) {
    case DriverVariant::Vendor: return kDriverVersion;
    case DriverVariant::Old: return kDriverOldVersion;
    default: return kOtherDriverVersion;
  }
}

// --- the screen ----------------------------------------------------------------------------------

uint8_t video_mode() { return bda8(kBdaVideoMode) & kModeNumberMask; }
uint16_t text_segment() { return video_mode() == kMonoTextMode ? kMonoTextSegment : kColorTextSegment; }

// The virtual screen of the current mode. Text modes are 8 pixels a cell (16 wide in 40-column
// modes, so the screen stays 640 pixels wide), their size from the BIOS data area. Graphics modes
// are their pixels, 640 wide: the 320-pixel modes (04h, 05h, 0Dh, 13h) count each pixel as two,
// so their coordinates are even. A mode this table does not know is taken as 640 x 200.
struct GraphicsScreen {
  uint8_t mode;
  uint8_t step_x;
  int16_t height;
};
constexpr GraphicsScreen kGraphicsScreens[] = {
    {0x04, 2, 200}, {0x05, 2, 200}, {0x06, 1, 200}, {0x0D, 2, 200}, {0x0E, 1, 200},
    {0x0F, 1, 350}, {0x10, 1, 350}, {0x11, 1, 480}, {0x12, 1, 480}, {0x13, 2, 200},
};
constexpr int kGraphicsWidth = 640;
constexpr int kDefaultGraphicsHeight = 200;

void learn_screen(MouseDriver& d) {
  uint8_t mode = video_mode();
  d.text_mode = mode <= 3 || mode == kMonoTextMode;
  d.step_x = 1;
  if (!d.text_mode) {
    d.screen_width = kGraphicsWidth;
    d.screen_height = kDefaultGraphicsHeight;
    for (const GraphicsScreen& g : kGraphicsScreens) {
      if (g.mode != mode) continue;
      d.screen_height = g.height;
      d.step_x = g.step_x;
    }
    return;
  }
  d.columns = bda16(kBdaVideoColumns);
  if (d.columns <= 0) d.columns = 80;
  d.rows = bda8(kBdaVideoRowsMinusOne) + 1;
  d.cell_width = d.columns <= 40 ? 16 : 8;
  d.screen_width = d.columns * d.cell_width;
  d.screen_height = d.rows * kCellHeight;
}

int reported_x(const MouseDriver& d) { return mouse_reported_x(d); }
int reported_y(const MouseDriver& d) { return mouse_reported_y(d); }

// The cursor's cell as an index into the active page, or false when the position lies off the
// screen (a range wider than the screen).
bool cursor_cell(const MouseDriver& d, int& cell) {
  if (d.x < 0 || d.y < 0) return false;
  int col = d.x / d.cell_width;
  int row = d.y / kCellHeight;
  if (col >= d.columns || row >= d.rows) return false;
  cell = row * d.columns + col;
  return true;
}

// The software cursor goes to the page 1Dh chose (0 after a reset or a mode set).
bool cell_address(const MouseDriver& d, int cell, uint16_t& offset) {
  uint32_t off = static_cast<uint32_t>(d.page) * bda16(kBdaVideoPageSize) + static_cast<uint32_t>(cell) * 2;
  if (off + 1 >= kTextWindowBytes) return false;
  offset = static_cast<uint16_t>(off);
  return true;
}

void program_crtc_cursor(int cell) {
  uint16_t base = bda16(kBdaCrtcBase);
  uint16_t location = static_cast<uint16_t>(bda16(kBdaVideoPageStart) / 2 + cell);
  resident_out(base, kCrtcCursorHigh);
  resident_out(static_cast<uint16_t>(base + 1), static_cast<uint8_t>(location >> 8));
  resident_out(base, kCrtcCursorLow);
  resident_out(static_cast<uint16_t>(base + 1), static_cast<uint8_t>(location));
}

// Back to where the BIOS keeps its own cursor on the active page.
void restore_bios_cursor(const MouseDriver& d) {
  uint8_t page = bda8(kBdaActivePage) & 7;
  uint16_t pos = bda16(static_cast<uint16_t>(kBdaCursorPositions + 2 * page));
  program_crtc_cursor((pos >> 8) * d.columns + (pos & 0xFF));
}

// Software cursor: save the cell's word W, write (W AND screen mask) XOR cursor mask.
// Hardware cursor: move the CRTC cursor to the mouse cell.
// Graphics modes: the graphics cursor.
void draw_cursor(MouseDriver& d) {
  if (!d.text_mode) {
    graphics_draw(d);
    return;
  }
  int cell = 0;
  if (!cursor_cell(d, cell)) return;
  if (d.hardware_cursor) {
    program_crtc_cursor(cell);
    d.hardware_shown = true;
    return;
  }
  uint16_t offset = 0;
  if (!cell_address(d, cell, offset)) return;
  uint16_t seg = text_segment();
  uint16_t word = peek16(seg, offset);
  d.saved_word = word;
  d.drawn_segment = seg;
  d.drawn_offset = offset;
  d.drawn = true;
  poke16(seg, offset, static_cast<uint16_t>((word & d.screen_mask) ^ d.cursor_mask));
}

// Classic erase: the saved word goes back blindly, whatever the program wrote into the cell
// meanwhile. A program that writes under a visible cursor sees its write undone when the cursor
// leaves, which is what exposes a program that forgets to hide the cursor.
void erase_cursor(MouseDriver& d) {
  if (d.drawn) {
    poke16(d.drawn_segment, d.drawn_offset, d.saved_word);
    d.drawn = false;
  }
  if (d.hardware_shown) {
    restore_bios_cursor(d);
    d.hardware_shown = false;
  }
  graphics_erase(d);
}

// A shown cursor follows the position: redrawn only when its cell changed, so a cell the
// program rewrote under a still cursor is left alone until the cursor leaves it.
void redraw_cursor(MouseDriver& d) {
  if (d.cursor_flag != 0) return;
  if (graphics_in_place(d)) return;
  if (d.drawn) {
    int cell = 0;
    uint16_t offset = 0;
    if (cursor_cell(d, cell) && cell_address(d, cell, offset) && offset == d.drawn_offset && text_segment() == d.drawn_segment)
      return;
  }
  erase_cursor(d);
  draw_cursor(d);
}

void hide_cursor(MouseDriver& d) {
  if (d.cursor_flag == 0) erase_cursor(d);
  if (d.cursor_flag > kMinCursorFlag) --d.cursor_flag;
}

// Conditional off, classic: a visible cursor whose (reported) position lies inside the region,
// edges included, is hidden by one hide level, exactly as 02h would, and the region test stops;
// it stays hidden after leaving the region until a show (01h), which also clears the region. A
// cursor already hidden is not hidden again, so a program that declares the region anew on every
// pass needs one show to get its cursor back. (The other behaviour, a mask that shows the cursor
// again outside the region, leaves the flag alone.) The reported position is the one compared,
// so a region given in cell coordinates covers whole cells.
void check_region(MouseDriver& d) {
  if (!d.region_armed || d.cursor_flag != 0) return;
  int x = reported_x(d), y = reported_y(d);
  if (x < d.region_left || x > d.region_right || y < d.region_top || y > d.region_bottom) return;
  hide_cursor(d);
  d.region_armed = false;
}

void position_changed(MouseDriver& d) {
  check_region(d);
  redraw_cursor(d);
}

void clamp_position(MouseDriver& d) {
  d.x = clamp_int(d.x, d.min_x, d.max_x);
  d.y = clamp_int(d.y, d.min_y, d.max_y);
}

// --- reset ---------------------------------------------------------------------------------------

enum class Reset : uint8_t { Hardware, Software };  // 00h, 21h

// 00h and 21h: every setting back to its default (MouseDriverSettings, cleared whole). The cursor
// is erased first. What belongs to the mouse or to the resident rather than to the driver's
// settings stays: the buttons held down (the next report carries them anyway), the report being
// assembled, the report and mickey counts, the hooks; the handler's address stays too, inert
// behind the empty call mask. The sensitivity survives both, as on the classic driver; the
// alternate handlers survive 21h only.
void reset_state(MouseDriver& d, Reset kind) {
  erase_cursor(d);
  static_cast<MouseDriverSettings&>(d) = MouseDriverSettings{};
  if (kind == Reset::Hardware)
    for (MouseAlternateHandler& a : d.alternate) a = MouseAlternateHandler{};
  graphics_default_shape(d.image);
  learn_screen(d);
  d.max_x = d.screen_width - 1;
  d.max_y = d.screen_height - 1;
  d.x = d.screen_width / 2;
  d.y = d.screen_height / 2;
}

// Reversed limits are swapped (the classic manual's behaviour).
void set_range(int lo, int hi, int& min, int& max) {
  if (lo > hi) {
    int t = lo;
    lo = hi;
    hi = t;
  }
  min = lo;
  max = hi;
}

// --- the user event handlers ---------------------------------------------------------------------

// The shift keys held, as bits 5-7 of an alternate handler's mask.
uint16_t shift_state() {
  uint8_t flags = bda8(kBdaShiftFlags);
  uint16_t shift = 0;
  if (flags & (kBiosRightShift | kBiosLeftShift)) shift |= kAlternateShiftKey;
  if (flags & kBiosCtrl) shift |= kAlternateCtrl;
  if (flags & kBiosAlt) shift |= kAlternateAlt;
  return shift;
}

// A far call with AX = the events it asked for, BX buttons, CX/DX the reported position, SI/DI
// the motion counters (horizontal in SI), DS the driver's.
void far_call_handler(const MouseDriver& d, FarPtr handler, uint16_t events) {
  ResidentFrame f = {};
  f.ax = events;
  f.bx = d.buttons;
  f.cx = u16(reported_x(d));
  f.dx = u16(reported_y(d));
  f.si = static_cast<uint16_t>(d.motion_x);
  f.di = static_cast<uint16_t>(d.motion_y);
  f.ds = d.own_segment;
  resident_far_call(handler, f);
}

// The alternate handler for the shift keys held now, if its events are among these: an exact
// match of the shift bits (which handler a subset would pick is undocumented).
const MouseAlternateHandler* alternate_for(const MouseDriver& d, uint16_t events) {
  uint16_t shift = shift_state();
  if (shift == 0) return nullptr;
  for (const MouseAlternateHandler& a : d.alternate)
    if (a.mask != 0 && (a.mask & kAlternateShift) == shift && (a.mask & events & kAlternateEvents) != 0) return &a;
  return nullptr;
}

// Events go to the 0Ch handler under its call mask and to the alternate handler of the shift keys
// held. Never re-entered: events that come while a handler runs are gathered and delivered once
// it has returned.
void call_handlers(MouseDriver& d, uint16_t events) {
  if (d.handler_running) {
    d.pending_events |= events;
    return;
  }
  d.handler_running = true;
  uint16_t due = events;
  while (due != 0) {
    if ((due & d.call_mask) != 0) far_call_handler(d, d.handler, due & d.call_mask);
    if (const MouseAlternateHandler* a = alternate_for(d, due)) far_call_handler(d, a->handler, due & a->mask & kAlternateEvents);
    due = d.pending_events;
    d.pending_events = 0;
  }
  d.handler_running = false;
}

bool any_alternate(const MouseDriver& d) {
  for (const MouseAlternateHandler& a : d.alternate)
    if (a.mask != 0) return true;
  return false;
}

// 18h: a mask without a shift bit is refused; a handler for shift keys that already have one
// replaces it (0000:0000 frees the slot); otherwise a free slot is taken, if one is left.
bool set_alternate(MouseDriver& d, uint16_t mask, FarPtr handler) {
  uint16_t shift = mask & kAlternateShift;
  if (shift == 0) return false;
  bool remove = handler.seg == 0 && handler.off == 0;
  for (MouseAlternateHandler& a : d.alternate) {
    if (a.mask == 0 || (a.mask & kAlternateShift) != shift) continue;
    if (remove)
      a = MouseAlternateHandler{};
    else
      a = MouseAlternateHandler{mask, handler};
    return true;
  }
  if (remove) return true;
  for (MouseAlternateHandler& a : d.alternate) {
    if (a.mask != 0) continue;
    a = MouseAlternateHandler{mask, handler};
    return true;
  }
  return false;
}

// --- saving and restoring the state (15h, 16h, 17h) ----------------------------------------------

// What 16h writes: the settings a program can change, in a fixed layout (words and longs only,
// the same on every build). What the resident owns (its hooks, the devices' state) and what the
// screen gives (learnt again at every mode set) are not in it, so a buffer a program has changed
// can at worst give odd settings, each put back into its legal range by 17h.
struct SavedState {
  int32_t cursor_flag, x, y, min_x, max_x, min_y, max_y;
  int32_t ratio_x, ratio_y, rem_x, rem_y, speed_threshold;
  int32_t region_left, region_top, region_right, region_bottom;
  int16_t motion_x, motion_y;
  uint16_t screen_mask, cursor_mask, call_mask;
  FarPtr handler;
  MouseButtonRecord button[kButtons];
  MouseAlternateHandler alternate[kAlternateHandlers];
  uint8_t hardware_cursor, region_armed, sensitivity_x, sensitivity_y, sensitivity_threshold, page;
};
constexpr uint16_t kStateBytes = sizeof(SavedState);

SavedState saved_state(const MouseDriver& d) {
  SavedState s = {};
  s.cursor_flag = d.cursor_flag;
  s.x = d.x;
  s.y = d.y;
  s.min_x = d.min_x;
  s.max_x = d.max_x;
  s.min_y = d.min_y;
  s.max_y = d.max_y;
  s.ratio_x = d.ratio_x;
  s.ratio_y = d.ratio_y;
  s.rem_x = d.rem_x;
  s.rem_y = d.rem_y;
  s.speed_threshold = d.speed_threshold;
  s.region_left = d.region_left;
  s.region_top = d.region_top;
  s.region_right = d.region_right;
  s.region_bottom = d.region_bottom;
  s.motion_x = d.motion_x;
  s.motion_y = d.motion_y;
  s.screen_mask = d.screen_mask;
  s.cursor_mask = d.cursor_mask;
  s.call_mask = d.call_mask;
  s.handler = d.handler;
  for (int b = 0; b < kButtons; ++b) s.button[b] = d.button[b];
  for (int i = 0; i < kAlternateHandlers; ++i) s.alternate[i] = d.alternate[i];
  s.hardware_cursor = d.hardware_cursor ? 1 : 0;
  s.region_armed = d.region_armed ? 1 : 0;
  s.sensitivity_x = d.sensitivity_x;
  s.sensitivity_y = d.sensitivity_y;
  s.sensitivity_threshold = d.sensitivity_threshold;
  s.page = d.page;
  return s;
}

int valid_ratio(int32_t ratio, int fallback) { return ratio >= 1 && ratio <= kMaxRatio ? ratio : fallback; }
int16_t valid_word(int32_t v) { return static_cast<int16_t>(clamp_int(v, -32768, 32767)); }
uint8_t valid_percent(uint16_t v) { return static_cast<uint8_t>(v > kMaxSensitivity ? kMaxSensitivity : v); }
// A remainder of the mickey conversion below its ratio.
int valid_rem(int32_t rem, int ratio) { return clamp_int(rem, 1 - ratio, ratio - 1); }

// A range of a saved state: each limit within a signed word, reversed limits swapped.
void restore_range(int32_t lo, int32_t hi, int& min, int& max) { set_range(valid_word(lo), valid_word(hi), min, max); }

// 17h: every value back into the range the functions that set it allow (ranges swapped and
// within a signed word, ratios 1..32767 or the default, remainders below the ratio, the cursor
// flag at most 0), then the cursor drawn if the state has it shown.
void restore_state(MouseDriver& d, const SavedState& s) {
  erase_cursor(d);
  d.cursor_flag = clamp_int(s.cursor_flag, kMinCursorFlag, 0);
  restore_range(s.min_x, s.max_x, d.min_x, d.max_x);
  restore_range(s.min_y, s.max_y, d.min_y, d.max_y);
  d.x = valid_word(s.x);
  d.y = valid_word(s.y);
  clamp_position(d);
  d.ratio_x = valid_ratio(s.ratio_x, kDefaultRatioX);
  d.ratio_y = valid_ratio(s.ratio_y, kDefaultRatioY);
  d.rem_x = valid_rem(s.rem_x, d.ratio_x);
  d.rem_y = valid_rem(s.rem_y, d.ratio_y);
  d.speed_threshold = s.speed_threshold >= 1 && s.speed_threshold <= 0xFFFF ? s.speed_threshold : kDefaultThreshold;
  restore_range(s.region_left, s.region_right, d.region_left, d.region_right);
  restore_range(s.region_top, s.region_bottom, d.region_top, d.region_bottom);
  d.region_armed = s.region_armed != 0;
  d.motion_x = s.motion_x;
  d.motion_y = s.motion_y;
  d.screen_mask = s.screen_mask;
  d.cursor_mask = s.cursor_mask;
  d.call_mask = s.call_mask;
  d.handler = s.handler;
  for (int b = 0; b < kButtons; ++b) {
    d.button[b] = s.button[b];
    if (d.button[b].presses > kMaxCount) d.button[b].presses = kMaxCount;
    if (d.button[b].releases > kMaxCount) d.button[b].releases = kMaxCount;
  }
  for (int i = 0; i < kAlternateHandlers; ++i) {
    d.alternate[i] = s.alternate[i];
    if ((d.alternate[i].mask & kAlternateShift) == 0) d.alternate[i] = MouseAlternateHandler{};
  }
  d.hardware_cursor = s.hardware_cursor != 0;
  d.sensitivity_x = valid_percent(s.sensitivity_x);
  d.sensitivity_y = valid_percent(s.sensitivity_y);
  d.sensitivity_threshold = valid_percent(s.sensitivity_threshold);
  d.page = s.page & 7;
  if (d.cursor_flag == 0) draw_cursor(d);
}

void copy_out(const SavedState& s, FarPtr to) {
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&s);
  for (uint16_t i = 0; i < kStateBytes; ++i) resident_poke(FarPtr{static_cast<uint16_t>(to.off + i), to.seg}, bytes[i]);
}

SavedState copy_in(FarPtr from) {
  SavedState s = {};
  uint8_t* bytes = reinterpret_cast<uint8_t*>(&s);
  for (uint16_t i = 0; i < kStateBytes; ++i) bytes[i] = resident_peek(FarPtr{static_cast<uint16_t>(from.off + i), from.seg});
  return s;
}

// --- INT 33h -------------------------------------------------------------------------------------

void button_info(MouseDriver& d, ResidentFrame& r, bool presses) {
  int b = r.bx;
  r.ax = d.buttons;
  if (b < 0 || b >= kButtons) {
    r.bx = r.cx = r.dx = 0;
    return;
  }
  MouseButtonRecord& rec = d.button[b];
  uint16_t& count = presses ? rec.presses : rec.releases;
  r.bx = count;
  r.cx = u16(presses ? rec.press_x : rec.release_x);
  r.dx = u16(presses ? rec.press_y : rec.release_y);
  count = 0;
}

void set_text_cursor(MouseDriver& d, ResidentFrame& r) {
  bool shown = d.cursor_flag == 0;
  if (shown) erase_cursor(d);
  if (r.bx == 0) {
    d.hardware_cursor = false;
    d.screen_mask = r.cx;
    d.cursor_mask = r.dx;
  } else {
    // Any non-zero BX selects the hardware cursor; its shape goes to the video BIOS.
    // CX and DX are the first and last scan lines.
    d.hardware_cursor = true;
    ResidentFrame v = {};
    v.ax = static_cast<uint16_t>(kSetCursorShapeFunction << 8);
    v.cx = static_cast<uint16_t>((low_byte(r.cx) << 8) | low_byte(r.dx));
    resident_int(kVideoInterrupt, v);
  }
  if (shown) draw_cursor(d);
}

bool feed_is_serial(const MouseDriver& d) { return d.found != DriverFound::Ps2; }

// 1Fh: the mode-set hook and the device off (the serial IRQ's vector and the timer hook back to
// their earlier owners), the cursor erased and hidden, no button held; INT 33h keeps answering.
// Refused when already disabled or when a vector the driver would give back has been hooked by
// someone else since (giving it back would cut that one off).
bool disable_driver(MouseDriver& d) {
  if (d.disabled || !same_ptr(resident_vector(kVideoInterrupt), d.int10_entry)) return false;
  if (feed_is_serial(d) && !serial_hooks_intact()) return false;
  erase_cursor(d);
  d.cursor_flag = -1;
  d.buttons = 0;
  d.packet_length = 0;
  if (feed_is_serial(d))
    serial_remove();
  else
    ps2_enable(false);
  resident_set_vector(kVideoInterrupt, d.saved_int10);
  d.disabled = true;
  return true;
}

// 20h and 00h: hooked and fed again. The screen is learnt anew (a mode may have been set
// meanwhile); the cursor stays hidden until a show.
void enable_driver(MouseDriver& d) {
  if (!d.disabled) return;
  d.saved_int10 = resident_vector(kVideoInterrupt);
  resident_set_vector(kVideoInterrupt, d.int10_entry);
  if (feed_is_serial(d))
    serial_install();
  else
    ps2_enable(true);
  d.disabled = false;
  learn_screen(d);
}

void int33(ResidentFrame& r) {
  MouseDriver& d = mouse_driver_data();
  switch (r.ax) {
    case fn::kReset:  // reset driver and read status; a disabled driver is enabled again
      enable_driver(d);
      reset_state(d, Reset::Hardware);
      r.ax = kInstalledStatus;
      r.bx = d.button_count;
      r.cx = d.mode;
      r.dx = version(d);
      break;
    case fn::kShow:  // show cursor: the region always goes; one level back, drawn when it reaches 0
      d.region_armed = false;
      if (d.cursor_flag < 0 && ++d.cursor_flag == 0) draw_cursor(d);
      break;
    case fn::kHide:  // hide cursor: erased when it was shown; every hide needs its show
      hide_cursor(d);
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
      position_changed(d);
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
      position_changed(d);
      break;
    case fn::kVerticalRange:  // vertical range
      set_range(s16(r.cx), s16(r.dx), d.min_y, d.max_y);
      clamp_position(d);
      position_changed(d);
      break;
    case fn::kGraphicsCursor: {  // define graphics cursor: BX, CX hot spot; ES:DX the masks
      bool shown = d.cursor_flag == 0;
      if (shown) erase_cursor(d);
      graphics_define(d.image, s16(r.bx), s16(r.cx), FarPtr{r.dx, r.es});
      if (shown) draw_cursor(d);
      break;
    }
    case fn::kTextCursor:  // define text cursor: BX=0 software masks, else hardware scan lines
      set_text_cursor(d, r);
      break;
    case fn::kMotionCounters:  // read motion counters, then clear them
      r.cx = static_cast<uint16_t>(d.motion_x);
      r.dx = static_cast<uint16_t>(d.motion_y);
      d.motion_x = d.motion_y = 0;
      break;
    case fn::kSetHandler:  // define user event handler: CX call mask, ES:DX far address
      d.call_mask = r.cx;
      d.handler = FarPtr{r.dx, r.es};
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
      check_region(d);
      break;
    }
    case fn::kSpeedThreshold:  // double-speed threshold: stored only, so motion stays linear
                               // and runs are repeatable
      d.speed_threshold = r.dx == 0 ? kDefaultThreshold : r.dx;
      break;
    case fn::kSwapHandler: {  // exchange user event handlers: the previous mask and address back
      uint16_t mask = d.call_mask;
      FarPtr old = d.handler;
      d.call_mask = r.cx;
      d.handler = FarPtr{r.dx, r.es};
      r.cx = mask;
      r.es = old.seg;
      r.dx = old.off;
      break;
    }
    case fn::kSoftwareReset:  // software reset: as 00h without the hardware, answering AX and BX
      reset_state(d, Reset::Software);
      r.ax = kInstalledStatus;
      r.bx = d.button_count;
      break;
    case fn::kStateSize:  // state buffer size
      r.bx = kStateBytes;
      break;
    case fn::kSaveState:  // save state to ES:DX (BX, the buffer's size, is ignored as classic)
      copy_out(saved_state(d), FarPtr{r.dx, r.es});
      break;
    case fn::kRestoreState:  // restore state from ES:DX
      restore_state(d, copy_in(FarPtr{r.dx, r.es}));
      break;
    case fn::kSetAlternateHandler:  // alternate handler: CX mask with shift bits, ES:DX handler
      r.ax = set_alternate(d, r.cx, FarPtr{r.dx, r.es}) ? fn::kSetAlternateHandler : kFailed;
      break;
    case fn::kGetAlternateHandler: {  // alternate handler for CX's shift bits: BX:DX, CX its mask or 0
      uint16_t shift = r.cx & kAlternateShift;
      r.cx = 0;
      for (const MouseAlternateHandler& a : d.alternate) {
        if (shift == 0 || a.mask == 0 || (a.mask & kAlternateShift) != shift) continue;
        r.cx = a.mask;
        r.bx = a.handler.seg;
        r.dx = a.handler.off;
        break;
      }
      break;
    }
    case fn::kSetSensitivity:  // sensitivity: BX horizontal, CX vertical, DX double speed, 0..100
      d.sensitivity_x = valid_percent(r.bx);
      d.sensitivity_y = valid_percent(r.cx);
      d.sensitivity_threshold = valid_percent(r.dx);
      break;
    case fn::kGetSensitivity:  // sensitivity
      r.bx = d.sensitivity_x;
      r.cx = d.sensitivity_y;
      r.dx = d.sensitivity_threshold;
      break;
    case fn::kInterruptRate:  // interrupt rate: a bus card's; accepted, nothing to set
      break;
    case fn::kSetPage:  // display page for the cursor: BL
      if (d.cursor_flag == 0) erase_cursor(d);
      d.page = low_byte(r.bx) & 7;
      if (d.cursor_flag == 0) draw_cursor(d);
      break;
    case fn::kGetPage:  // display page
      r.bx = d.page;
      break;
    case fn::kDisable:  // disable driver: AX=001Fh, ES:BX = INT 33h before the driver; FFFFh refused
      if (disable_driver(d)) {
        r.es = d.saved_int33.seg;
        r.bx = d.saved_int33.off;
      } else {
        r.ax = kFailed;
      }
      break;
    case fn::kEnable:  // enable driver
      enable_driver(d);
      break;
    case fn::kSetLanguage:  // language: this driver speaks English only
      break;
    case fn::kGetLanguage:  // language: 0 English
      r.bx = 0;
      break;
    case fn::kVersion:  // version (BCD), mouse type, IRQ (0 for PS/2)
      r.bx = version(d);
      r.cx = d.found == DriverFound::Ps2 ? static_cast<uint16_t>(kTypePs2 << 8)
                                          : static_cast<uint16_t>((kTypeSerial << 8) | d.serial_irq);
      break;
    case fn::kMaximumCoordinates:  // BX 0 enabled, FFFFh disabled; CX, DX the mode's maxima
                                   // (the screen, as from version 7.05, not the 07h/08h range)
      r.bx = d.disabled ? kDisabledStatus : 0;
      r.cx = u16(d.screen_width - 1);
      r.dx = u16(d.screen_height - 1);
      break;
    case fn::kCurrentRanges:  // the 07h/08h ranges: AX min x, BX min y, CX max x, DX max y
      r.ax = u16(d.min_x);
      r.bx = u16(d.min_y);
      r.cx = u16(d.max_x);
      r.dx = u16(d.max_y);
      break;
    case fn::kIdentify:  // vendor identification: ES:DX = the identification text
      if (has_identification(d)) {
        r.es = d.identification.seg;
        r.dx = d.identification.off;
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
void int10_hook(ResidentFrame& r) {
  MouseDriver& d = mouse_driver_data();
  if (high_byte(r.ax) != kSetModeFunction) {
    resident_chain(d.saved_int10, r);
    return;
  }
  erase_cursor(d);
  resident_chain(d.saved_int10, r);
  d.drawn = false;
  d.hardware_shown = false;
  d.image.drawn_mode = 0;
  d.cursor_flag = -1;
  d.page = 0;
  learn_screen(d);
}

}  // namespace

// 64-bit division is not to be had in real mode (no libgcc): t = mickeys * 8 + rem is split as
// 8 * q * ratio + s with q = mickeys / ratio, and the truncation toward zero is put right where
// the two parts have opposite signs.
MickeyStep mouse_mickey_step(int mickeys, int ratio, int rem) {
  MickeyStep step;
  if (ratio <= 0) {
    step.rem = rem;
    return step;
  }
  int q = mickeys / ratio;
  int s = (mickeys - q * ratio) * 8 + rem;  // |s| < 9 * ratio
  int pixels = 8 * q + s / ratio;
  int left = s % ratio;
  if (pixels > 0 && left < 0) {
    --pixels;
    left += ratio;
  } else if (pixels < 0 && left > 0) {
    ++pixels;
    left -= ratio;
  }
  step.pixels = pixels;
  step.rem = left;
  return step;
}

DriverFound mouse_driver_load(const DriverOptions& options) {
  if (options.serial_irq < 2 || options.serial_irq > 7) return DriverFound::None;
  MouseDriver& d = mouse_driver_data();
  d = MouseDriver{};
  d.variant = options.variant;
  d.serial_port = options.serial_port;
  d.serial_irq = options.serial_irq;
  DriverFound found = DriverFound::None;
  if (options.mouse == DriverMouse::Ps2) {
    found = DriverFound::Ps2;
  } else if (options.mouse == DriverMouse::Auto && ps2_install(true)) {
    found = DriverFound::Ps2;
  } else {
    // The PC Mouse is named on the driver's command line; the other is found by its answer.
    SerialSetup setup;
    setup.port = options.serial_port;
    setup.pc_mouse = options.mouse == DriverMouse::PcMouse;
    SerialFound serial = mouse_driver_find_serial(setup);
    if (serial == SerialFound::Microsoft) found = DriverFound::Microsoft;
    if (serial == SerialFound::PcMouse) found = DriverFound::PcMouse;
  }
  if (found == DriverFound::None) {
    d = MouseDriver{};
    return found;  // no mouse: the driver does not stay resident
  }
  d.found = found;
  d.mode = found == DriverFound::Ps2 ? kModePs2 : found == DriverFound::PcMouse ? kModePcMouse : kModeMicrosoft;
  d.button_count = found == DriverFound::PcMouse ? 3 : 2;
  d.installed = true;
  if (has_identification(d)) d.identification = resident_data(kDriverSignature, sizeof kDriverSignature);
  d.int33_entry = resident_interrupt_entry(int33);
  d.own_segment = d.int33_entry.seg;
  d.saved_int33 = resident_vector(kMouseInterrupt);
  resident_set_vector(kMouseInterrupt, d.int33_entry);
  d.saved_int10 = resident_vector(kVideoInterrupt);
  d.int10_entry = resident_interrupt_entry(int10_hook);
  resident_set_vector(kVideoInterrupt, d.int10_entry);
  reset_state(d, Reset::Hardware);
  if (options.mouse == DriverMouse::Ps2)
    ps2_install(false);
  else if (found != DriverFound::Ps2) {
    serial_entries();
    serial_install();
  }
  return found;
}

bool mouse_driver_unload() {
  MouseDriver& d = mouse_driver_data();
  if (!d.installed || !same_ptr(resident_vector(kMouseInterrupt), d.int33_entry)) return false;
  bool serial = feed_is_serial(d);
  if (!d.disabled) {  // a disabled driver has given back the mode-set hook and the serial vectors
    if (!same_ptr(resident_vector(kVideoInterrupt), d.int10_entry)) return false;
    if (serial && !serial_hooks_intact()) return false;
    erase_cursor(d);
    if (serial) serial_remove();
    resident_set_vector(kVideoInterrupt, d.saved_int10);
  }
  if (!serial) ps2_remove();
  resident_set_vector(kMouseInterrupt, d.saved_int33);
  d.installed = false;
  return true;
}

// The motion pipeline of one device report.
void mouse_driver_report(int dx, int dy, uint8_t buttons) {
  MouseDriver& d = mouse_driver_data();
  if (!d.installed || d.disabled) return;
  ++d.packets;
  dx = clamp_int(dx, -32768, 32767);
  dy = clamp_int(dy, -32768, 32767);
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

  if ((events & d.call_mask) != 0 || any_alternate(d)) call_handlers(d, events);
  position_changed(d);
}
