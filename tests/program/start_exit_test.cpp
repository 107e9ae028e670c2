// Start-up and the ways out: the hidden word's credits banner, the driver check (the title box
// left on the screen when the driver is refused), and the exit through the EXIT button or a key
// with status 0 and the drive put back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bda.h"
#include "cp437.h"
#include "machine.h"
#include "program_fixture.h"
#include "shell/main_loop.h"
#include "shell/program_entry.h"

namespace {

constexpr const char* kCreditsBanner[] = {
    "╔═══════════════════════════════════════════╗",
    "║     ZEM Mouse Test Program  V8.00         ║",
    "║     Copyright (C) ZEM Corporation         ║",
    "║     All rights reserved.                  ║",
    "║                                           ║",
    "╚═══════════════════════════════════════════╝",
};

std::string banner_bytes() {
  std::string expected;
  for (const char* line : kCreditsBanner) {
    std::string bytes;
    EXPECT_TRUE(utf8_to_cp437(line, bytes));
    expected += bytes + "\r\n";
  }
  return expected;
}

constexpr const char* kTitleBox[] = {
    "╔══════════════════════════════════════════════════╗",
    "║    ZEM Mouse Test Program  Version 8.00          ║",
    "║                                                  ║",
    "╚══════════════════════════════════════════════════╝",
};

constexpr const char* kRefusal = "Mouse driver not install or version error.";

using StartExitTest = ProgramTest;

class CreditsBannerTest : public ProgramTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(CreditsBannerTest, HiddenWordPrintsBannerAndLeavesScreenAlone) {
  boot(program_config(), {GetParam()});
  ASSERT_TRUE(s().run_until_exit());
  EXPECT_EQ(s().exit_status(), 0);
  EXPECT_EQ(s().console_bytes(), banner_bytes());
  EXPECT_FALSE(s().pc().video.touched) << "the banner path must not touch the video";
}

INSTANTIATE_TEST_SUITE_P(AnyCase, CreditsBannerTest, ::testing::Values("zorozizazi", "ZOROZIZAZI", "ZoRoZiZaZi"));

TEST_F(StartExitTest, LongerWordIsIgnored) {
  boot(program_config(), {"zorozizazis"});
  ASSERT_TRUE(wait_main_screen());
  EXPECT_EQ(s().console_output(), "");
}

struct RefusalCase {
  DriverKind driver;
  DisplayType display;
  uint8_t box_attr;  // the title box's last animation step
};
std::string refusal_name(const ::testing::TestParamInfo<RefusalCase>& info) {
  return std::string(driver_name(info.param.driver)) + display_name(info.param.display);
}
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << driver_name(c.driver) << " " << display_name(c.display); }

class RefusalTest : public ProgramTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(RefusalTest, TitleBoxAndMessageStayOnScreen) {
  const RefusalCase& c = GetParam();
  boot(program_config(MouseType::Serial, c.display, c.driver));
  ASSERT_TRUE(s().run_until_exit());
  EXPECT_EQ(s().exit_status(), 0);
  for (int r = 0; r < 4; ++r) {
    EXPECT_EQ(s().text_at(14, 5 + r, 52), kTitleBox[r]) << "title box row " << r;
    EXPECT_TRUE(cells_have_attr(14, 5 + r, 52, c.box_attr)) << "title box row " << r;
  }
  EXPECT_EQ(s().text_at(0, 23, 42), kRefusal);
  EXPECT_EQ(s().beeps(), 2);
  // A line end and seven spaces after the message, and the text cursor back on.
  TextCursor cursor = video_cursor(s().pc());
  EXPECT_TRUE(cursor.visible);
  EXPECT_EQ(cursor.col, 7);
  EXPECT_EQ(cursor.row, 24);
}

INSTANTIATE_TEST_SUITE_P(Drivers, RefusalTest,
                         ::testing::Values(RefusalCase{DriverKind::Other, DisplayType::Color, 0x71},
                                           RefusalCase{DriverKind::None, DisplayType::Color, 0x71},
                                           RefusalCase{DriverKind::Other, DisplayType::Mono, 0x87},
                                           RefusalCase{DriverKind::None, DisplayType::Mono, 0x87}),
                         refusal_name);

TEST_F(StartExitTest, OldVendorDriverIsAcceptedByItsSignature) {
  start(program_config(MouseType::Serial, DisplayType::Color, DriverKind::Old));
  EXPECT_FALSE(s().screen_contains(kRefusal));
  EXPECT_EQ(s().text_at(61, 21, 15), "Microsoft  Mode");
}

TEST_F(StartExitTest, ExitButtonEndsWithStatusZeroAndClearsScreen) {
  start();
  click_at(45, 16);
  ASSERT_TRUE(s().run_until_exit());
  EXPECT_EQ(s().exit_status(), 0);
  for (int row = 0; row < 25; ++row) EXPECT_EQ(s().row_text(row), std::string(80, ' ')) << "row " << row;
}

TEST_F(StartExitTest, KeyEndsProgramAndIsConsumed) {
  start();
  s().type("q");
  ASSERT_TRUE(s().run_until_exit());
  EXPECT_EQ(s().exit_status(), 0);
  const Pc& pc = s().pc();
  EXPECT_EQ(mem_read16(pc, kBdaSegment, bda::kKbdBufferHead), mem_read16(pc, kBdaSegment, bda::kKbdBufferTail))
      << "the key that ended the program is still in the keyboard buffer";
}

TEST_F(StartExitTest, DriveCurrentAtStartIsCurrentAfterExit) {
  boot();
  s().pc().dos.current_drive = 0;  // A:
  ASSERT_TRUE(wait_main_screen());
  s().pc().dos.current_drive = 2;  // C:, changed behind the program's back
  s().type("x");
  ASSERT_TRUE(s().run_until_exit());
  EXPECT_EQ(s().pc().dos.current_drive, 0);
}

// --- the driver's answers ----------------------------------------------------------------------

// An impostor chained in front of the vendor's driver, as another program could chain itself (the
// fixture's spy, which records every call): where a case says so, it puts its own answer in place
// of the reset's four registers and points the identification's ES:DX at its own text.
struct Answer {
  uint16_t status, buttons, mode, version;
  const char* text;
};
constexpr uint16_t kTextOffset = 0x0800;  // in the spy's segment, clear of its routine

void rewrite(Pc& pc, Regs& r, uint16_t function, const Answer& answer) {
  if (function == 0x00) {
    r.ax = answer.status;
    r.bx = answer.buttons;
    r.cx = answer.mode;
    r.dx = answer.version;
  }
  if (function == 0x7F) {
    uint16_t off = kTextOffset;
    for (const char* c = answer.text; *c; ++c) mem_write8(pc, kSpySegment, off++, static_cast<uint8_t>(*c));
    mem_write8(pc, kSpySegment, off, 0);
    r.es = kSpySegment;
    r.dx = kTextOffset;
  }
}

class DriverAnswerTest : public ProgramTest {
 protected:
  // Boots the PC with the spy in front of the vendor's driver, answering for it when rewriting;
  // the program has not run yet.
  void boot_behind_impostor(bool rewriting, const Answer& answer = {}) {
    boot(program_config());
    if (rewriting)
      spy([answer](Pc& pc, Regs& r, uint16_t function) { rewrite(pc, r, function, answer); });
    else
      spy();
  }
};

TEST_F(DriverAnswerTest, DriverCallsFromTheStartUntilTheFirstPoll) {
  ZEM_BUILT_IN_PROGRAM_ONLY();
  boot_behind_impostor(false);
  ASSERT_TRUE(wait_main_screen());
  std::vector<DriverCall> calls = driver_spy::calls;
  size_t first_poll = 0;
  while (first_poll < calls.size() && calls[first_poll].ax != 0x03) ++first_poll;
  calls.resize(first_poll);
  // Hide; the title box's eight attribute rows, each inside its own hide and show; reset;
  // identification; then the main screen's show, the message area's hide and show, and the show
  // of run_shell.
  EXPECT_EQ(hex_functions(calls),
            "02 02 01 02 01 02 01 02 01 02 01 02 01 02 01 02 01 00 7F 01 02 01 01");
}

struct AnswerCase {
  Answer answer;
  bool accepted;
  int16_t mode;  // mouse_mode when accepted
  const char* why;
};
void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.why; }

class DriverAnswerCaseTest : public DriverAnswerTest, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(DriverAnswerCaseTest, AnswerDecidesAcceptanceAndMode) {
  ZEM_BUILT_IN_PROGRAM_ONLY();
  const AnswerCase& c = GetParam();
  boot_behind_impostor(true, c.answer);
  if (!c.accepted) {
    ASSERT_TRUE(s().run_until_exit());
    EXPECT_EQ(s().exit_status(), 0);
    EXPECT_EQ(s().text_at(0, 23, 42), kRefusal);
    return;
  }
  ASSERT_TRUE(wait_main_screen()) << s().screen_text();
  EXPECT_EQ(mouse_mode, c.mode);
  EXPECT_EQ(has_middle_button, c.mode == 3 ? 1 : 0);
  // The picture and the label follow the mode: the three-button picture for mode 3 alone, a
  // label for modes 2, 3 and 4 alone.
  EXPECT_EQ(s().text_at(59, 11, 19), c.mode == 3 ? "╔═════╦══╩══╦═════╗" : "╔════════╬════════╗");
  const char* label = c.mode == 2   ? "Microsoft  Mode"
                      : c.mode == 3 ? " PC Mouse Mode "
                      : c.mode == 4 ? "   PS/2 Mode   "
                                    : "               ";
  EXPECT_EQ(s().text_at(61, 21, 15), label);
}

constexpr uint16_t kInstalled = 0xFFFF;
constexpr uint16_t kVersion = 0x0800;  // the lowest accepted without the identification
constexpr const char* kSignature = "ZEMMOUSE80";

INSTANTIATE_TEST_SUITE_P(
    Answers, DriverAnswerCaseTest,
    ::testing::Values(
        AnswerCase{{kInstalled, 2, 4, kVersion, kSignature}, true, 4, "mode 4 from CX"},
        AnswerCase{{kInstalled, 3, 0, kVersion, kSignature}, true, 3, "CX 0: the button count, 3"},
        AnswerCase{{kInstalled, 2, 0, kVersion, kSignature}, true, 2, "CX 0: the button count, 2"},
        AnswerCase{{kInstalled, 3, 0xFFFF, kVersion, kSignature}, true, 3, "CX -1 is not above 2"},
        AnswerCase{{kInstalled, 2, 5, kVersion, kSignature}, true, 5, "mode 5: no label"},
        AnswerCase{{kInstalled, 2, 2, 0x07FF, kSignature}, true, 2, "old version, signature"},
        AnswerCase{{kInstalled, 2, 2, 0x07FF, "ZEMMOUSE80 and more"}, true, 2, "bytes after the tenth"},
        AnswerCase{{kInstalled, 2, 2, kVersion, "other"}, true, 2, "version, no signature"},
        AnswerCase{{kInstalled, 2, 2, 0x07FF, "ZEMMOUSE8X"}, false, 0, "tenth character differs"},
        AnswerCase{{kInstalled, 2, 2, 0x07FF, "XEMMOUSE80"}, false, 0, "first character differs"},
        AnswerCase{{kInstalled, 2, 2, 0x07FF, "ZEMMOUSE8"}, false, 0, "nine characters"},
        AnswerCase{{kInstalled, 2, 2, 0x8000, "other"}, false, 0, "version 8000h is negative"},
        AnswerCase{{0x0000, 2, 2, kVersion, kSignature}, false, 0, "status 0"}));

}  // namespace
