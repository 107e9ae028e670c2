#include "video.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "bda.h"
#include "host.h"
#include "machine.h"

namespace {

constexpr uint8_t kModeColorText = 0x03;  // 80 x 25, 16 colours, B800h
constexpr uint8_t kModeMonoText = 0x07;   // 80 x 25 monochrome, B000h
constexpr uint8_t kModePlanar = 0x12;     // 640 x 480, 16 colours: four planes at A000h
constexpr uint8_t kModeLinear = 0x13;     // 320 x 200, 256 colours: a byte a pixel at A000h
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

// What a mode set leaves in the BIOS data area and in the adapter's memory routing, as a VGA
// BIOS's mode tables have it.
struct ModeTable {
  uint8_t mode;
  uint8_t columns;       // 40:4A
  uint8_t rows;          // 40:84 holds rows - 1
  uint16_t page_bytes;   // 40:4C
  uint8_t char_height;   // 40:85
  uint8_t seq_memory;    // sequencer memory mode: 02h odd/even text, 06h planar, 0Eh chain 4
  uint8_t gc_mode;       // graphics controller mode: 10h odd/even, 40h 256-colour shift
  uint8_t gc_misc;       // memory map: 0Eh B800h text, 0Ah B000h text, 05h A000h graphics
};
constexpr ModeTable kModeTables[] = {
    {kModeColorText, 80, 25, kPageBytes, kCharHeightLines, 0x02, 0x10, 0x0E},
    {kModeMonoText, 80, 25, kPageBytes, kCharHeightLines, 0x02, 0x10, 0x0A},
    {kModePlanar, 80, 30, 0xA000, 16, 0x06, 0x00, 0x05},
    {kModeLinear, 40, 25, 0xFA00, 8, 0x0E, 0x40, 0x05},
};

const ModeTable& mode_table(uint8_t mode) {
  for (const ModeTable& m : kModeTables)
    if (m.mode == mode) return m;
  return kModeTables[0];
}

bool graphics_mode(uint8_t mode) { return mode == kModePlanar || mode == kModeLinear; }

// The registers that route CPU accesses, at the values the mode set programs: all planes
// written, no set/reset, no rotation, replace, write mode 0, read mode 0 of plane 0, every bit
// from the CPU.
void program_memory_routing(Pc& pc, const ModeTable& m) {
  Video& v = pc.video;
  std::memset(v.seq, 0, sizeof v.seq);
  std::memset(v.gc, 0, sizeof v.gc);
  v.seq[vga::kSeqMapMask] = 0x0F;
  v.seq[vga::kSeqMemoryMode] = m.seq_memory;
  v.gc[vga::kGcMode] = m.gc_mode;
  v.gc[vga::kGcMisc] = m.gc_misc;
  v.gc[vga::kGcColorDontCare] = 0x0F;
  v.gc[vga::kGcBitMask] = 0xFF;
}

void set_mode(Pc& pc, uint8_t mode, bool clear) {
  const ModeTable& m = mode_table(mode);
  if (clear && graphics_mode(mode)) {
    // The planes hold text memory too on a VGA: a cleared graphics screen leaves no text.
    std::fill(pc.video.planes.begin(), pc.video.planes.end(), 0);
    std::memset(mem_ptr(pc, video_segment(pc), 0), 0, kTextMemoryBytes);
  } else if (clear) {
    clear_text_memory(pc);
  }
  program_memory_routing(pc, m);
  set_bda8(pc, bda::kVideoMode, mode);
  set_bda16(pc, bda::kVideoColumns, m.columns);
  set_bda16(pc, bda::kVideoPageSize, m.page_bytes);
  set_bda16(pc, bda::kVideoPageStart, 0);
  for (uint8_t page = 0; page < kPages; ++page)
    set_bda16(pc, static_cast<uint16_t>(bda::kCursorPositions + 2 * page), 0);
  set_bda8(pc, bda::kActivePage, 0);
  set_bda16(pc, bda::kCrtcBase, crtc_base(pc));
  set_bda8(pc, bda::kVideoRowsMinusOne, static_cast<uint8_t>(m.rows - 1));
  set_bda16(pc, bda::kCharHeight, m.char_height);
  uint8_t control = static_cast<uint8_t>(bda8(pc, bda::kVideoControl) & ~kModeNoClear);
  set_bda8(pc, bda::kVideoControl, clear ? control : static_cast<uint8_t>(control | kModeNoClear));
  pc.video.crtc[kCrtcStartHigh] = 0;
  pc.video.crtc[kCrtcStartLow] = 0;
  set_cursor_shape(pc, kDefaultCursorShape);
  program_cursor_location(pc);
}

// The mode a mode-set request ends in on this adapter, or -1 when the adapter cannot show it.
// The monochrome adapter has no graphics mode.
int mode_for(const Pc& pc, uint8_t requested) {
  if (mono(pc)) return requested <= 3 || requested == kModeMonoText ? kModeMonoText : -1;
  return requested == kModeColorText || graphics_mode(requested) ? requested : -1;
}

// --- the graphics window -------------------------------------------------------------------------

uint8_t* plane(Video& v, int p) { return v.planes.data() + static_cast<size_t>(p) * kVgaPlaneBytes; }
const uint8_t* plane(const Video& v, int p) { return v.planes.data() + static_cast<size_t>(p) * kVgaPlaneBytes; }

// The memory map puts the adapter at A000h (maps 0 and 1); the text maps leave the window to RAM.
bool window_decoded(const Video& v) { return ((v.gc[vga::kGcMisc] >> 2) & 3) <= 1; }
bool chain4(const Video& v) { return (v.seq[vga::kSeqMemoryMode] & vga::kSeqChain4) != 0; }

uint8_t rotate_right(uint8_t value, int count) {
  count &= 7;
  return count == 0 ? value : static_cast<uint8_t>((value >> count) | (value << (8 - count)));
}

uint8_t logic(uint8_t function, uint8_t data, uint8_t latch) {
  switch (function) {
    case vga::kFunctionAnd: return data & latch;
    case vga::kFunctionOr: return data | latch;
    case vga::kFunctionXor: return data ^ latch;
    default: return data;
  }
}

// Read mode 1: a bit is set where every plane the don't-care register names has the bit of the
// colour compare register.
uint8_t compare_read(const Video& v) {
  uint8_t result = 0xFF;
  for (int p = 0; p < kVgaPlanes; ++p) {
    uint8_t bit = static_cast<uint8_t>(1u << p);
    if (!(v.gc[vga::kGcColorDontCare] & bit)) continue;
    uint8_t want = (v.gc[vga::kGcColorCompare] & bit) ? 0xFF : 0x00;
    result = static_cast<uint8_t>(result & ~(v.latch[p] ^ want));
  }
  return result;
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
      int mode = mode_for(pc, requested);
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
  pc.video.planes.assign(static_cast<size_t>(kVgaPlanes) * kVgaPlaneBytes, 0);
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
  // The VGA's sequencer and graphics controller registers read back as written.
  if (port == vga::kSeqIndexPort) return pc.video.seq_index;
  if (port == vga::kSeqDataPort) return pc.video.seq_index < vga::kSeqRegisters ? pc.video.seq[pc.video.seq_index] : 0xFF;
  if (port == vga::kGcIndexPort) return pc.video.gc_index;
  if (port == vga::kGcDataPort) return pc.video.gc_index < vga::kGcRegisters ? pc.video.gc[pc.video.gc_index] : 0xFF;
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
  } else if (port == vga::kSeqIndexPort) {
    pc.video.seq_index = value;
  } else if (port == vga::kSeqDataPort) {
    if (pc.video.seq_index < vga::kSeqRegisters) pc.video.seq[pc.video.seq_index] = value;
  } else if (port == vga::kGcIndexPort) {
    pc.video.gc_index = value;
  } else if (port == vga::kGcDataPort) {
    if (pc.video.gc_index < vga::kGcRegisters) pc.video.gc[pc.video.gc_index] = value;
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

// Chain 4 (13h): the low two address bits pick the plane, the rest the byte in it, and the map
// mask still gates the write. Planar (12h): every read loads the four latches and answers one
// plane (read mode 0) or the colour compare (read mode 1); every write goes to the planes of the
// map mask through the write mode, the logical function and the bit mask, as a VGA does.
uint8_t video_window_read(const Pc& pc, uint32_t offset) {
  const Video& v = pc.video;
  offset &= kVgaWindowBytes - 1;
  if (!window_decoded(v)) return pc.mem[kVgaWindowBase + offset];
  if (chain4(v)) return plane(v, static_cast<int>(offset & 3))[offset >> 2];
  for (int p = 0; p < kVgaPlanes; ++p) v.latch[p] = plane(v, p)[offset];
  if (v.gc[vga::kGcMode] & vga::kReadModeCompare) return compare_read(v);
  return v.latch[v.gc[vga::kGcReadMapSelect] & 3];
}

void video_window_write(Pc& pc, uint32_t offset, uint8_t value) {
  Video& v = pc.video;
  offset &= kVgaWindowBytes - 1;
  if (!window_decoded(v)) {
    pc.mem[kVgaWindowBase + offset] = value;
    return;
  }
  const uint8_t map = v.seq[vga::kSeqMapMask];
  if (chain4(v)) {
    int p = static_cast<int>(offset & 3);
    if (map & (1u << p)) plane(v, p)[offset >> 2] = value;
    return;
  }
  const uint8_t rotated = rotate_right(value, v.gc[vga::kGcDataRotate]);
  const uint8_t function = (v.gc[vga::kGcDataRotate] >> vga::kFunctionShift) & 3;
  const int write_mode = v.gc[vga::kGcMode] & vga::kWriteModeMask;
  // Write mode 3 ANDs the rotated byte into the bit mask and writes the set/reset colour.
  const uint8_t mask = write_mode == 3 ? (v.gc[vga::kGcBitMask] & rotated) : v.gc[vga::kGcBitMask];
  for (int p = 0; p < kVgaPlanes; ++p) {
    const uint8_t bit = static_cast<uint8_t>(1u << p);
    if (!(map & bit)) continue;
    const uint8_t set_reset = (v.gc[vga::kGcSetReset] & bit) ? 0xFF : 0x00;
    uint8_t data = 0;
    switch (write_mode) {
      case 0: data = (v.gc[vga::kGcEnableSetReset] & bit) ? set_reset : rotated; break;
      case 1: plane(v, p)[offset] = v.latch[p]; continue;  // the latches, as they are
      case 2: data = (value & bit) ? 0xFF : 0x00; break;   // CPU bit p: plane p's colour bit
      default: data = set_reset; break;
    }
    data = logic(function, data, v.latch[p]);
    plane(v, p)[offset] = static_cast<uint8_t>((data & mask) | (v.latch[p] & ~mask));
  }
}

uint8_t video_plane_byte(const Pc& pc, int p, uint32_t offset) {
  if (p < 0 || p >= kVgaPlanes || offset >= kVgaPlaneBytes) return 0;
  return plane(pc.video, p)[offset];
}

uint8_t video_pixel(const Pc& pc, int x, int y) {
  uint8_t mode = bda8(pc, bda::kVideoMode);
  if (mode == kModeLinear) {
    if (x < 0 || x >= 320 || y < 0 || y >= 200) return 0;
    uint32_t o = static_cast<uint32_t>(y * 320 + x);
    return plane(pc.video, static_cast<int>(o & 3))[o >> 2];
  }
  if (mode != kModePlanar || x < 0 || x >= 640 || y < 0 || y >= 480) return 0;
  uint32_t o = static_cast<uint32_t>(y * 80 + x / 8);
  uint8_t colour = 0;
  for (int p = 0; p < kVgaPlanes; ++p)
    if (plane(pc.video, p)[o] & (0x80 >> (x & 7))) colour = static_cast<uint8_t>(colour | (1u << p));
  return colour;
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
