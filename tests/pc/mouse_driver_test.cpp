// The resident mouse driver through INT 33h, with device reports fed straight into its motion
// pipeline (mouse_driver_report) where a table needs exact packets.
#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <string>
#include <vector>

#include "bda.h"
#include "pc_fixture.h"

namespace {

// Calls the driver's INT 33h functions on an emulated PC and checks the registers they answer, the
// driver's own state, and what appears in text memory. Motion and buttons enter through
// mouse_driver_report, so each test knows the exact mickeys behind a result. Most tests begin with
// function 00h, which puts the position at (320, 100), the ratios at 8 and 16 and the cursor flag
// at -1; the expected numbers are worked out from there. Positions exist twice: exact inside the
// driver, and rounded down to a multiple of 8 where a program reads them. Handler tests add a
// routine that logs its calls in a global, which has to be cleared for each installation.
constexpr int kCentreCell = (12 * 80 + 40) * 2;  // the cell under (320, 100): column 40, row 12

class DriverTest : public ::testing::Test {
 protected:
  // The configuration is a parameter so that a derived fixture can boot another display; the PC
  // must be configured before it is constructed.
  explicit DriverTest(const PcConfig& config = pc_config(MouseType::Ps2)) : t_(config) {}
  void TearDown() override { expect_no_faults(t_); }

  Pc& pc() { return t_.pc(); }
  const MouseDriver& driver() { return t_.pc().mouse_driver; }

  Regs call(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) { return int33(t_, ax, bx, cx, dx); }
  // 10h takes the second corner in SI and DI, which call() cannot pass, so the registers are
  // filled in here.
  Regs call_region(int left, int top, int right, int bottom) {
    Regs r = regs_ax(0x10, 0, static_cast<uint16_t>(left), static_cast<uint16_t>(top));
    r.si = static_cast<uint16_t>(right);
    r.di = static_cast<uint16_t>(bottom);
    return t_.interrupt(0x33, r);
  }
  // dx and dy are mickeys, not pixels. buttons is the whole state after the report, not a change:
  // a press is a report with the bit set, its release a later one without it.
  void report(int dx, int dy, uint8_t buttons = 0) { mouse_driver_report(pc(), dx, dy, buttons); }

  // offset counts bytes, two to a cell: character in the low byte, attribute in the high byte.
  uint16_t text_word(int offset, uint16_t seg = 0xB800) { return mem_read16(pc(), seg, static_cast<uint16_t>(offset)); }
  void put_word(int offset, uint16_t word, uint16_t seg = 0xB800) {
    mem_write16(pc(), seg, static_cast<uint16_t>(offset), word);
  }

  TestPc t_;
};

// --- T1: the show/hide counter ------------------------------------------------------------------

TEST_F(DriverTest, CursorFlagSequences) {
  struct Row {
    std::vector<uint16_t> calls;  // 0x10FF stands for INT 10h AH=00h mode 3
    int flag;
    bool visible;
  };
  // The cursor shows only at flag 0, and a show at 0 does not count further. Third row: the
  // reset's -1 goes to -2 and -3 with the two hides, then takes three shows to reach 0. Second
  // row: the extra show is not stored, so a single hide gives -1.
  const Row rows[] = {
      {{0x01}, 0, true},
      {{0x01, 0x01, 0x02}, -1, false},
      {{0x02, 0x02, 0x01, 0x01, 0x01}, 0, true},
      {{0x01, 0x02, 0x02, 0x01, 0x01}, 0, true},
      {{0x01, 0x00}, -1, false},
      {{0x01, 0x10FF}, -1, false},
  };
  for (const Row& row : rows) {
    call(0x00);
    // Written while the cursor is hidden, since showing it saves the cell's word and hiding it
    // puts that word back.
    put_word(kCentreCell, 0x0741);  // 'A' on light grey
    for (uint16_t c : row.calls) {
      if (c == 0x10FF)
        t_.interrupt(0x10, regs_ax(0x0083));  // mode 3, memory kept: only the driver changes the cell
      else
        call(c);
    }
    SCOPED_TRACE(::testing::Message() << "row ending with flag " << row.flag);
    EXPECT_EQ(driver().cursor_flag, row.flag);
    EXPECT_EQ(text_word(kCentreCell), row.visible ? 0x7041 : 0x0741);
  }
}

TEST_F(DriverTest, HideLevelsSaturateInsteadOfOverflowing) {
  // More hides than a signed 16-bit counter can hold; one that wrapped would turn positive, and
  // the cursor's state would no longer follow from the calls.
  for (int i = 0; i < 40000; ++i) call(0x02);
  EXPECT_EQ(driver().cursor_flag, -32768);
}

// --- T2: position, ranges, granularity ----------------------------------------------------------

TEST_F(DriverTest, PositionRangesAndGranularity) {
  struct Call {
    uint16_t ax, cx, dx;
  };
  struct Row {
    std::vector<Call> calls;
    int x, y;
  };
  // Positions are clamped first and then rounded down to a multiple of 8 for the answer: 900
  // becomes 199 and reads as 192. Limits given in the wrong order are swapped, so 100 and 50 mean
  // 50 to 100, and x = 0 is moved to 50, read as 48. Setting a range also pulls in a position
  // already outside it: 600 becomes 319 and reads as 312.
  const Row rows[] = {
      {{}, 320, 96},
      {{{0x04, 333, 107}}, 328, 104},
      {{{0x04, static_cast<uint16_t>(-5), 900}}, 0, 192},
      {{{0x07, 100, 50}, {0x04, 0, 0}}, 48, 0},
      {{{0x04, 600, 150}, {0x07, 0, 319}}, 312, 144},
      {{{0x08, 80, 80}, {0x04, 0, 0}}, 0, 80},
  };
  for (const Row& row : rows) {
    call(0x00);
    for (const Call& c : row.calls) call(c.ax, 0, c.cx, c.dx);
    Regs r = call(0x03);
    EXPECT_EQ(r.cx, row.x);
    EXPECT_EQ(r.dx, row.y);
  }
  // Internal position is not truncated: 04h(333,107) keeps 333,107.
  call(0x00);
  call(0x04, 0, 333, 107);
  EXPECT_EQ(driver().x, 333);
  EXPECT_EQ(driver().y, 107);
}

TEST_F(DriverTest, ResetStateAndAnswer) {
  // Each setting checked below is first moved away from its reset value, otherwise a reset that
  // forgot it would still pass.
  call(0x0F, 0, 3, 5);
  call(0x07, 0, 10, 20);
  call(0x0A, 0, 0x00FF, 0x0F00);
  report(5, 5);
  // Installed after the report: the mask includes movement, and there is no routine at 0000:1234
  // to be called.
  call(0x0C, 0, 0x7F, 0x1234);
  Regs r = call(0x00);
  EXPECT_EQ(r.ax, 0xFFFF);
  EXPECT_EQ(driver().min_x, 0);
  EXPECT_EQ(driver().max_x, 639);
  EXPECT_EQ(driver().max_y, 199);
  EXPECT_EQ(driver().ratio_x, 8);
  EXPECT_EQ(driver().ratio_y, 16);
  EXPECT_EQ(driver().screen_mask, 0x77FF);
  EXPECT_EQ(driver().cursor_mask, 0x7700);
  EXPECT_EQ(driver().call_mask, 0);
  EXPECT_EQ(driver().motion_x, 0);
  EXPECT_EQ(driver().cursor_flag, -1);
}

// --- T3: mickeys to pixels ---------------------------------------------------------------------

TEST(MickeyStep, RatioWithSignedRemainder) {
  struct Row {
    int ratio;
    std::vector<int> mickeys;
    std::vector<int> positions;  // cumulative pixel change after each report
  };
  // Pixels are (mickeys * 8 + remainder) / ratio, and what the division leaves goes into the next
  // report. With ratio 3, single mickeys give 8/3 = 2 rest 2, then 10/3 = 3 rest 1, then 9/3 = 3,
  // so the positions run 2, 5, 8. The remainder keeps its sign, which is why +1 and -1 at ratio 16
  // cancel out.
  const Row rows[] = {
      {8, {1, 1, 1, 1, 1, 1, 1, 1}, {1, 2, 3, 4, 5, 6, 7, 8}},
      {16, {1, 1}, {0, 1}},
      {16, {1, -1}, {0, 0}},
      {3, {1, 1, 1}, {2, 5, 8}},
      {8, {-1, -1, -1, -1, -1, -1, -1}, {-1, -2, -3, -4, -5, -6, -7}},
      {16, {-1, -1, -1}, {0, -1, -1}},  // truncation toward zero for negatives
      {40, {5, 5, -3}, {1, 2, 2}},  // -24/40 stays in the remainder
  };
  for (const Row& row : rows) {
    int rem = 0, pos = 0;
    for (size_t i = 0; i < row.mickeys.size(); ++i) {
      MickeyStep s = mouse_mickey_step(row.mickeys[i], row.ratio, rem);
      // The step function holds no state; the caller has to carry the remainder, separately for
      // each axis.
      rem = s.rem;
      pos += s.pixels;
      EXPECT_EQ(pos, row.positions[i]) << "ratio " << row.ratio << " report " << i;
    }
  }
}

TEST_F(DriverTest, PipelineUsesRatioRemainderAndClamp) {
  call(0x00);
  call(0x0F, 0, 3, 16);
  report(1, 1);
  report(1, 1);
  report(1, 1);
  EXPECT_EQ(driver().x, 328);
  EXPECT_EQ(driver().y, 101);  // three vertical mickeys at 16 per 8 pixels: 1.5 pixels
  call(0x00);
  // At the reset's ratio of 8 a mickey is one pixel: 320 - 7 = 313, which 03h answers as 312.
  for (int i = 0; i < 7; ++i) report(-1, 0);
  EXPECT_EQ(driver().x, 313);
  EXPECT_EQ(call(0x03).cx, 312);
}

TEST_F(DriverTest, MotionCountersAreRawAndReadOnce) {
  call(0x00);
  call(0x04, 0, 639, 100);
  report(50, 0);
  report(-3, 7);
  EXPECT_EQ(call(0x03).cx, 632);  // pinned at the edge, position unchanged by the +50
  // 50 - 3 = 47: the counters take the full 50 mickeys although the clamp at 639 let none of them
  // move the position.
  Regs r = call(0x0B);
  EXPECT_EQ(static_cast<int16_t>(r.cx), 47);
  EXPECT_EQ(static_cast<int16_t>(r.dx), 7);
  r = call(0x0B);
  EXPECT_EQ(r.cx, 0);
  EXPECT_EQ(r.dx, 0);
  call(0x04, 0, 0, 0);  // a set position leaves the counters alone
  report(-2, 0);
  EXPECT_EQ(static_cast<int16_t>(call(0x0B).cx), -2);
}

// --- T4: press and release counts ---------------------------------------------------------------

TEST_F(DriverTest, PressAndReleaseCounts) {
  call(0x00);
  report(0, 0, 1);
  report(0, 0, 0);
  report(80, 64, 1);  // press with motion: the position recorded includes this report's move
  Regs r = call(0x05, 0);
  EXPECT_EQ(r.ax, 1);
  // Reading the count clears it, which is why the second 05h call below answers 0.
  EXPECT_EQ(r.bx, 2);
  // 80 mickeys at ratio 8 move x from 320 to 400. 64 at ratio 16 move y by 32 to 132, which reads
  // as 128.
  EXPECT_EQ(r.cx, 400);
  EXPECT_EQ(r.dx, 128);
  r = call(0x05, 0);
  EXPECT_EQ(r.bx, 0);
  EXPECT_EQ(r.cx, 400);  // the last press position stays
  EXPECT_EQ(r.dx, 128);
  EXPECT_EQ(call(0x05, 1).bx, 0);
  r = call(0x06, 0);
  // The one release came before the motion, so its position is still the centre, (320, 100)
  // rounded to (320, 96).
  EXPECT_EQ(r.bx, 1);
  EXPECT_EQ(r.cx, 320);
  EXPECT_EQ(r.dx, 96);
  // Button 3 does not exist: count and position are 0, while AX still gives the buttons held. CX
  // and DX go in non-zero to show that the driver writes the zeros.
  r = call(0x05, 3, 0x1111, 0x2222);
  EXPECT_EQ(r.ax, 1);
  EXPECT_EQ(r.bx, 0);
  EXPECT_EQ(r.cx, 0);
  EXPECT_EQ(r.dx, 0);
}

// --- T5: the user event handler -----------------------------------------------------------------

struct HandlerLog {
  std::vector<Regs> calls;
  int depth = 0;
  int max_depth = 0;
  bool nest_report = false;
};
// Global because the handler is a plain function and gets no pointer to the test.
HandlerLog g_log;

// Works as a probe for re-entry: depth rises on the way in and falls on the way out, so a nested
// call would leave max_depth at 2. The registers are copied first, before the nested report and
// the overwriting at the end.
void recording_handler(Pc& pc, Regs& r) {
  ++g_log.depth;
  if (g_log.depth > g_log.max_depth) g_log.max_depth = g_log.depth;
  g_log.calls.push_back(r);
  if (g_log.nest_report) {
    // Cleared before the report is sent; otherwise the call that this event causes would send
    // another one, without end.
    g_log.nest_report = false;
    mouse_driver_report(pc, 1, 0, pc.mouse_driver.buttons);  // an event while the handler runs
  }
  r.ax = r.bx = r.cx = r.dx = 0xDEAD;  // the handler may change anything
  --g_log.depth;
}

class HandlerTest : public DriverTest {
 protected:
  // Clears the log, then registers the handler through 0Ch with the event mask in CX and the
  // address in ES:DX. Reports sent before this leave no trace in the log.
  void install(uint16_t mask) {
    g_log = HandlerLog{};
    FarAddr h = machine_add_routine(pc(), kProgramSegment, recording_handler, "test handler");
    Regs r = regs_ax(0x0C, 0, mask, h.off);
    r.es = h.seg;
    t_.interrupt(0x33, r);
  }
};

TEST_F(HandlerTest, CalledForMaskedEventsOnly) {
  struct Row {
    uint16_t mask;
    int dx;
    uint8_t buttons;
    bool called;
    uint16_t ax;
  };
  // Event bits: 0 movement, 1 and 2 left press and release, 3 and 4 right, 5 and 6 middle.
  // Movement with a right press is 01h + 08h = 09h, delivered in one call.
  const Row rows[] = {
      {0x02, 0, 0x01, true, 0x02},   // left press
      {0x04, 0, 0x01, false, 0},     // release mask, press event
      {0x7F, 5, 0x02, true, 0x09},   // move and right press in one report
      {0x20, 0, 0x04, false, 0},     // middle press: this driver answered two buttons
  };
  for (const Row& row : rows) {
    call(0x00);
    // Releases what the previous row held, before the handler is installed: the row's own press is
    // then a real change, and this release is not logged.
    report(0, 0, 0);
    install(row.mask);
    report(row.dx, 0, row.buttons);
    ASSERT_EQ(g_log.calls.size(), row.called ? 1u : 0u) << "mask " << row.mask;
    if (row.called) {
      EXPECT_EQ(g_log.calls[0].ax, row.ax);
    }
  }
}

TEST_F(HandlerTest, MovedMeansMickeysEvenWhenPinned) {
  call(0x00);
  // x is already at the right limit, so the 10 mickeys cannot change it. The event must come from
  // the motion itself, not from comparing positions.
  call(0x04, 0, 639, 0);
  install(0x01);
  report(10, 0);
  ASSERT_EQ(g_log.calls.size(), 1u);
  EXPECT_EQ(g_log.calls[0].ax, 0x01);
  EXPECT_EQ(g_log.calls[0].cx, 632);
}

TEST_F(HandlerTest, RegistersCarryPositionButtonsAndCounters) {
  call(0x00);
  install(0x7F);
  report(-9, 4);
  report(3, 30, 0x01);
  ASSERT_EQ(g_log.calls.size(), 2u);
  // The second call is the one to check, since its SI and DI show sums over both reports: -9 + 3 =
  // -6 and 4 + 30 = 34.
  const Regs& r = g_log.calls[1];
  EXPECT_EQ(r.bx, 0x01);
  EXPECT_EQ(r.cx, 312);  // 320 - 9 + 3 = 314, reported 312
  EXPECT_EQ(r.dx, 112);  // 100 + 34 mickeys / 2 = 117, reported 112
  EXPECT_EQ(static_cast<int16_t>(r.si), -6);
  EXPECT_EQ(static_cast<int16_t>(r.di), 34);
  Regs c = call(0x0B);  // the handler's SI/DI are what 0Bh returns now
  EXPECT_EQ(c.cx, r.si);
  EXPECT_EQ(c.dx, r.di);
}

TEST_F(HandlerTest, NotReenteredPendingEventDeliveredAfterReturn) {
  call(0x00);
  install(0x03);
  // The press calls the handler, which reports one mickey while it runs. That movement has to wait
  // until the handler returns: two calls in the order 02h, 01h, never two deep.
  g_log.nest_report = true;
  report(0, 0, 0x01);
  ASSERT_EQ(g_log.calls.size(), 2u);
  EXPECT_EQ(g_log.max_depth, 1);
  EXPECT_EQ(g_log.calls[0].ax, 0x02);
  EXPECT_EQ(g_log.calls[1].ax, 0x01);
}

TEST_F(HandlerTest, ResetSilencesTheHandler) {
  // A full mask, and below a report with both motion and a press, so the reset alone can explain
  // the silence.
  install(0x7F);
  call(0x00);
  report(4, 4, 0x01);
  EXPECT_TRUE(g_log.calls.empty());
}

int g_program_calls = 0;
void program_handler() { ++g_program_calls; }

TEST_F(HandlerTest, ProgramRoutineIsFarCalled) {
  g_program_calls = 0;
  call(0x00);
  // FarCall matches how the driver enters a handler: by a far call, so the routine must end with a
  // far return and not with an interrupt return.
  FarAddr h = machine_program_entry(pc(), program_handler, EntryKind::FarCall);
  Regs r = regs_ax(0x0C, 0, 0x15, h.off);
  r.es = h.seg;
  t_.interrupt(0x33, r);
  report(1, 0, 0x01);  // moved (bit 0) and a left press (bit 1, not in the mask)
  report(0, 0, 0x00);  // left release (bit 2)
  EXPECT_EQ(g_program_calls, 2);
}

TEST_F(HandlerTest, SwapHandlerReturnsThePrevious) {
  // No report is sent in this test, as neither address has a routine behind it.
  call(0x0C, 0, 0x15, 0x1234);  // ES from regs_ax is 0
  Regs r = regs_ax(0x14, 0, 0x02, 0x5678);
  r.es = 0x4321;
  r = t_.interrupt(0x33, r);
  EXPECT_EQ(r.cx, 0x15);
  EXPECT_EQ(r.es, 0x0000);
  EXPECT_EQ(r.dx, 0x1234);
  EXPECT_EQ(driver().call_mask, 0x02);
  EXPECT_EQ(driver().handler.seg, 0x4321);
  EXPECT_EQ(driver().handler.off, 0x5678);
}

// --- T6: the software text cursor ---------------------------------------------------------------

TEST_F(DriverTest, TextCursorMasks) {
  struct Row {
    uint16_t screen, cursor, before, shown;
  };
  // The word shown is (cell AND screen mask) XOR cursor mask. 1F41h AND 77FFh is 1741h, and XOR
  // 7700h gives 6041h: the blink and intensity bits drop out, the colours invert and the character
  // stays. A screen mask of 0 replaces the cell completely, as in the last row.
  const Row rows[] = {
      {0x77FF, 0x7700, 0x0741, 0x7041}, {0x77FF, 0x7700, 0x1F41, 0x6041}, {0x77FF, 0x7700, 0x7041, 0x0741},
      {0x77FF, 0x7700, 0x4E41, 0x3141}, {0x00FF, 0x0F00, 0x0741, 0x0F41}, {0x0000, 0x1F41, 0x0720, 0x1F41},
  };
  for (const Row& row : rows) {
    call(0x00);
    call(0x0A, 0, row.screen, row.cursor);
    put_word(kCentreCell, row.before);
    call(0x01);
    EXPECT_EQ(text_word(kCentreCell), row.shown) << std::hex << row.before;
    call(0x02);
    EXPECT_EQ(text_word(kCentreCell), row.before);
  }
}

TEST_F(DriverTest, EraseRestoresBlindly) {
  call(0x00);
  put_word(kCentreCell, 0x0741);
  call(0x01);
  put_word(kCentreCell, 0x075A);  // 'Z' written under the visible cursor
  report(16, 0);                  // two cells to the right
  // Erasing writes back the word saved at drawing time without looking at the cell, so the
  // program's 'Z' is lost. Programs therefore have to hide the cursor before they write under it.
  EXPECT_EQ(text_word(kCentreCell), 0x0741);  // the stale saved word comes back
  // A blank cell, 0720h, under the default masks. 16 mickeys are 16 pixels, two cells or four
  // bytes further on.
  EXPECT_EQ(text_word(kCentreCell + 4), 0x7020);
  report(1, 0);  // same cell: nothing is redrawn
  EXPECT_EQ(text_word(kCentreCell + 4), 0x7020);
}

TEST_F(DriverTest, ChangingTheMasksWhileShownRedraws) {
  call(0x00);
  put_word(kCentreCell, 0x0741);
  call(0x01);
  call(0x0A, 0, 0x0000, 0x1FDB);
  // The new masks must be applied to the saved word, and the saved word must remain 0741h. Saving
  // the cell again while the old cursor stood in it would bring back 7041h at the hide.
  EXPECT_EQ(text_word(kCentreCell), 0x1FDB);
  call(0x02);
  EXPECT_EQ(text_word(kCentreCell), 0x0741);
}

TEST_F(DriverTest, HardwareCursorProgramsTheCrtc) {
  call(0x00);
  put_word(kCentreCell, 0x0741);
  // BX = 1 selects the hardware cursor; CX and DX are then its first and last scan line, kept in
  // the BIOS data area as 0607h.
  call(0x0A, 1, 0x06, 0x07);
  EXPECT_EQ(mem_read16(pc(), kBdaSegment, bda::kCursorShape), 0x0607);
  call(0x01);
  int cell = 12 * 80 + 40;
  // The CRTC takes the address in cells, not bytes, split over two registers: 12 * 80 + 40 = 1000
  // = 3E8h, so 03h here and E8h in the next.
  EXPECT_EQ(pc().video.crtc[0x0E], cell >> 8);
  EXPECT_EQ(pc().video.crtc[0x0F], cell & 0xFF);
  EXPECT_EQ(text_word(kCentreCell), 0x0741);  // text memory untouched
  TextCursor shown = video_cursor(pc());
  EXPECT_TRUE(shown.visible) << "the adapter shows the mouse cell";
  EXPECT_EQ(shown.col, 40);
  EXPECT_EQ(shown.row, 12);
  EXPECT_EQ(shown.start, 0x0D);  // through the video BIOS's cursor emulation
  EXPECT_EQ(shown.end, 0x0E);
  report(8, 0);
  EXPECT_EQ(pc().video.crtc[0x0F], (cell + 1) & 0xFF);
  call(0x02);  // back to the BIOS cursor (0,0)
  EXPECT_EQ(pc().video.crtc[0x0E], 0);
  EXPECT_EQ(pc().video.crtc[0x0F], 0);
}

class MonoDriverTest : public DriverTest {
 protected:
  // The base class takes the configuration before its PC exists, so the display is monochrome from
  // boot and the driver has to use segment B000h.
  MonoDriverTest() : DriverTest(pc_config(MouseType::Ps2, DriverKind::Vendor, DisplayType::Mono)) {}
};

TEST_F(MonoDriverTest, CursorIsDrawnInMonochromeTextMemory) {
  call(0x00);
  put_word(kCentreCell, 0x0741, 0xB000);
  call(0x01);
  EXPECT_EQ(text_word(kCentreCell, 0xB000), 0x7041);
  call(0x02);
  EXPECT_EQ(text_word(kCentreCell, 0xB000), 0x0741);
}

// --- T7: conditional off ------------------------------------------------------------------------

TEST_F(DriverTest, ConditionalOffHidesThroughTheFlagUntilOneShow) {
  call(0x00);
  put_word(kCentreCell, 0x0741);
  call(0x01);
  call_region(128, 64, 472, 136);  // the cursor (320,100) is inside
  EXPECT_EQ(driver().cursor_flag, -1);
  EXPECT_EQ(text_word(kCentreCell), 0x0741);
  call(0x04, 0, 0, 0);  // out of the region: still hidden
  EXPECT_EQ(driver().cursor_flag, -1);
  call_region(128, 64, 472, 136);  // declared again while hidden: not hidden a second time
  // Entering the region while hidden must not lower the flag again: at -2 the single show below
  // would not be enough.
  call(0x04, 0, 320, 100);
  call_region(128, 64, 472, 136);
  EXPECT_EQ(driver().cursor_flag, -1);
  call(0x01);  // one show brings it back and clears the region
  EXPECT_EQ(driver().cursor_flag, 0);
  EXPECT_FALSE(driver().region_armed);
  EXPECT_EQ(text_word(kCentreCell), 0x7041);
  report(8, 0);  // moving inside keeps it visible: no region any more
  EXPECT_EQ(driver().cursor_flag, 0);
}

TEST_F(DriverTest, ConditionalOffEdgesCountAsInside) {
  // The region compares the reported position, so the program's own edge test and the
  // driver's agree cell by cell: 472..479 reads as 472 (inside), 127 as 120 (outside).
  struct Row {
    int x, y;
    bool hidden;
  };
  // The other edges work the same way: y 143 reads as 136 and is inside, 144 stays 144 and is
  // outside, and 63 reads as 56, above the region.
  const Row rows[] = {
      {128, 64, true}, {479, 143, true}, {127, 100, false}, {480, 100, false}, {300, 63, false}, {300, 144, false},
  };
  for (const Row& row : rows) {
    call(0x00);
    call(0x01);
    // Placed before the region is declared, so it is the 10h call itself that has to test the
    // position.
    call(0x04, 0, static_cast<uint16_t>(row.x), static_cast<uint16_t>(row.y));
    call_region(128, 64, 472, 136);
    EXPECT_EQ(driver().cursor_flag, row.hidden ? -1 : 0) << row.x << "," << row.y;
  }
}

TEST_F(DriverTest, ConditionalOffTriggersWhenTheCursorMovesIn) {
  call(0x00);
  call(0x04, 0, 100, 100);
  call(0x01);
  call_region(472, 136, 128, 64);  // reversed corners are swapped
  EXPECT_EQ(driver().cursor_flag, 0);
  // 100 + 24 = 124 reads as 120, still left of 128; the next 8 pixels make 132, which reads as 128
  // and hits the edge.
  report(24, 0);  // x 124: outside
  EXPECT_EQ(driver().cursor_flag, 0);
  report(8, 0);  // x 132: inside
  EXPECT_EQ(driver().cursor_flag, -1);
}

// --- T8 and the driver kinds --------------------------------------------------------------------

TEST_F(DriverTest, UnknownFunctionsChangeNoRegister) {
  // 0100h has the low byte of the reset, so a driver that looked only at AL would reset and change
  // AX. 09h defines a graphics shape, and in this text mode it must leave the registers alone as
  // well.
  for (uint16_t ax : {0x0009, 0x0011, 0x0100, 0x1234, 0xFFFF}) {
    Regs in = regs_ax(ax, 0x1111, 0x2222, 0x3333);
    in.si = 0x4444;
    in.di = 0x5555;
    in.es = 0x6666;
    in.ds = 0x7777;
    // Carry is set on entry, so a driver that cleared it on the way out would fail the comparison.
    in.flags = 0x0203;
    EXPECT_EQ(t_.interrupt(0x33, in), in) << std::hex << ax;
  }
}

TEST(DriverKinds, ResetAnswers) {
  struct Row {
    MouseType mouse;
    DriverKind kind;
    uint16_t bx, cx, dx;
  };
  // BX is the number of buttons, three only for the PC Mouse. CX follows the kind of mouse and DX
  // the kind of driver.
  const Row rows[] = {
      {MouseType::Ps2, DriverKind::Vendor, 2, 4, kDriverVersion},
      {MouseType::Serial, DriverKind::Vendor, 2, 2, kDriverVersion},
      {MouseType::PcMouse, DriverKind::Vendor, 3, 3, kDriverVersion},
      {MouseType::Ps2, DriverKind::Old, 2, 4, kDriverOldVersion},
      {MouseType::Serial, DriverKind::Other, 2, 2, kOtherDriverVersion},
  };
  for (const Row& row : rows) {
    TestPc t(pc_config(row.mouse, row.kind));
    Regs r = t.interrupt(0x33, regs_ax(0x00));
    EXPECT_EQ(r.ax, 0xFFFF);
    EXPECT_EQ(r.bx, row.bx);
    EXPECT_EQ(r.cx, row.cx);
    EXPECT_EQ(r.dx, row.dx);
  }
}

TEST(DriverKinds, IdentificationPointsAtTheSignature) {
  for (DriverKind kind : {DriverKind::Vendor, DriverKind::Old}) {
    TestPc t(pc_config(MouseType::Ps2, kind));
    Regs r = t.interrupt(0x33, regs_ax(0x7F));
    const char* text = reinterpret_cast<const char*>(mem_ptr(t.pc(), r.es, r.dx));
    // 7Fh answers a far pointer in ES:DX. Only the first ten characters are compared, and both
    // kinds must have them.
    EXPECT_EQ(std::string(text, 10), std::string(kDriverSignature, 10));
    EXPECT_EQ(r.ax, 0x7F);
  }
}

TEST(DriverKinds, OtherDriverHasNoIdentification) {
  TestPc t(pc_config(MouseType::Ps2, DriverKind::Other));
  Regs in = regs_ax(0x7F, 0x1111, 0x2222, 0x3333);
  in.es = 0x4444;
  // For this driver 7Fh is one more unknown function, and unchanged registers are how a program
  // can tell.
  EXPECT_EQ(t.interrupt(0x33, in), in);
}

TEST(DriverKinds, NoneLeavesTheVectorsAlone) {
  TestPc t(pc_config(MouseType::Serial, DriverKind::None));
  // A null INT 33h vector is what a program finds without a driver, so it has to be tested before
  // the interrupt is called.
  EXPECT_TRUE(machine_vector(t.pc(), 0x33).is_null());
  EXPECT_EQ(machine_vector(t.pc(), 0x0C), machine_vector(t.pc(), 0x0D));  // the BIOS's dummy routine
  EXPECT_TRUE(pic_masked(t.pc(), Irq::Com1));
  EXPECT_FALSE(mouse_driver_pointer(t.pc()).installed);
}

// --- the mode-set hook --------------------------------------------------------------------------

TEST_F(DriverTest, ModeSetErasesHidesAndKeepsTheSettings) {
  call(0x00);
  // Range and ratios differ from the reset's 0 to 639 and 8 by 16, so a mode set that ran a full
  // reset would be noticed.
  call(0x07, 0, 80, 400);
  call(0x0F, 0, 4, 8);
  put_word(kCentreCell, 0x0741);
  call(0x01);
  ASSERT_EQ(text_word(kCentreCell), 0x7041);
  t_.interrupt(0x10, regs_ax(0x0083));  // keep memory: the erase before the set shows
  EXPECT_EQ(text_word(kCentreCell), 0x0741);
  EXPECT_EQ(driver().cursor_flag, -1);
  EXPECT_EQ(driver().min_x, 80);
  EXPECT_EQ(driver().max_x, 400);
  EXPECT_EQ(driver().ratio_x, 4);
  EXPECT_EQ(driver().x, 320);
  call(0x01);  // one show after the mode set: drawn afresh on the new screen
  EXPECT_EQ(text_word(kCentreCell), 0x7041);

  t_.interrupt(0x10, regs_ax(0x0003));  // a clearing mode set leaves no cursor behind
  EXPECT_EQ(text_word(kCentreCell), 0x0720);
  EXPECT_FALSE(driver().drawn);
  // The show has to save the blank cell afresh. A word kept from before the clearing would
  // reappear as 0741h at the hide.
  call(0x01);
  call(0x02);
  EXPECT_EQ(text_word(kCentreCell), 0x0720);
}

TEST_F(DriverTest, OtherVideoCallsPassThrough) {
  // AH = 02h sets the BIOS cursor, which the BIOS data area stores with the row in the high byte.
  // The driver's INT 10h hook must hand on calls that are not mode sets.
  Regs r = regs_ax(0x0200);
  r.dx = 0x0A05;  // row 10, column 5
  t_.interrupt(0x10, r);
  EXPECT_EQ(mem_read16(pc(), kBdaSegment, bda::kCursorPositions), 0x0A05);
}

// --- bad values ---------------------------------------------------------------------------------

TEST_F(DriverTest, RatioOutsideTheClassicRangeIsIgnored) {
  call(0x00);
  // As signed words these are 0, -4 and -32768. Zero would divide by zero in the mickey step, and
  // a negative ratio would reverse the motion. Each is tried on both axes, beside a valid value on
  // the other.
  for (uint16_t bad : {0x0000, 0xFFFC, 0x8000}) {
    call(0x0F, 0, bad, 16);
    call(0x0F, 0, 8, bad);
  }
  EXPECT_EQ(driver().ratio_x, 8);
  EXPECT_EQ(driver().ratio_y, 16);
  report(8, 16);
  EXPECT_EQ(driver().x, 328);
  // The two ends of the accepted range, 1 and 32767, are still taken.
  call(0x0F, 0, 32767, 1);
  EXPECT_EQ(driver().ratio_x, 32767);
  EXPECT_EQ(driver().ratio_y, 1);
}

TEST_F(DriverTest, CursorOutsideTheScreenIsNotDrawn) {
  call(0x00);
  call(0x07, static_cast<uint16_t>(-100), static_cast<uint16_t>(-100), 30000);
  call(0x08, 0, static_cast<uint16_t>(-100), 30000);
  call(0x04, 0, 30000, 30000);
  // Copied while the cursor is hidden, after it has already moved off the screen, so that the
  // first show is covered too.
  std::vector<uint8_t> before(pc().mem, pc().mem + kMemorySize);
  call(0x01);
  report(100, 100);
  call(0x04, 0, static_cast<uint16_t>(-50), static_cast<uint16_t>(-50));
  EXPECT_EQ(driver().x, -50);
  // One axis off the screen, the other on it: the cell must not wrap onto the next or the
  // previous row.
  const std::pair<int, int> one_axis_off[] = {{640, 100}, {-8, 100}, {320, 200}, {320, -8}};
  for (auto [x, y] : one_axis_off) {
    call(0x04, 0, static_cast<uint16_t>(x), static_cast<uint16_t>(y));
    // All 32 KB of text memory are compared, not just the 4000 bytes on screen: y = 200 is row 25,
    // whose cell would lie beyond the visible page but still inside this memory.
    EXPECT_EQ(std::memcmp(before.data() + 0xB8000, pc().mem + 0xB8000, 0x8000), 0) << x << "," << y;
  }
  call(0x02);
  EXPECT_EQ(std::memcmp(before.data() + 0xB8000, pc().mem + 0xB8000, 0x8000), 0);
}

TEST_F(DriverTest, StateNamesTheSettings) {
  call(0x00);
  call(0x04, 0, 333, 107);
  // Mask 15h covers movement and the two releases, not the right press reported next, so the
  // address 0000:0042 is stored and shown but not called.
  call(0x0C, 0, 0x15, 0x0042);
  report(0, 0, 0x02);
  std::string s;
  mouse_driver_state(pc(), s);
  // Hexadecimal and decimal fields are mixed: masks and addresses are in hex, positions and counts
  // in decimal. The press is recorded at the rounded position (328, 104), not at (333, 107).
  for (const char* line : {"driver.installed=1\n", "driver.x=333\n", "driver.reported_x=328\n", "driver.cursor_flag=-1\n",
                           "driver.text_cursor=software\n", "driver.screen_mask=77FF\n", "driver.call_mask=0015\n",
                           "driver.handler=0000:0042\n", "driver.right_presses=1\n", "driver.right_press_at=328,104\n"})
    EXPECT_TRUE(has_state_line(s, line));
}

}  // namespace
