// The resident driver's later INT 33h functions (15h-31h): the state buffer, the alternate
// handlers, sensitivity, page, disable/enable, language, version and the coordinate limits.
#include <gtest/gtest.h>

#include <vector>

#include "bda.h"
#include "pc_fixture.h"
#include "uart.h"

namespace {

// Row 100 / 8 = 12 and column 320 / 8 = 40, at two bytes a cell: byte offset 2000 in the text
// page.
constexpr int kCentreCell = (12 * 80 + 40) * 2;  // the cell under (320, 100)
constexpr uint16_t kBufferSegment = 0x2000;      // free conventional memory for a state buffer

void int10_set_mode(TestPc& t, uint8_t mode) { t.interrupt(0x10, regs_ax(mode)); }

// Every test gets a machine of its own, with a PS/2 mouse unless a derived fixture passes another
// configuration. Requests go through INT 33h as a program's would; driver() looks straight into
// the driver's state for what the test does not read through a function, such as the cursor flag
// and the ratios.
class FunctionsTest : public ::testing::Test {
 protected:
  explicit FunctionsTest(const PcConfig& config = pc_config(MouseType::Ps2)) : t_(config) {}
  // Runs after each test of the derived fixtures too, so a fault fails a test whose own checks all
  // passed. A fixture that overrides TearDown has to call this one.
  void TearDown() override { expect_no_faults(t_); }

  Pc& pc() { return t_.pc(); }
  const MouseDriver& driver() { return t_.pc().mouse_driver; }
  Regs call(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) { return int33(t_, ax, bx, cx, dx); }
  // For the functions that take a far pointer in ES:DX: the offset takes DX's place, so there is
  // no separate DX argument.
  Regs call_es(uint16_t ax, uint16_t bx, uint16_t cx, FarAddr es_dx) {
    Regs r = regs_ax(ax, bx, cx, es_dx.off);
    r.es = es_dx.seg;
    return t_.interrupt(0x33, r);
  }
  // The offset counts bytes from B800:0000, not cells. The low byte of the word is the character
  // and the high byte its attribute: 0720h is a blank in attribute 07h, 7020h the same blank under
  // the default cursor.
  uint16_t text_word(int offset) { return mem_read16(pc(), 0xB800, static_cast<uint16_t>(offset)); }

  TestPc t_;
};

// Each function answers in the registers it lists and leaves every other one as it came (AX
// keeps the function number where no AX answer is given).
TEST_F(FunctionsTest, AnswersOnlyInTheirRegisters) {
  struct Row {
    const char* what;
    uint16_t ax, bx, cx, dx;   // in
    uint16_t oax, obx, ocx, odx;  // out
  };
  // The rows run in order on one machine, so 1Bh comes before anything could have changed the
  // sensitivities. The inputs mostly differ from the expected answers, which shows a register that
  // was left unwritten.
  const Row rows[] = {
      {"1Bh defaults", 0x1B, 1, 2, 3, 0x1B, 50, 50, 50},
      {"1Ch accepted", 0x1C, 3, 2, 3, 0x1C, 3, 2, 3},
      {"1Eh page 0", 0x1E, 9, 2, 3, 0x1E, 0, 2, 3},
      {"22h accepted", 0x22, 1, 2, 3, 0x22, 1, 2, 3},
      {"23h English", 0x23, 9, 2, 3, 0x23, 0, 2, 3},
      {"24h PS/2", 0x24, 0, 2, 3, 0x24, 0x0800, 0x0400, 3},
      {"26h enabled, screen maxima", 0x26, 9, 2, 3, 0x26, 0, 639, 199},
      {"31h ranges", 0x31, 9, 2, 3, 0, 0, 639, 199},
      {"19h nothing found", 0x19, 9, 0x23, 3, 0x19, 9, 0, 3},
      {"18h no shift bit", 0x18, 9, 0x03, 3, 0xFFFF, 9, 0x03, 3},
  };
  for (const Row& row : rows) {
    Regs in = regs_ax(row.ax, row.bx, row.cx, row.dx);
    in.si = 0x4444;
    in.di = 0x5555;
    in.es = 0x6666;
    in.ds = 0x7777;
    in.flags = 0x0202;
    // Starting from a copy of the input makes the one comparison cover SI, DI, ES, DS and the
    // flags as well as the four answers.
    Regs want = in;
    want.ax = row.oax;
    want.bx = row.obx;
    want.cx = row.ocx;
    want.dx = row.odx;
    EXPECT_EQ(t_.interrupt(0x33, in), want) << row.what;
  }
}

// Function 24h gives the version in BX as major and minor byte (0626h is 6.26), the mouse type in
// CH and its IRQ in CL: 0204h is a serial mouse on IRQ 4, 0400h a PS/2 mouse, whose IRQ is given
// as 0.
TEST(FunctionsVersion, TypeAndIrqFollowTheMouseAndTheVersionTheVariant) {
  struct Row {
    MouseType mouse;
    DriverKind kind;
    uint16_t bx, cx;
  };
  const Row rows[] = {
      {MouseType::Ps2, DriverKind::Vendor, 0x0800, 0x0400},
      {MouseType::Serial, DriverKind::Vendor, 0x0800, 0x0204},
      {MouseType::PcMouse, DriverKind::Vendor, 0x0800, 0x0204},
      {MouseType::Ps2, DriverKind::Old, 0x0612, 0x0400},
      {MouseType::Serial, DriverKind::Other, 0x0626, 0x0204},
  };
  for (const Row& row : rows) {
    TestPc t(pc_config(row.mouse, row.kind));
    Regs r = int33(t, 0x24);
    EXPECT_EQ(r.bx, row.bx) << mouse_name(row.mouse);
    EXPECT_EQ(r.cx, row.cx) << mouse_name(row.mouse);
    EXPECT_EQ(r.ax, 0x24);
  }
}

TEST_F(FunctionsTest, CurrentRangesAndTheScreenMaxima) {
  call(0x07, 0, 100, 50);  // reversed: swapped
  call(0x08, 0, 20, 180);
  // 31h answers minimum x, minimum y, maximum x, maximum y in AX, BX, CX, DX. 26h below still
  // gives the whole screen, since the ranges do not narrow it.
  Regs r = call(0x31);
  EXPECT_EQ(r.ax, 50);
  EXPECT_EQ(r.bx, 20);
  EXPECT_EQ(r.cx, 100);
  EXPECT_EQ(r.dx, 180);
  r = call(0x26);
  EXPECT_EQ(r.cx, 639);
  EXPECT_EQ(r.dx, 199);
  TestPc forty(pc_config());
  int10_set_mode(forty, 0x01);
  int33(forty, 0x00);
  r = int33(forty, 0x26);
  EXPECT_EQ(r.cx, 639);  // 40 columns of 16 pixels
  EXPECT_EQ(r.dx, 199);
}

// Percentages, clamped to 100, kept over both resets, and not a change of the motion.
TEST_F(FunctionsTest, SensitivityIsStoredClampedAndSurvivesResets) {
  call(0x1A, 80, 20, 30);
  for (uint16_t reset : {0x00, 0x21}) {
    call(reset);
    Regs r = call(0x1B);
    EXPECT_EQ(r.bx, 80) << std::hex << reset;
    EXPECT_EQ(r.cx, 20);
    EXPECT_EQ(r.dx, 30);
  }
  call(0x1A, 200, 0, 101);
  Regs r = call(0x1B);
  EXPECT_EQ(r.bx, 100);
  EXPECT_EQ(r.cx, 0);
  EXPECT_EQ(r.dx, 100);
  // At the default ratios, 8 mickeys across make 8 pixels and 16 down make 8: 320 + 8 = 328 and
  // 100 + 8 = 108. The vertical sensitivity of 0 stored above would have stopped the second if it
  // were applied.
  mouse_driver_report(pc(), 8, 16, 0);
  EXPECT_EQ(driver().x, 328);
  EXPECT_EQ(driver().y, 108);
}

// --- alternate handlers ---------------------------------------------------------------------------

std::vector<Regs> g_calls;
// Who was called, in call order: 0 the 0Ch handler, 1 alternate A, 2 alternate B. Entry i belongs
// to entry i of g_calls, so the two are cleared together. They are globals because a machine
// routine is a plain function and cannot reach the fixture.
std::vector<int> g_which;
void alternate_a(Pc&, Regs& r) {
  g_calls.push_back(r);
  g_which.push_back(1);
}
void alternate_b(Pc&, Regs& r) {
  g_calls.push_back(r);
  g_which.push_back(2);
}
void main_handler(Pc&, Regs& r) {
  g_calls.push_back(r);
  g_which.push_back(0);
}

class AlternateTest : public FunctionsTest {
 protected:
  void SetUp() override {
    g_calls.clear();
    g_which.clear();
    a_ = machine_add_routine(pc(), kProgramSegment, alternate_a, "alternate A");
    b_ = machine_add_routine(pc(), kProgramSegment, alternate_b, "alternate B");
    m_ = machine_add_routine(pc(), kProgramSegment, main_handler, "main handler");
  }
  // Writes the BIOS shift byte directly, with no key pressed: 01h right Shift, 02h left Shift, 04h
  // Ctrl, 08h Alt.
  void shift_keys(uint8_t flags) { set_bda8(pc(), bda::kKbdFlags1, flags); }
  FarAddr a_, b_, m_;
};

TEST_F(AlternateTest, SetFindReplaceRemoveAndTheTableLimit) {
  // The low bits of the mask are events and the high ones shift keys: 20h Shift, 40h Ctrl, 80h
  // Alt. 0023h is thus Shift with motion (01h) and left press (02h).
  EXPECT_EQ(call_es(0x18, 0, 0x0023, a_).ax, 0x18);
  Regs r = call(0x19, 0, 0x0022);  // the same shift keys, another event mask
  EXPECT_EQ(r.cx, 0x0023);
  EXPECT_EQ(r.bx, a_.seg);  // BX:DX, not ES:DX
  EXPECT_EQ(r.dx, a_.off);
  EXPECT_EQ(call(0x19, 0, 0x0043).cx, 0);
  // An entry is identified by its shift keys alone, so 0025h takes over the slot of 0023h. With
  // Ctrl (0041h) and Alt (0081h) the table then holds three, and Ctrl+Alt (00C1h) is a fourth
  // combination that finds no room.
  EXPECT_EQ(call_es(0x18, 0, 0x0025, b_).ax, 0x18);  // replaces the Shift entry
  EXPECT_EQ(call(0x19, 0, 0x0020).dx, b_.off);
  EXPECT_EQ(call_es(0x18, 0, 0x0041, a_).ax, 0x18);
  EXPECT_EQ(call_es(0x18, 0, 0x0081, a_).ax, 0x18);
  EXPECT_EQ(call_es(0x18, 0, 0x00C1, a_).ax, 0xFFFF) << "three at most";
  EXPECT_EQ(call_es(0x18, 0, 0x0020, FarAddr{0, 0}).ax, 0x18) << "0000:0000 frees the slot";
  EXPECT_EQ(call(0x19, 0, 0x0020).cx, 0);
  EXPECT_EQ(call_es(0x18, 0, 0x00C1, a_).ax, 0x18);
  call(0x21);
  EXPECT_EQ(call(0x19, 0, 0x0040).cx, 0x0041) << "21h keeps them";
  call(0x00);
  EXPECT_EQ(call(0x19, 0, 0x0040).cx, 0) << "00h clears them";
}

// Called for its events while exactly its shift keys are held, besides the 0Ch handler.
TEST_F(AlternateTest, CalledForItsEventsWithExactlyItsShiftKeys) {
  call_es(0x18, 0, 0x0022, a_);  // Shift + left press
  call_es(0x18, 0, 0x0061, b_);  // Shift+Ctrl + motion
  call_es(0x0C, 0, 0x0002, m_);
  struct Row {
    uint8_t bios_flags;
    int dx;
    uint8_t buttons;
    // The 0Ch handler comes before the alternate when both want the event.
    std::vector<int> which;
    uint16_t ax;  // of the alternate's call
  };
  const Row rows[] = {
      {0x00, 0, mouse_button::kLeft, {0}, 0},
      {0x02, 0, mouse_button::kLeft, {0, 1}, 0x02},   // left Shift
      {0x01, 5, mouse_button::kLeft, {0, 1}, 0x02},   // right Shift: motion is not in A's mask
      {0x05, 5, 0, {2}, 0x01},                       // Shift+Ctrl: B only, not A
      {0x0D, 5, 0, {}, 0},                           // with Alt too: no exact match
      {0x04, 5, 0, {}, 0},
  };
  for (const Row& row : rows) {
    // Releases the button of the row before, so that a left button in this row is a fresh press.
    // The lists are cleared only afterwards, to hold nothing but this row's calls.
    mouse_driver_report(pc(), 0, 0, 0);
    g_calls.clear();
    g_which.clear();
    shift_keys(row.bios_flags);
    mouse_driver_report(pc(), row.dx, 0, row.buttons);
    EXPECT_EQ(g_which, row.which) << int(row.bios_flags);
    // AX carries only the events the alternate asked for: in the right Shift row the mouse moves
    // and presses at once, yet A sees 02h without the motion bit.
    if (!row.which.empty() && row.which.back() != 0) {
      EXPECT_EQ(g_calls.back().ax, row.ax) << int(row.bios_flags);
    }
  }
}

// --- the state buffer -----------------------------------------------------------------------------

TEST_F(FunctionsTest, SaveThenRestoreBringsTheSettingsBack) {
  uint16_t size = call(0x15).bx;
  ASSERT_GT(size, 0);
  ASSERT_LT(size, 0x400);
  // Fills two bytes beyond the reported size, so the A5h right after the buffer shows whether 16h
  // writes too far.
  for (uint16_t i = 0; i < size + 2; ++i) mem_write8(pc(), kBufferSegment, i, 0xA5);
  // The range goes first: x = 200 lies within 100 to 400, so setting the position afterwards is
  // not clamped.
  call(0x07, 0, 100, 400);
  call(0x0F, 0, 5, 7);
  call(0x04, 0, 200, 48);
  call(0x1A, 70, 60, 40);
  call(0x0A, 0, 0x00FF, 0x0F00);
  call(0x01);
  call_es(0x16, 0, 0, FarAddr{kBufferSegment, 0});
  EXPECT_EQ(mem_read8(pc(), kBufferSegment, size), 0xA5) << "16h writes no more than 15h said";
  EXPECT_NE(mem_read8(pc(), kBufferSegment, 0), 0xA5);

  call(0x00);
  // The reset leaves the sensitivities alone, so they are overwritten by hand. Otherwise the 70
  // read back below would be there even if 17h restored nothing.
  call(0x1A, 50, 50, 50);
  call_es(0x17, 0, 0, FarAddr{kBufferSegment, 0});
  Regs r = call(0x31);
  EXPECT_EQ(r.ax, 100);
  EXPECT_EQ(r.cx, 400);
  r = call(0x03);
  EXPECT_EQ(r.cx, 200);
  EXPECT_EQ(r.dx, 48);
  EXPECT_EQ(driver().ratio_x, 5);
  EXPECT_EQ(driver().ratio_y, 7);
  EXPECT_EQ(call(0x1B).bx, 70);
  EXPECT_EQ(driver().cursor_flag, 0);
  // Row 48 / 8 = 6 and column 200 / 8 = 25 give offset 1010. The restored masks keep the blank's
  // character and set attribute 0Fh, 0F20h, which also shows that the masks came back.
  int cell = (48 / 8 * 80 + 200 / 8) * 2;
  EXPECT_EQ(text_word(cell), (0x0720 & 0x00FF) ^ 0x0F00) << "restored shown: drawn again";
}

// A buffer the program has scribbled over gives settings in their legal ranges, never a fault.
TEST_F(FunctionsTest, RestoreOfAGarbageBufferStaysSane) {
  for (uint8_t fill : {0x00, 0x7F, 0x80, 0xFF}) {
    uint16_t size = call(0x15).bx;
    // The step of 37 gives neighbouring bytes different values, wrapping at 256: from FFh the next
    // byte is 24h.
    for (uint16_t i = 0; i < size; ++i) mem_write8(pc(), kBufferSegment, i, static_cast<uint8_t>(fill + i * 37));
    call_es(0x17, 0, 0, FarAddr{kBufferSegment, 0});
    const MouseDriver& d = driver();
    // 0 is shown and anything below it hidden; a positive count is not a legal state.
    EXPECT_LE(d.cursor_flag, 0) << int(fill);
    EXPECT_GE(d.ratio_x, 1);
    EXPECT_GE(d.ratio_y, 1);
    // The remainder is the motion not yet worth a step, so it has to stay smaller than the ratio.
    EXPECT_LT(d.rem_x < 0 ? -d.rem_x : d.rem_x, d.ratio_x);
    EXPECT_LE(d.min_x, d.max_x);
    EXPECT_LE(d.min_y, d.max_y);
    EXPECT_GE(d.x, d.min_x);
    EXPECT_LE(d.x, d.max_x);
    EXPECT_LE(d.sensitivity_x, 100);
    EXPECT_LT(d.page, 8);
    // The garbage may have left handler addresses in the driver. The main handler and the
    // alternates are removed before the reports below, which could otherwise call into nowhere and
    // fault.
    call_es(0x0C, 0, 0, FarAddr{0, 0});
    for (int i = 0; i < kAlternateHandlers; ++i) call_es(0x18, 0, d.alternate[i].mask, FarAddr{0, 0});
    mouse_driver_report(pc(), 40, -40, mouse_button::kLeft);
    mouse_driver_report(pc(), 0, 0, 0);
    call(0x00);
  }
}

// --- page -------------------------------------------------------------------------------------------

TEST_F(FunctionsTest, CursorIsDrawnOnThePageOfFunction1Dh) {
  call(0x1D, 1);
  EXPECT_EQ(call(0x1E).bx, 1);
  call(0x01);
  EXPECT_EQ(text_word(0x1000 + kCentreCell), 0x7020) << "page 1 starts 1000h bytes in";
  EXPECT_EQ(text_word(kCentreCell), 0x0720);
  // The page change alone moves a shown cursor: the cell on the old page gets its contents back
  // and the same cell on the new page is inverted, with no further 01h.
  call(0x1D, 0);
  EXPECT_EQ(text_word(0x1000 + kCentreCell), 0x0720) << "moved off page 1";
  EXPECT_EQ(text_word(kCentreCell), 0x7020);
  call(0x1D, 2);
  int10_set_mode(t_, 0x03);
  EXPECT_EQ(call(0x1E).bx, 0) << "a mode set goes back to page 0";
  call(0x1D, 3);
  call(0x00);
  EXPECT_EQ(call(0x1E).bx, 0);
}

// --- disable and enable -------------------------------------------------------------------------

TEST_F(FunctionsTest, DisableUnhooksStopsAndKeepsAnswering) {
  // This local hides the int33 helper within the test; call() still reaches the helper.
  FarAddr int33 = machine_vector(pc(), 0x33);
  FarAddr driver_int10 = machine_vector(pc(), 0x10);
  call(0x01);
  // BX goes in as 1111h, so the zero expected back must have been written by the driver.
  Regs r = call(0x1F, 0x1111);
  EXPECT_EQ(r.ax, 0x1F);
  EXPECT_EQ(r.es, 0x0000);  // INT 33h before the driver: this board leaves it empty
  EXPECT_EQ(r.bx, 0x0000);
  EXPECT_EQ(machine_vector(pc(), 0x33), int33) << "INT 33h stays hooked";
  EXPECT_NE(machine_vector(pc(), 0x10), driver_int10);
  EXPECT_EQ(text_word(kCentreCell), 0x0720) << "the cursor is erased";
  EXPECT_EQ(call(0x26).bx, 0xFFFF);
  mouse_driver_report(pc(), 16, 0, mouse_button::kLeft);
  EXPECT_EQ(call(0x03).cx, 320) << "no motion while disabled";
  EXPECT_EQ(call(0x03).bx, 0);
  EXPECT_EQ(call(0x1F).ax, 0xFFFF) << "already disabled";

  EXPECT_EQ(call(0x20).ax, 0x20);
  EXPECT_EQ(machine_vector(pc(), 0x10), driver_int10);
  EXPECT_EQ(call(0x26).bx, 0);
  EXPECT_EQ(driver().cursor_flag, -1) << "hidden until a show";
  mouse_driver_report(pc(), 16, 0, 0);
  // 320 + 16: the 16 mickeys reported while disabled were dropped, not saved up, or this would be
  // 352.
  EXPECT_EQ(call(0x03).cx, 336);
  call(0x1F);
  call(0x00);
  EXPECT_EQ(call(0x26).bx, 0) << "00h enables again";
}

// Does nothing: only its address in the vector matters.
void other_int10(Pc&, Regs&) {}

// Putting the old vector back would cut the later hook out of the chain. The refusal therefore has
// to leave everything as it was: the vector still the newcomer's and the driver still enabled.
TEST_F(FunctionsTest, DisableIsRefusedWhenTheVideoVectorWasHookedSince) {
  FarAddr other = machine_add_routine(pc(), kProgramSegment, other_int10, "a later INT 10h hook");
  machine_set_vector(pc(), 0x10, other);
  EXPECT_EQ(call(0x1F).ax, 0xFFFF);
  EXPECT_EQ(machine_vector(pc(), 0x10), other);
  EXPECT_EQ(call(0x26).bx, 0);
}

class SerialFunctionsTest : public FunctionsTest {
 protected:
  SerialFunctionsTest() : FunctionsTest(pc_config(MouseType::Serial)) {}
};

// IRQ 4 arrives at vector 0Ch and is bit 10h of the mask register at port 21h, where a set bit
// closes the line. Disabling has to undo all three parts, the vector, the UART's interrupt enable
// and the mask, and enabling has to set them again.
TEST_F(SerialFunctionsTest, DisableGivesTheSerialLineBackAndEnableTakesItAgain) {
  FarAddr irq4 = machine_vector(pc(), 0x0C);
  uint8_t imr = t_.in(0x21);
  ASSERT_EQ(imr & 0x10, 0);
  EXPECT_EQ(call(0x1F).ax, 0x1F);
  EXPECT_NE(machine_vector(pc(), 0x0C), irq4);
  EXPECT_EQ(t_.in(uart::kCom1Base + uart::kInterruptEnable), 0);
  EXPECT_EQ(t_.in(0x21) & 0x10, 0x10) << "masked again, as the driver found it";
  call(0x20);
  EXPECT_EQ(machine_vector(pc(), 0x0C), irq4);
  EXPECT_EQ(t_.in(uart::kCom1Base + uart::kInterruptEnable), uart::kIerReceive);
  EXPECT_EQ(t_.in(0x21) & 0x10, 0);
}

}  // namespace

namespace {

// --- graphics modes -------------------------------------------------------------------------------

// The board's adapter has text modes only: the BIOS data area is given the mode as a graphics
// BIOS would leave it, and the driver learns it at the reset.
TEST_F(FunctionsTest, GraphicsModesHaveTheirOwnVirtualScreenAndNoCells) {
  struct Row {
    uint8_t mode;
    uint16_t max_x, max_y;
    uint16_t x, y;  // 03h after 04h(333, 107)
  };
  // The reported position is rounded down to the mode's step: 333 becomes 328 in cells of 8, 332
  // where only even coordinates exist, and stays 333 elsewhere.
  const Row rows[] = {
      {0x03, 639, 199, 328, 104},  // text: cells of 8
      {0x04, 639, 199, 332, 107},  // 320 pixels: even coordinates
      {0x06, 639, 199, 333, 107},
      {0x0D, 639, 199, 332, 107},
      {0x0E, 639, 199, 333, 107},
      {0x10, 639, 349, 333, 107},
      {0x12, 639, 479, 333, 107},
      {0x13, 639, 199, 332, 107},
      {0x6A, 639, 199, 333, 107},  // unknown to the driver
  };
  for (const Row& row : rows) {
    set_bda8(pc(), bda::kVideoMode, row.mode);
    call(0x00);
    Regs r = call(0x26);
    EXPECT_EQ(r.cx, row.max_x) << std::hex << int(row.mode);
    EXPECT_EQ(r.dx, row.max_y) << std::hex << int(row.mode);
    r = call(0x03);
    EXPECT_EQ(r.cx, 320) << "centred";
    // The division binds tighter than the &, so the middle is taken first and then rounded: 200 /
    // 2 = 100, which text mode reports as 96. A maximum of 349 gives 175, and 479 gives 240.
    EXPECT_EQ(r.dx, (row.max_y + 1) / 2 & (row.mode == 0x03 ? ~7 : ~0));
    call(0x04, 0, 333, 107);
    r = call(0x03);
    EXPECT_EQ(r.cx, row.x) << std::hex << int(row.mode);
    EXPECT_EQ(r.dx, row.y) << std::hex << int(row.mode);
    // y = 470 is beyond most of these screens and is clamped: to 199, reported as 192 in text, to
    // 349 in mode 10h, and not at all in mode 12h. x = 600 divides by 8, so it reads the same in
    // every mode.
    call(0x04, 0, 600, 470);
    EXPECT_EQ(call(0x03).dx, std::min<uint16_t>(470, row.max_y) & (row.mode == 0x03 ? ~7 : ~0));
    mouse_driver_report(pc(), 0, 0, mouse_button::kLeft);
    mouse_driver_report(pc(), 0, 0, 0);
    EXPECT_EQ(call(0x05, 0).cx, 600) << "the press where the cursor is";
    call(0x01);  // no text cursor in a graphics mode: text memory stays as it is
    // Column 600 / 8 = 75 and row 199 / 8 = 24, the cell under the clamped position.
    EXPECT_EQ(text_word((24 * 80 + 75) * 2), row.mode == 0x03 ? 0x7020 : 0x0720) << std::hex << int(row.mode);
    // Takes the text row's cursor off again, since the rows after it expect 0720h in that same
    // cell.
    call(0x02);
  }
}

}  // namespace
