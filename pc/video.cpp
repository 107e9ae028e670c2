#include "video.h"

#include <cstdio>
#include <cstring>

#include "bda.h"
#include "host.h"
#include "machine.h"

namespace {

constexpr uint8_t kModeColorText = 0x03;  // 80 x 25, 16 colours, B800h
constexpr uint8_t kModeMonoText = 0x07;   // 80 x 25 monochrome, B000h
constexpr uint8_t kModeNoClear = 0x80;    // AL bit 7 of a mode set: keep text memory

constexpr uint16_t kTextMemoryBytes = 0x8000;  // 32 KB window: 8 pages of 4 KB
constexpr uint16_t kPageBytes = 0x1000;
constexpr int kPages = 8;
constexpr uint16_t kBlankCell = 0x0720;        // space on light grey
constexpr uint16_t kDefaultCursorShape = 0x0607;  // a VGA BIOS's for every text mode (an MDA's is 0B0Ch)
constexpr uint8_t kCharHeightLines = 16;       // the VGA's 8 x 16 text font
constexpr uint8_t kVgaMemory256k = 0x60;       // 40:87 bits 6-5: 256 KB of video memory
constexpr uint8_t kCursorEmulationOff = 0x01;  // 40:87 bit 0: cursor shapes go to the CRTC as given

// CRTC registers the BIOS programs in text mode.
constexpr uint8_t kCrtcCursorStart = 0x0A;  // bit 5: cursor off
constexpr uint8_t kCrtcCursorEnd = 0x0B;
constexpr uint8_t kCrtcStartHigh = 0x0C;
constexpr uint8_t kCrtcStartLow = 0x0D;
constexpr uint8_t kCrtcCursorHigh = 0x0E;
constexpr uint8_t kCrtcCursorLow = 0x0F;
constexpr uint8_t kCrtcRegisterCount = 0x19;

constexpr uint8_t kShapeCursorOff = 0x20;  // CH bit 5: the CRTC's cursor-off bit
constexpr uint8_t kShapeLineMask = 0x1F;

constexpr uint16_t kAttrPort = 0x3C0;  // attribute controller: index and data through one port

// A scan line is 100 character clocks, of which 80 show text; the other 20 (about 6.4 us at the
// end of every line) are horizontal blanking.
constexpr int64_t kLineChars = 100;
constexpr int64_t kDisplayChars = 80;
// Time from the top of the frame (line 0) to the start of the sync pulse, rounded up so the
// pulse starts inside line 412.
constexpr Micros kSyncFromTopMicros = (kVsyncStartLine * kFrameMicros + kFrameLines - 1) / kFrameLines;

bool mono(const Pc& pc) { return pc.video.mono; }
uint16_t crtc_base(const Pc& pc) { return mono(pc) ? 0x3B4 : 0x3D4; }

// --- BIOS data area ------------------------------------------------------------------------------


uint8_t active_page(const Pc& pc) { return bda8(pc, bda::kActivePage); }

struct CellPos {
  int col = 0, row = 0;
};

CellPos cursor_pos(const Pc& pc, uint8_t page) {
  uint16_t w = bda16(pc, static_cast<uint16_t>(bda::kCursorPositions + 2 * page));
  return CellPos{w & 0xFF, w >> 8};
}

void program_cursor_location(Pc& pc) {
  CellPos p = cursor_pos(pc, active_page(pc));
  uint16_t cell = static_cast<uint16_t>(bda16(pc, bda::kVideoPageStart) / 2 + p.row * kTextColumns + p.col);
  pc.video.crtc[kCrtcCursorHigh] = static_cast<uint8_t>(cell >> 8);
  pc.video.crtc[kCrtcCursorLow] = static_cast<uint8_t>(cell);
}

// The position is stored as given: a BIOS does no range check (row 25 hides the cursor).
void set_cursor_pos(Pc& pc, uint8_t page, int col, int row) {
  set_bda16(pc, static_cast<uint16_t>(bda::kCursorPositions + 2 * page),
            static_cast<uint16_t>(((row & 0xFF) << 8) | (col & 0xFF)));
  if (page == active_page(pc)) program_cursor_location(pc);
}

// The BIOS data area keeps the shape as given; the CRTC gets it through cursor emulation unless
// 40:87 bit 0 turns that off.
void set_cursor_shape(Pc& pc, uint16_t shape) {
  set_bda16(pc, bda::kCursorShape, shape);
  if (!(bda8(pc, bda::kVideoControl) & kCursorEmulationOff)) shape = vga_cursor_lines(shape, bda16(pc, bda::kCharHeight));
  pc.video.crtc[kCrtcCursorStart] = static_cast<uint8_t>(shape >> 8);
  pc.video.crtc[kCrtcCursorEnd] = static_cast<uint8_t>(shape);
}

// --- text memory ---------------------------------------------------------------------------------

// Offset of a cell of a page from the video segment; false when it lies outside the adapter's
// 32 KB (an off-screen cursor on the last page).
bool cell_offset(uint8_t page, int col, int row, uint16_t& off) {
  long o = static_cast<long>(page) * kPageBytes + (static_cast<long>(row) * kTextColumns + col) * 2;
  if (o < 0 || o + 1 >= kTextMemoryBytes) return false;
  off = static_cast<uint16_t>(o);
  return true;
}

uint8_t read_attr(const Pc& pc, uint8_t page, int col, int row) {
  uint16_t off = 0;
  return cell_offset(page, col, row, off) ? mem_read8(pc, video_segment(pc), static_cast<uint16_t>(off + 1)) : 0x07;
}

void clear_text_memory(Pc& pc) {
  for (uint16_t off = 0; off < kTextMemoryBytes; off += 2) mem_write16(pc, video_segment(pc), off, kBlankCell);
}

// Moves rows 1-24 of a page up one row and fills row 24 with spaces in attr.
void scroll_up(Pc& pc, uint8_t page, uint8_t attr) {
  constexpr int kRowBytes = kTextColumns * 2;
  uint8_t* base = mem_ptr(pc, video_segment(pc), static_cast<uint16_t>(page * kPageBytes));
  std::memmove(base, base + kRowBytes, static_cast<size_t>((kTextRows - 1) * kRowBytes));
  uint8_t* last = base + (kTextRows - 1) * kRowBytes;
  for (int col = 0; col < kTextColumns; ++col) {
    last[col * 2] = ' ';
    last[col * 2 + 1] = attr;
  }
}

// --- INT 10h -------------------------------------------------------------------------------------

void set_mode(Pc& pc, uint8_t mode, bool clear) {
  if (clear) clear_text_memory(pc);
  set_bda8(pc, bda::kVideoMode, mode);
  set_bda16(pc, bda::kVideoColumns, kTextColumns);
  set_bda16(pc, bda::kVideoPageSize, kPageBytes);
  set_bda16(pc, bda::kVideoPageStart, 0);
  for (uint8_t page = 0; page < kPages; ++page)
    set_bda16(pc, static_cast<uint16_t>(bda::kCursorPositions + 2 * page), 0);
  set_bda8(pc, bda::kActivePage, 0);
  set_bda16(pc, bda::kCrtcBase, crtc_base(pc));
  set_bda8(pc, bda::kVideoRowsMinusOne, kTextRows - 1);
  set_bda16(pc, bda::kCharHeight, kCharHeightLines);
  uint8_t control = static_cast<uint8_t>(bda8(pc, bda::kVideoControl) & ~kModeNoClear);
  set_bda8(pc, bda::kVideoControl, clear ? control : static_cast<uint8_t>(control | kModeNoClear));
  pc.video.crtc[kCrtcStartHigh] = 0;
  pc.video.crtc[kCrtcStartLow] = 0;
  set_cursor_shape(pc, kDefaultCursorShape);
  program_cursor_location(pc);
}

// The mode a text-mode request ends in on this adapter, or -1 when the adapter cannot show it.
int text_mode_for(const Pc& pc, uint8_t requested) {
  if (mono(pc)) return requested <= 3 || requested == kModeMonoText ? kModeMonoText : -1;
  return requested == kModeColorText ? kModeColorText : -1;
}

void teletype(Pc& pc, uint8_t page, uint8_t ch) {
  CellPos was = cursor_pos(pc, page);
  CellPos p = was;
  switch (ch) {
    case 0x07:  // BEL: the speaker; nothing is written
      if (pc.host) pc.host->beep(pc);
      return;
    case 0x08:  // BS: back one column, never past column 0, not destructive
      if (p.col > 0) --p.col;
      break;
    case 0x0D:  // CR
      p.col = 0;
      break;
    case 0x0A:  // LF: next row, same column
      ++p.row;
      break;
    default: {  // a glyph, written over the character and keeping the cell's attribute
      uint16_t off = 0;
      if (cell_offset(page, p.col, p.row, off)) mem_write8(pc, video_segment(pc), off, ch);
      if (++p.col >= kTextColumns) {
        p.col = 0;
        ++p.row;
      }
      break;
    }
  }
  if (p.row >= kTextRows) {
    // The new bottom line takes the attribute of the cell the cursor was on (IBM BIOS; SeaBIOS
    // uses 07h instead).
    int col = was.col < kTextColumns ? was.col : kTextColumns - 1;
    scroll_up(pc, page, read_attr(pc, page, col, kTextRows - 1));
    p.row = kTextRows - 1;
  }
  set_cursor_pos(pc, page, p.col, p.row);
}

// AH=09h: CX copies of AL in attribute BL from the page's cursor on, running on into the next
// rows; the cursor stays; every code is a glyph.
void write_char_attr(Pc& pc, const Regs& r) {
  if (r.bh() >= kPages) return;
  CellPos p = cursor_pos(pc, r.bh());
  uint16_t off = 0;
  if (!cell_offset(r.bh(), p.col, p.row, off)) return;
  for (uint32_t i = 0; i < r.cx && off + 1u < kTextMemoryBytes; ++i, off = static_cast<uint16_t>(off + 2)) {
    mem_write8(pc, video_segment(pc), off, r.al());
    mem_write8(pc, video_segment(pc), static_cast<uint16_t>(off + 1), r.bl());
  }
}

void int10(Pc& pc, Regs& r) {
  pc.video.touched = true;
  switch (r.ah()) {
    case 0x00: {  // set video mode
      const uint8_t requested = static_cast<uint8_t>(r.al() & ~kModeNoClear);
      int mode = text_mode_for(pc, requested);
      if (mode < 0) {
        char what[64];
        std::snprintf(what, sizeof what, "INT 10h AH=00h: video mode %02Xh is not supported", requested);
        machine_fault(pc, what);
        break;
      }
      set_mode(pc, static_cast<uint8_t>(mode), (r.al() & kModeNoClear) == 0);
      break;
    }
    case 0x01:  // set cursor shape: CX stored as given
      set_cursor_shape(pc, r.cx);
      break;
    case 0x02:  // set cursor position of page BH
      if (r.bh() < kPages) set_cursor_pos(pc, r.bh(), r.dl(), r.dh());
      break;
    case 0x03: {  // get cursor shape and position of page BH
      CellPos p = r.bh() < kPages ? cursor_pos(pc, r.bh()) : CellPos{};
      r.cx = bda16(pc, bda::kCursorShape);
      r.set_dl(static_cast<uint8_t>(p.col));
      r.set_dh(static_cast<uint8_t>(p.row));
      break;
    }
    case 0x09:  // write character and attribute CX times
      write_char_attr(pc, r);
      break;
    case 0x0E:  // teletype output on the active page
      teletype(pc, active_page(pc), r.al());
      break;
    case 0x0F:  // get video mode: AL mode (bit 7 = the last set kept memory), AH columns, BH page
      r.set_al(static_cast<uint8_t>(bda8(pc, bda::kVideoMode) | (bda8(pc, bda::kVideoControl) & kModeNoClear)));
      r.set_ah(static_cast<uint8_t>(bda16(pc, bda::kVideoColumns)));
      r.set_bh(active_page(pc));
      break;
    default: {  // not provided by this BIOS: registers unchanged
      char what[48];
      std::snprintf(what, sizeof what, "INT 10h AH=%02Xh is not supported", r.ah());
      machine_fault(pc, what);
      break;
    }
  }
}

void arm_retrace(Pc& pc) { timer_arm(pc, TimerId::Retrace, pc.video.frame_start + kFrameMicros); }

}  // namespace

void video_boot(Pc& pc) {
  pc.video = {};
  pc.video.mono = pc.config.display == DisplayType::Mono;
  set_bda8(pc, bda::kVideoControl, kVgaMemory256k);
  set_mode(pc, mono(pc) ? kModeMonoText : kModeColorText, true);
  machine_set_vector(pc, 0x10, machine_add_routine(pc, kBiosSegment, int10, "INT 10h video BIOS"));
  // Power-on finds the beam at the top of a frame; the first sync pulse is 412 lines away.
  pc.video.frame_start = clock_now(pc) + kSyncFromTopMicros - kFrameMicros;
  arm_retrace(pc);
}

void video_retrace(Pc& pc) {
  pc.video.frame_start += kFrameMicros;
  ++pc.video.frames;
  pc.frame_pending = true;
  arm_retrace(pc);
}

uint8_t video_status(const Pc& pc) {
  Micros phase = (clock_now(pc) - pc.video.frame_start) % kFrameMicros;
  if (phase < 0) phase += kFrameMicros;
  uint8_t status = 0;
  if (phase < kVsyncMicros) status |= kStatusVsync;
  // Where the beam is: line number and the position within the line, in 1/kFrameMicros lines.
  int64_t from_top = (phase + kSyncFromTopMicros) % kFrameMicros;
  int64_t line = from_top * kFrameLines / kFrameMicros;
  int64_t within = from_top * kFrameLines % kFrameMicros;
  if (line >= kActiveLines || within * kLineChars >= kDisplayChars * kFrameMicros) status |= kStatusBlanking;
  return status;
}

bool video_in_retrace(const Pc& pc) { return (video_status(pc) & kStatusVsync) != 0; }

uint8_t video_port_in(Pc& pc, uint16_t port) {
  if (port == video_status_port(pc)) {
    pc.video.touched = true;
    pc.video.attr_data_next = false;  // a status read resets the attribute flip-flop to "index"
    return video_status(pc);
  }
  if (port == crtc_base(pc)) return pc.video.crtc_index;
  if (port == crtc_base(pc) + 1)
    return pc.video.crtc_index < kCrtcRegisterCount ? pc.video.crtc[pc.video.crtc_index] : 0xFF;
  if (port == kAttrPort) return pc.video.attr_index;
  return 0xFF;  // the other adapter's ports: not decoded
}

void video_port_out(Pc& pc, uint16_t port, uint8_t value) {
  if (port == crtc_base(pc)) {
    pc.video.crtc_index = value;
  } else if (port == crtc_base(pc) + 1) {
    if (pc.video.crtc_index < kCrtcRegisterCount) pc.video.crtc[pc.video.crtc_index] = value;
  } else if (port == kAttrPort) {
    // Index and data alternate on 3C0h; the palette itself is not modelled.
    if (!pc.video.attr_data_next) pc.video.attr_index = value;
    pc.video.attr_data_next = !pc.video.attr_data_next;
  }
}

// The classic VGA BIOS rule (IBM's, as DOSBox keeps it; SeaBIOS scales 0607h to 0E0Fh instead):
// a shape of 8-line CGA values is redrawn in the real cell. With the last line L (15 in an 8 x 16
// cell): a shape ending in lines 0-3 stays; one of more than three lines becomes a block from
// its start to L, or the lower half when it starts below line 2; a short one (an underline)
// keeps its height and ends on L - 1 (on L in cells of 13 lines or fewer), so 0607h shows on 13-14, as the mode tables
// program it. The off bits, other high bits and a start below the end pass unchanged (the VGA
// then shows no cursor).
uint16_t vga_cursor_lines(uint16_t shape, int char_height) {
  int start = shape >> 8, end = shape & 0xFF;
  int last = char_height - 1;
  if (char_height <= 8 || (start & 0xE0) || (end & 0xE0) || end < start || end <= 3) return shape;
  if (start + 2 < end) {
    if (start > 2) start = (last + 1) / 2;
    end = last;
  } else {
    int bottom = last > 12 ? last - 1 : last;  // cells of 14 and 16 lines keep the bottom line free
    start = bottom - (end - start);
    end = bottom;
  }
  return static_cast<uint16_t>(start << 8 | end);
}

uint16_t video_segment(const Pc& pc) { return pc.video.mono ? 0xB000 : 0xB800; }
uint16_t video_status_port(const Pc& pc) { return pc.video.mono ? 0x3BA : 0x3DA; }
const uint8_t* video_text(const Pc& pc) { return &pc.mem[linear(video_segment(pc), 0)]; }

// What the CRTC shows: its cursor location (counted from the display start) and shape registers.
// The BIOS programs them at every cursor call; the mouse driver's hardware cursor and a program
// may program them directly, and a write to the BIOS data area alone moves nothing.
TextCursor video_cursor(const Pc& pc) {
  const uint8_t* crtc = pc.video.crtc;
  int display_start = crtc[kCrtcStartHigh] << 8 | crtc[kCrtcStartLow];
  int cell = (crtc[kCrtcCursorHigh] << 8 | crtc[kCrtcCursorLow]) - display_start;
  TextCursor c;
  c.col = static_cast<uint8_t>(cell >= 0 ? cell % kTextColumns : 0);
  c.row = static_cast<uint8_t>(cell >= 0 ? cell / kTextColumns : 0);
  c.start = crtc[kCrtcCursorStart] & kShapeLineMask;
  c.end = crtc[kCrtcCursorEnd] & kShapeLineMask;
  // The VGA shows no cursor when its off bit is set, the start line lies below the end line or the
  // location is off the screen.
  c.visible = !(crtc[kCrtcCursorStart] & kShapeCursorOff) && c.start <= c.end && cell >= 0 &&
              cell < kTextColumns * kTextRows;
  return c;
}

void video_state(const Pc& pc, std::string& out) {
  TextCursor c = video_cursor(pc);
  char text[256];
  std::snprintf(text, sizeof text,
                "video.adapter=%s\nvideo.mode=%02X\nvideo.cursor=%d,%d\nvideo.cursor_shape=%04X\n"
                "video.cursor_visible=%d\nvideo.frames=%llu\nvideo.touched=%d\n",
                pc.video.mono ? "mono" : "colour", bda8(pc, bda::kVideoMode), c.col, c.row,
                bda16(pc, bda::kCursorShape), c.visible ? 1 : 0, static_cast<unsigned long long>(pc.video.frames),
                pc.video.touched ? 1 : 0);
  out += text;
}
