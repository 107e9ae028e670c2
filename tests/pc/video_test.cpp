/*
 * Exercises the INT 10h text services and the CRT status ports on colour and monochrome machines,
 * mostly a fresh one for each case. Small helpers issue the BIOS calls and read text cells through
 * the emulated memory, at whatever segment the adapter uses, so the same checks serve both
 * displays. The cursor is held in two places, the BIOS data area and the CRTC registers, and the
 * tests compare the BIOS's answer with what the adapter shows. Timing is checked by sampling the
 * status port while the machine's clock runs.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "bda.h"
#include "pc_fixture.h"
#include "video.h"

namespace {

const PcConfig kMono = pc_config(MouseType::Ps2, DriverKind::Vendor, DisplayType::Mono);

uint8_t bda8(Pc& pc, uint16_t off) { return mem_read8(pc, kBdaSegment, off); }
uint16_t bda16(Pc& pc, uint16_t off) { return mem_read16(pc, kBdaSegment, off); }

// A cell is a word, character in the low byte and attribute in the high byte, at (row * 80 + col)
// * 2 from the start of page 0: column 79 of row 0 is at offset 158. Other pages need their own
// offset added, and a column of 80 or more runs into the next row.
uint16_t cell(Pc& pc, int col, int row) {
  return mem_read16(pc, video_segment(pc), static_cast<uint16_t>((row * kTextColumns + col) * 2));
}
void set_cell(Pc& pc, int col, int row, uint16_t word) {
  mem_write16(pc, video_segment(pc), static_cast<uint16_t>((row * kTextColumns + col) * 2), word);
}

// Sets the position through the BIOS, with the page in BH, the row in DH and the column in DL:
// column 10, row 5 goes in as 050Ah. Nothing is clipped here, so tests can pass positions off the
// screen.
void goto_cell(TestPc& t, int col, int row, uint8_t page = 0) {
  t.interrupt(0x10, regs_ax(0x0200, static_cast<uint16_t>(page << 8), 0, static_cast<uint16_t>(row << 8 | col)));
}

struct Pos {
  int col, row;
};
// Answers the position the BIOS has stored for the page, which can differ from the cursor shown;
// video_cursor gives that one.
Pos cursor_of(TestPc& t, uint8_t page = 0) {
  Regs r = t.interrupt(0x10, regs_ax(0x0300, static_cast<uint16_t>(page << 8)));
  return Pos{r.dl(), r.dh()};
}

void teletype(TestPc& t, uint8_t ch) { t.interrupt(0x10, regs_ax(static_cast<uint16_t>(0x0E00 | ch))); }

// --- mode set ----------------------------------------------------------------------------------

TEST(VideoMode, SetModeClearsAllPagesAndSetsTheBiosDataArea) {
  for (DisplayType display : {DisplayType::Color, DisplayType::Mono}) {
    TestPc t(pc_config(MouseType::Ps2, DriverKind::Vendor, display));
    Pc& pc = t.pc();
    const bool mono = display == DisplayType::Mono;
    // Spoils the state a mode set must restore: all eight 1000h-byte pages of text, the cursor
    // shape, and the positions on the first and last page. Without this, a mode set that did
    // nothing could pass on freshly booted values.
    std::memset(mem_ptr(pc, video_segment(pc), 0), 0x41, 0x8000);
    t.interrupt(0x10, regs_ax(0x0100, 0, 0x2000));
    goto_cell(t, 10, 5, 0);
    goto_cell(t, 3, 4, 7);

    // Both adapters get the same request for mode 3; the monochrome one turns it into mode 7.
    t.interrupt(0x10, regs_ax(0x0003));

    EXPECT_EQ(video_segment(pc), mono ? 0xB000 : 0xB800);
    // 0720h is a space with attribute 07h. The loop covers the whole 32 KB, hidden pages included.
    for (uint16_t off = 0; off < 0x8000; off += 2) ASSERT_EQ(mem_read16(pc, video_segment(pc), off), 0x0720) << off;
    EXPECT_EQ(bda8(pc, bda::kVideoMode), mono ? 7 : 3);
    EXPECT_EQ(bda16(pc, bda::kVideoColumns), 80);
    EXPECT_EQ(bda16(pc, bda::kVideoPageSize), 0x1000);
    EXPECT_EQ(bda16(pc, bda::kVideoPageStart), 0);
    for (int page = 0; page < 8; ++page) EXPECT_EQ(bda16(pc, static_cast<uint16_t>(bda::kCursorPositions + 2 * page)), 0);
    EXPECT_EQ(bda16(pc, bda::kCursorShape), 0x0607);
    EXPECT_EQ(bda8(pc, bda::kActivePage), 0);
    EXPECT_EQ(bda16(pc, bda::kCrtcBase), mono ? 0x3B4 : 0x3D4);
    EXPECT_EQ(bda8(pc, bda::kVideoRowsMinusOne), 24);
    EXPECT_EQ(bda16(pc, bda::kCharHeight), 16);
    EXPECT_EQ(bda8(pc, bda::kVideoControl) & 0x80, 0);
    EXPECT_TRUE(t.faults().empty());
  }
}

TEST(VideoMode, Bit7KeepsTextMemoryAndShowsInGetMode) {
  TestPc t;
  Pc& pc = t.pc();
  set_cell(pc, 5, 5, 0x1E41);
  goto_cell(t, 5, 5);
  t.interrupt(0x10, regs_ax(0x0083));
  EXPECT_EQ(cell(pc, 5, 5), 0x1E41);
  EXPECT_EQ(cursor_of(t).col, 0);  // the cursor is homed all the same
  // Bit 7 of the request is remembered in the video control byte, not in the mode byte, and
  // function 0Fh merges it back into AL. The next mode set without it must clear it again, hence
  // the second set below.
  EXPECT_EQ(bda8(pc, bda::kVideoControl) & 0x80, 0x80);
  Regs r = t.interrupt(0x10, regs_ax(0x0F00));
  EXPECT_EQ(r.al(), 0x83);

  t.interrupt(0x10, regs_ax(0x0003));
  EXPECT_EQ(t.interrupt(0x10, regs_ax(0x0F00)).al(), 0x03);
}

TEST(VideoMode, WhichModeEachAdapterSets) {
  struct Case {
    DisplayType display;
    uint8_t requested;
    int result;  // -1: refused
  };
  // The monochrome adapter takes modes 0-3 as well as 7, and each ends in mode 7. A refused
  // request must leave both the mode and the text as they were.
  const Case cases[] = {
      {DisplayType::Color, 0x03, 0x03}, {DisplayType::Color, 0x07, -1}, {DisplayType::Color, 0x0D, -1},
      {DisplayType::Mono, 0x00, 0x07},  {DisplayType::Mono, 0x01, 0x07}, {DisplayType::Mono, 0x02, 0x07},
      {DisplayType::Mono, 0x03, 0x07},  {DisplayType::Mono, 0x07, 0x07}, {DisplayType::Mono, 0x04, -1},
  };
  for (const Case& c : cases) {
    TestPc t(pc_config(MouseType::Ps2, DriverKind::Vendor, c.display));
    Pc& pc = t.pc();
    const uint8_t before = bda8(pc, bda::kVideoMode);
    set_cell(pc, 0, 0, 0x1E41);
    t.interrupt(0x10, regs_ax(c.requested));
    // The same request goes out twice to show that a refusal is reported once per mode and not
    // once per call. An accepted mode can be set again without a fault.
    t.interrupt(0x10, regs_ax(c.requested));
    Regs r = t.interrupt(0x10, regs_ax(0x0F00));
    SCOPED_TRACE(c.requested);
    if (c.result < 0) {
      EXPECT_EQ(r.al(), before);
      EXPECT_EQ(cell(pc, 0, 0), 0x1E41) << "a refused mode changes nothing";
      EXPECT_EQ(t.faults().size(), 1u) << "reported once";
    } else {
      EXPECT_EQ(r.al(), c.result);
      EXPECT_EQ(r.ah(), 80);
      EXPECT_EQ(r.bh(), 0);
      EXPECT_EQ(cell(pc, 0, 0), 0x0720);
      EXPECT_TRUE(t.faults().empty());
    }
  }
}

// The whole register set must come back as it went in, flags included, so the segment, index and
// flag registers get distinct values first. The second identical call must add no second fault.
TEST(VideoBios, UnsupportedFunctionLeavesRegistersAndFaultsOnce) {
  TestPc t;
  Regs in = regs_ax(0x0501, 0x1234, 0x5678, 0x9ABC);
  in.si = 0x1111;
  in.di = 0x2222;
  in.es = 0x3333;
  in.flags = 0x0041;
  Regs out = t.interrupt(0x10, in);
  t.interrupt(0x10, in);
  EXPECT_EQ(out, in);
  EXPECT_EQ(t.faults().size(), 1u);
}

// --- cursor ------------------------------------------------------------------------------------

TEST(VideoCursor, ShapeAndPositionRoundTripPerPage) {
  TestPc t;
  // The shape is shared by all pages, while each page keeps its own position. Moving the cursor on
  // page 3 while page 0 is displayed must not move the cursor shown.
  t.interrupt(0x10, regs_ax(0x0100, 0, 0x6F00));
  goto_cell(t, 12, 7, 0);
  goto_cell(t, 40, 20, 3);
  goto_cell(t, 1, 1, 8);  // no such page: ignored
  Regs r = t.interrupt(0x10, regs_ax(0x0300, 0x0000));
  EXPECT_EQ(r.cx, 0x6F00) << "stored as given";
  EXPECT_EQ(r.dl(), 12);
  EXPECT_EQ(r.dh(), 7);
  r = t.interrupt(0x10, regs_ax(0x0300, 0x0300));
  EXPECT_EQ(r.dl(), 40);
  EXPECT_EQ(r.dh(), 20);
  EXPECT_EQ(video_cursor(t.pc()).col, 12) << "the shown cursor is page 0's";
}

TEST(VideoCursor, Visibility) {
  struct Case {
    uint16_t shape;
    int col, row;
    bool visible;
    uint8_t start, end;  // the CRTC's lines, through cursor emulation
  };
  // The cursor shows when the off bit (20h in the high byte) is clear, the start line is not below
  // the end line, and the cell is on the 80 * 25 screen. Row 25 gives cell 2000, one past the
  // last. The start value leaves out the off bit and the bit above it, so 6Fh reads as 0Fh.
  const Case cases[] = {
      {0x0607, 0, 0, true, 0x0D, 0x0E},    // the default, on lines 13-14 of the 16-line cell
      {0x6F00, 0, 0, false, 0x0F, 0x00},   // the program's cursor_hide: off bit 20h set
      {0x2607, 0, 0, false, 0x06, 0x07},   // off bit alone
      {0x4607, 0, 0, true, 0x06, 0x07},    // bit 6 alone is no off bit, but no emulation either
      {0x0706, 0, 0, false, 0x07, 0x06},   // start below end
      {0x0000, 0, 0, true, 0x00, 0x00},    // one scan line
      {0x0607, 79, 24, true, 0x0D, 0x0E},  // the last cell
      {0x0607, 0, 25, false, 0x0D, 0x0E},  // off the screen below
      {0x0607, 80, 0, true, 0x0D, 0x0E},   // no column 80: the CRTC's cell 80 is the start of row 1
  };
  for (const Case& c : cases) {
    TestPc t;
    t.interrupt(0x10, regs_ax(0x0100, 0, c.shape));
    goto_cell(t, c.col, c.row);
    TextCursor cur = video_cursor(t.pc());
    EXPECT_EQ(cur.visible, c.visible) << std::hex << c.shape << " at " << std::dec << c.col << "," << c.row;
    EXPECT_EQ(cur.start, c.start) << std::hex << c.shape;
    EXPECT_EQ(cur.end, c.end) << std::hex << c.shape;
  }
}

// The VGA BIOS redraws 8-line shapes in the 16-line cell: 40:60 keeps what was asked for, the
// CRTC gets the emulated lines (the mode set's 0607h as the mode table's 0D/0Eh).
TEST(VideoCursor, EmulationScalesCgaShapes) {
  struct Case {
    uint16_t shape, crtc;
  };
  const Case cases[] = {
      {0x0607, 0x0D0E},  // underline: height kept, on the lines above the bottom one
      {0x0707, 0x0E0E},  // one line
      {0x0507, 0x0C0E},  // three lines
      {0x0007, 0x000F},  // full block: to the last line
      {0x0207, 0x020F},  // tall from line 2
      {0x0307, 0x080F},  // tall from below line 2: the lower half
      {0x0103, 0x0103},  // ends in lines 0-3: as given
      {0x0D0E, 0x0D0E},  // already 16-line values
      {0x000F, 0x000F},
      {0x2000, 0x2000},  // off
      {0x0706, 0x0706},  // start below end: as given, shows nothing
  };
  for (const Case& c : cases) EXPECT_EQ(vga_cursor_lines(c.shape, 16), c.crtc) << std::hex << c.shape;
  EXPECT_EQ(vga_cursor_lines(0x0607, 8), 0x0607) << "8-line cells need no emulation";

  for (bool mono : {false, true}) {
    TestPc t(pc_config(MouseType::Ps2, DriverKind::Vendor, mono ? DisplayType::Mono : DisplayType::Color));
    t.interrupt(0x10, regs_ax(0x0003));
    EXPECT_EQ(bda16(t.pc(), bda::kCursorShape), 0x0607);
    EXPECT_EQ(t.pc().video.crtc[0x0A], 0x0D);
    EXPECT_EQ(t.pc().video.crtc[0x0B], 0x0E);
    Regs r = t.interrupt(0x10, regs_ax(0x0300));
    EXPECT_EQ(r.cx, 0x0607) << "03h answers the shape as stored";
    // With emulation off (40:87 bit 0) the shape goes to the CRTC as given.
    set_bda8(t.pc(), bda::kVideoControl, static_cast<uint8_t>(bda8(t.pc(), bda::kVideoControl) | 0x01));
    // The shape has to be set again after the flag changes, since it is this call that sends the
    // lines to the CRTC: registers 0Ah and 0Bh go from 0Dh/0Eh to 06h/07h.
    t.interrupt(0x10, regs_ax(0x0100, 0, 0x0607));
    EXPECT_EQ(t.pc().video.crtc[0x0A], 0x06);
    EXPECT_EQ(t.pc().video.crtc[0x0B], 0x07);
  }
}

// The cursor shown is the CRTC's, whoever programs it: the BIOS, or a program (or the mouse
// driver's hardware cursor) writing the CRTC registers itself. The BIOS data area alone moves
// nothing.
TEST(VideoCursor, ShownWhereTheCrtcPutsIt) {
  for (DisplayType display : {DisplayType::Color, DisplayType::Mono}) {
    TestPc t(pc_config(MouseType::Ps2, DriverKind::Vendor, display));
    const uint16_t crtc = display == DisplayType::Mono ? 0x3B4 : 0x3D4;
    SCOPED_TRACE(display == DisplayType::Mono ? "mono" : "colour");
    // The CRTC has no columns, just a cell number: 3 * 80 + 80 = 320, which is column 0 of row 4.
    goto_cell(t, 80, 3);
    EXPECT_EQ(video_cursor(t.pc()).col, 0);
    EXPECT_EQ(video_cursor(t.pc()).row, 4);

    // 7 * 80 + 33 = 593 = 0251h. The CRTC takes it in two halves, 02h in register 0Eh and 51h in
    // 0Fh, each selected through the index port before the data port one above it is written.
    const uint16_t cell = 7 * 80 + 33;
    t.out(crtc, 0x0E);
    t.out(crtc + 1, cell >> 8);
    t.out(crtc, 0x0F);
    t.out(crtc + 1, cell & 0xFF);
    TextCursor c = video_cursor(t.pc());
    EXPECT_TRUE(c.visible);
    EXPECT_EQ(c.col, 33);
    EXPECT_EQ(c.row, 7);
    EXPECT_EQ(cursor_of(t).col, 80) << "the BIOS keeps its own position";

    mem_write16(t.pc(), kBdaSegment, bda::kCursorPositions, 0x0102);
    EXPECT_EQ(video_cursor(t.pc()).col, 33) << "a write to the BIOS data area moves nothing";

    t.out(crtc, 0x0A);
    t.out(crtc + 1, 0x26);  // cursor off bit
    EXPECT_FALSE(video_cursor(t.pc()).visible);
  }
}

// --- 09h and teletype ----------------------------------------------------------------------------

TEST(VideoWrite, CharAttrRunsIntoTheNextRowAndLeavesTheCursor) {
  TestPc t;
  Pc& pc = t.pc();
  goto_cell(t, 79, 0);
  // Three cells from column 79 of row 0 take in columns 0 and 1 of row 1. The cells just before
  // and after the run are checked as well, to catch a run that is off by one. Function 09h writes
  // control codes as glyphs, so BEL must not beep.
  t.interrupt(0x10, regs_ax(0x0907, 0x001E, 3));  // BEL as a glyph, three times
  EXPECT_EQ(cell(pc, 78, 0), 0x0720);
  EXPECT_EQ(cell(pc, 79, 0), 0x1E07);
  EXPECT_EQ(cell(pc, 0, 1), 0x1E07);
  EXPECT_EQ(cell(pc, 1, 1), 0x1E07);
  EXPECT_EQ(cell(pc, 2, 1), 0x0720);
  EXPECT_EQ(cursor_of(t).col, 79);
  EXPECT_EQ(cursor_of(t).row, 0);
  EXPECT_EQ(t.host.beeps, 0);

  goto_cell(t, 10, 10);
  t.interrupt(0x10, regs_ax(0x090D, 0x0070, 1));  // CR is a glyph too
  EXPECT_EQ(cell(pc, 10, 10), 0x700D);
  EXPECT_EQ(cursor_of(t).col, 10);
}

TEST(VideoWrite, CharAttrCountZeroWritesNothingAndOtherPagesGetTheirOwnCells) {
  TestPc t;
  Pc& pc = t.pc();
  uint8_t before[kTextBytes];
  std::memcpy(before, video_text(pc), kTextBytes);
  // A count of zero must mean no cells at all, not a full 16-bit wrap. The snapshot taken before
  // it is used again below to show that writing to page 1 leaves page 0 alone.
  t.interrupt(0x10, regs_ax(0x0941, 0x001E, 0));
  EXPECT_EQ(std::memcmp(before, video_text(pc), kTextBytes), 0);

  goto_cell(t, 2, 0, 1);
  t.interrupt(0x10, regs_ax(0x0942, 0x011F, 1));
  // Pages are 1000h bytes apart, so column 2 of row 0 on page 1 is at 1000h + 4.
  EXPECT_EQ(mem_read16(pc, video_segment(pc), 0x1000 + 4), 0x1F42);
  EXPECT_EQ(std::memcmp(before, video_text(pc), kTextBytes), 0) << "page 0 untouched";

  goto_cell(t, 79, 24, 7);  // the end of the last page: the run stops at the adapter's memory
  // The last cell of page 7 is at 7000h + 3998 = 7F9Eh. 500 cells from there would end at 8386h,
  // past the 8000h bytes of text memory.
  t.interrupt(0x10, regs_ax(0x0943, 0x071F, 500));
  EXPECT_EQ(mem_read16(pc, video_segment(pc), 0x7000 + 3998), 0x1F43);
}

TEST(VideoTeletype, ControlCodesAndWrap) {
  struct Case {
    int col, row;
    uint8_t ch;
    int to_col, to_row;
    bool writes;
  };
  const Case cases[] = {
      {0, 3, 0x08, 0, 3, false},    // BS at column 0 stays
      {5, 3, 0x08, 4, 3, false},    // BS is not destructive
      {10, 5, 0x0A, 10, 6, false},  // LF keeps the column
      {10, 5, 0x0D, 0, 5, false},   // CR
      {10, 5, 0x07, 10, 5, false},  // BEL: nothing moves
      {10, 5, 0x09, 11, 5, true},   // TAB is a glyph to the BIOS
      {10, 5, 0x00, 11, 5, true},   // so is NUL
      {79, 5, 'x', 0, 6, true},     // wrap to the next row
  };
  for (const Case& c : cases) {
    TestPc t;
    Pc& pc = t.pc();
    // Teletype is given no attribute in these calls, so the cell gets an unusual one beforehand. A
    // printed character must replace the '.' and keep 1Eh; a control code must leave the whole
    // word alone.
    set_cell(pc, c.col, c.row, 0x1E2E);
    goto_cell(t, c.col, c.row);
    teletype(t, c.ch);
    SCOPED_TRACE(c.ch);
    EXPECT_EQ(cursor_of(t).col, c.to_col);
    EXPECT_EQ(cursor_of(t).row, c.to_row);
    EXPECT_EQ(cell(pc, c.col, c.row), c.writes ? (0x1E00 | c.ch) : 0x1E2E) << "the attribute is kept";
    EXPECT_EQ(t.host.beeps, c.ch == 0x07 ? 1 : 0);
  }
}

// Two ways to scroll from the bottom row. A character in the last cell is written first and then
// moves up with its row, so 1E78h ends up on row 23, and the cursor wraps to column 0. A line feed
// writes nothing and stays in column 79.
TEST(VideoTeletype, ScrollFillsTheNewLineWithTheAttributeUnderTheCursor) {
  for (uint8_t ch : {uint8_t{'x'}, uint8_t{0x0A}}) {
    TestPc t;
    Pc& pc = t.pc();
    set_cell(pc, 0, 1, 0x0731);      // '1' on row 1 goes to row 0
    set_cell(pc, 0, 24, 0x2F30);     // a different attribute at column 0 ...
    set_cell(pc, 79, 24, 0x1E2E);    // ... than under the cursor
    goto_cell(t, 79, 24);
    teletype(t, ch);
    SCOPED_TRACE(ch);
    EXPECT_EQ(cell(pc, 0, 0), 0x0731);
    EXPECT_EQ(cell(pc, 0, 23), 0x2F30);
    EXPECT_EQ(cell(pc, 79, 23), ch == 'x' ? 0x1E78 : 0x1E2E);
    // The new row is spaces with 1Eh, the attribute under the cursor, across its full width; the
    // 2Fh at column 0 must not be picked up.
    for (int col = 0; col < 80; ++col) ASSERT_EQ(cell(pc, col, 24), 0x1E20) << col;
    EXPECT_EQ(cursor_of(t).col, ch == 'x' ? 0 : 79);
    EXPECT_EQ(cursor_of(t).row, 24);
  }
}

// The hook is a plain function that receives just the machine and the registers, so its counter
// and the handler it passes calls on to live at namespace scope. A test must set both before it
// installs the hook.
int g_hooked_teletypes = 0;
FarAddr g_bios_int10;
// Counts the teletype calls but hands every INT 10h call on with the same registers, so the screen
// still changes as it would without the hook.
void count_teletypes(Pc& pc, Regs& r) {
  if (r.ah() == 0x0E) ++g_hooked_teletypes;
  machine_far_call(pc, g_bios_int10, r);
}

TEST(VideoTeletype, DosConsoleOutputIsTeletypeThroughTheInt10Vector) {
  TestPc t;
  Pc& pc = t.pc();
  t.interrupt(0x10, regs_ax(0x0F00));  // the program has used the video: DOS writes to the screen
  g_hooked_teletypes = 0;
  // The old vector must be saved before the new one goes in; saved afterwards, the hook would call
  // itself without end.
  g_bios_int10 = machine_vector(pc, 0x10);
  machine_set_vector(pc, 0x10, machine_add_routine(pc, kProgramSegment, count_teletypes, "INT 10h hook"));
  // Six characters through DOS function 02h must make six teletype calls, the control codes
  // included. CR and LF put '!' at the start of row 1, and BEL beeps without moving the cursor.
  for (uint8_t ch : {'h', 'i', '\r', '\n', '!', '\x07'}) t.interrupt(0x21, regs_ax(0x0200, 0, 0, ch));
  EXPECT_EQ(g_hooked_teletypes, 6);
  EXPECT_TRUE(t.host.console.empty());
  EXPECT_EQ(cell(pc, 0, 0), 0x0768);
  EXPECT_EQ(cell(pc, 1, 0), 0x0769);
  EXPECT_EQ(cell(pc, 0, 1), 0x0721);
  EXPECT_EQ(video_cursor(pc).col, 1);
  EXPECT_EQ(video_cursor(pc).row, 1);
  EXPECT_EQ(t.host.beeps, 1);
}

// --- CRT status and the frame --------------------------------------------------------------------

struct StatusTrace {
  int vsync_edges = 0;
  // The minimum starts very high so that the first finished pulse replaces it. With no finished
  // pulse at all, the two limits would still satisfy a range check, so a caller must check the
  // edge count too.
  int min_vsync_us = 1 << 30, max_vsync_us = 0;
  bool vsync_without_blank = false;
  int blank_edges = 0;
  int longest_blank_us = 0;
  bool longest_blank_holds_vsync = false;
  bool other_bits = false;
};

// Samples a status port once a microsecond for span_us.
StatusTrace trace_status(TestPc& t, uint16_t port, Micros span_us) {
  StatusTrace s;
  bool vsync = false, blank = false, vsync_in_run = false;
  int vsync_us = 0, blank_us = 0;
  for (Micros i = 0; i < span_us; ++i) {
    uint8_t v = t.in(port);
    bool vs = (v & kStatusVsync) != 0;
    bool bl = (v & kStatusBlanking) != 0;
    if (v & ~(kStatusVsync | kStatusBlanking)) s.other_bits = true;
    if (vs && !bl) s.vsync_without_blank = true;
    if (vs && !vsync) {
      ++s.vsync_edges;
      vsync_us = 0;
    }
    if (vs) ++vsync_us;
    // A pulse is measured when it ends, so one cut off by the end of the trace does not lower the
    // minimum.
    if (!vs && vsync && s.vsync_edges > 0) {
      s.min_vsync_us = std::min(s.min_vsync_us, vsync_us);
      s.max_vsync_us = std::max(s.max_vsync_us, vsync_us);
    }
    if (bl && !blank) {
      ++s.blank_edges;
      blank_us = 0;
      vsync_in_run = false;
    }
    if (bl) {
      ++blank_us;
      vsync_in_run = vsync_in_run || vs;
      // Updated on every sample that extends the record, not at the end of the run. The sync flag
      // is copied with it each time, because the pulse begins some way into the vertical blank.
      if (blank_us > s.longest_blank_us) {
        s.longest_blank_us = blank_us;
        s.longest_blank_holds_vsync = vsync_in_run;
      }
    }
    vsync = vs;
    blank = bl;
  }
  return s;
}

TEST(VideoStatus, VerticalSyncIsA64UsPulseAt70HzInsideTheBlank) {
  for (DisplayType display : {DisplayType::Color, DisplayType::Mono}) {
    TestPc t(pc_config(MouseType::Ps2, DriverKind::Vendor, display));
    // The counters have been running since the machine was built, so the test compares
    // differences.
    const uint64_t frames_before = t.pc().video.frames;
    const int host_frames_before = t.host.frames;
    StatusTrace s = trace_status(t, display == DisplayType::Mono ? 0x3BA : 0x3DA, kMicrosPerSecond);
    SCOPED_TRACE(display == DisplayType::Mono ? "mono" : "colour");
    EXPECT_GE(s.vsync_edges, 69);
    EXPECT_LE(s.vsync_edges, 71);
    EXPECT_GE(s.min_vsync_us, 55);
    EXPECT_LE(s.max_vsync_us, 75);
    EXPECT_FALSE(s.vsync_without_blank) << "bit 0 is high whenever bit 3 is";
    EXPECT_FALSE(s.other_bits);
    // The vertical blank (lines 400-448, about 1.56 ms) holds the sync pulse; every active line
    // has its horizontal blank: about 400 rising edges of bit 0 a frame.
    EXPECT_GE(s.longest_blank_us, 1500);
    EXPECT_LE(s.longest_blank_us, 1620);
    EXPECT_TRUE(s.longest_blank_holds_vsync);
    // One second holds about 70 frames of about 400 blanks each; the bounds work out to 27650 and
    // 28471. The slack covers the partial frames at both ends of the trace.
    EXPECT_GE(s.blank_edges, 395 * 70);
    EXPECT_LE(s.blank_edges, 401 * 71);
    EXPECT_NEAR(static_cast<double>(t.pc().video.frames - frames_before), 70.0, 1.0);
    EXPECT_NEAR(t.host.frames - host_frames_before, 70, 1) << "the host sees every retrace";
  }
}

TEST(VideoStatus, TheOtherAdaptersPortIsNotDecoded) {
  TestPc colour;
  TestPc mono(kMono);
  // 20000 reads at a microsecond each last longer than a 70 Hz frame of about 14.3 ms, so the port
  // is tried through blanking, sync and the active lines alike.
  for (int i = 0; i < 20000; ++i) {
    ASSERT_EQ(colour.in(0x3BA), 0xFF);
    ASSERT_EQ(mono.in(0x3DA), 0xFF);
  }
  EXPECT_FALSE(colour.pc().video.touched);
  EXPECT_FALSE(mono.pc().video.touched);
}

TEST(VideoStatus, RetraceTimerStartsTheSyncPulse) {
  TestPc t;
  Pc& pc = t.pc();
  Micros due = timer_due(pc, TimerId::Retrace);
  EXPECT_FALSE(video_in_retrace(pc));
  // Runs exactly to the due time. The timer must then be set one frame after that due time, so
  // that the retraces do not drift, and the pulse must be over once kVsyncMicros have passed.
  t.run_us(due - t.now());
  EXPECT_EQ(pc.video.frame_start, due);
  EXPECT_TRUE(video_in_retrace(pc));
  EXPECT_EQ(timer_due(pc, TimerId::Retrace), due + kFrameMicros);
  t.run_us(kVsyncMicros);
  EXPECT_FALSE(video_in_retrace(pc));
}

// Port 3C0h takes index and data in turn, so a program reads the status port first to be sure that
// its next write is taken as an index.
TEST(VideoStatus, ReadingStatusResetsTheAttributeFlipFlop) {
  TestPc t;
  t.out(0x3C0, 0x10);  // an index: the next write would be data
  EXPECT_TRUE(t.pc().video.attr_data_next);
  t.in(0x3DA);
  EXPECT_FALSE(t.pc().video.attr_data_next);
}

// Each block builds its own machine, because a flag already set by an earlier check would hide
// whether the next access sets it.
TEST(VideoTouched, SetByAnyVideoBiosCallAndTheStatusPortOnly) {
  {
    TestPc t;
    EXPECT_FALSE(t.pc().video.touched) << "booting is not the program touching the video";
    t.in(0x60);
    EXPECT_FALSE(t.pc().video.touched);
    t.interrupt(0x10, regs_ax(0x0F00));
    EXPECT_TRUE(t.pc().video.touched);
  }
  {
    TestPc t;
    t.interrupt(0x10, regs_ax(0x7700));  // even an unsupported one
    EXPECT_TRUE(t.pc().video.touched);
  }
  {
    TestPc t(kMono);
    t.in(0x3BA);
    EXPECT_TRUE(t.pc().video.touched);
  }
}

TEST(VideoState, ReportsAdapterModeCursorAndFrames) {
  TestPc t(kMono);
  goto_cell(t, 7, 3);
  t.interrupt(0x10, regs_ax(0x0100, 0, 0x6F00));
  std::string s;
  video_state(t.pc(), s);
  EXPECT_TRUE(has_state_line(s, "video.adapter=mono\n"));
  EXPECT_TRUE(has_state_line(s, "video.mode=07\n"));
  EXPECT_TRUE(has_state_line(s, "video.cursor=7,3\n"));
  EXPECT_TRUE(has_state_line(s, "video.cursor_shape=6F00\n"));
  EXPECT_TRUE(has_state_line(s, "video.cursor_visible=0\n"));
  // The expected count is read after the report was made; no machine time passes between the two,
  // so they must agree.
  EXPECT_TRUE(has_state_line(s, "video.frames=" + std::to_string(t.pc().video.frames) + "\n"));
}

}  // namespace
