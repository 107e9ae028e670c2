// Start-up and the ways out: the hidden word's credits banner, the driver check (the title box
// left on the screen when the driver is refused), and the exit through the EXIT button or a key
// with status 0 and the drive put back.
#include <gtest/gtest.h>

#include "bda.h"
#include "cp437.h"
#include "machine.h"
#include "program_fixture.h"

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
                                           RefusalCase{DriverKind::None, DisplayType::Mono, 0x87}));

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

}  // namespace
