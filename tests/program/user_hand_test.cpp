// The terminal's pointer driving the program: what the mouse reports is what the pointer moved,
// whether the cursor can follow or not. A mouse in remote mode holds the pointer's counts for
// Read Data, a narrowed range leaves the Resolution count with only the pointer's motion, and a
// free sweep reads as its speed in Tracking Speed.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "hand.h"
#include "mouse_driver.h"
#include "ps2_fixture.h"
#include "timing_fixture.h"

namespace {

// The pointer as a terminal reports it: taken up where the driver's cursor is, then moved in
// reports of a few pixels at the terminal's pace.
class TerminalPointer {
 public:
  explicit TerminalPointer(Session& s) : s_(s) {
    PointerInfo p = mouse_driver_pointer(s_.pc());
    x_ = p.x;
    y_ = p.y;
    hand_track_pointer(s_.pc(), x_, y_);
    s_.run_for(100);
  }
  // By dx, dy in `reports` reports, one every interval_ms.
  void sweep(int dx, int dy, int reports, int interval_ms) {
    int from_x = x_, from_y = y_;
    for (int i = 1; i <= reports; ++i) {
      s_.run_for(interval_ms);
      x_ = from_x + dx * i / reports;
      y_ = from_y + dy * i / reports;
      hand_track_pointer(s_.pc(), x_, y_);
    }
  }
  // Until the hand rests, and 200 ms more.
  void rest() {
    s_.run_until([this] { return !hand_busy(s_.pc()); }, 3000);
    s_.run_for(200);
  }
  int x() const { return x_; }

 private:
  Session& s_;
  int x_ = 0, y_ = 0;
};

class Ps2PointerTest : public Ps2Test {};

// In remote mode the device only counts; Read Data gives what the pointer moved: 14 cells to the
// right, 112 counts at the ratio of 8, no overflow, nothing on the other axis.
TEST_F(Ps2PointerTest, RemoteModeReadDataGivesThePointersCounts) {
  start_ps2();
  open_menu();
  s().type("8");
  ASSERT_TRUE(commands_waiting()) << s().screen_text();
  s().type("3");
  ASSERT_TRUE(commands_waiting());
  ASSERT_EQ(panel(15).substr(0, 14), "   Remote Mode");
  TerminalPointer pointer(s());
  pointer.sweep(14 * 8, 0, 14, 15);
  pointer.rest();
  s().run_for(1000);
  s().type("7");
  ASSERT_TRUE(shows(1, 20, "The Return data are : (HEX)", 2000));
  EXPECT_TRUE(shows(3, 21, " 8,  70,   0  ")) << s().text_at(3, 21, 14);
}

class PointerResolutionTest : public DriverTest {};

// Against a narrowed range the count grows by the pointer's motion, through the ratio (8 mickeys
// for 8 pixels across, 16 down), and not by a count more while the pointer rests.
TEST_F(PointerResolutionTest, RangeLeavesTheCountWithThePointersMotion) {
  start_on(kSerialColor);
  // The driver's reset left the cursor on (320, 96), cell (40, 12): the Resolution button.
  s().click(hand_button::kLeft);
  ASSERT_TRUE(shows(1, 20, "The count is  X :   320  Y :    96"));
  driver_call(0x07, 0, 400);
  driver_call(0x08, 0, 120);
  TerminalPointer pointer(s());
  pointer.sweep(240, 64, 12, 20);
  pointer.rest();
  EXPECT_EQ(driver_int("x"), 400);
  EXPECT_EQ(driver_int("y"), 120);
  EXPECT_TRUE(shows(1, 20, "The count is  X :   560  Y :   224")) << s().text_at(1, 20, 34);
  s().run_for(1000);
  EXPECT_EQ(s().text_at(1, 20, 34), "The count is  X :   560  Y :   224");
}

// A sweep back and forth at 2000 pixels a second reads as that speed (the ratio of 8 makes a
// mickey of each pixel across), on a PS/2 mouse at 100 reports a second and on a serial one.
class PointerSweepTest : public ProgramTest, public ::testing::WithParamInterface<MouseType> {};

TEST_P(PointerSweepTest, FreeSweepReadsItsSpeedInTrackingSpeed) {
  const double rate_hz = GetParam() == MouseType::Ps2 ? 100 : 44.4;
  start(timing_config(GetParam()));
  click_button(kTrackingSpeedButton);
  ASSERT_TRUE(s().run_until_text("MAX Tracking Speed recorded", 3000)) << s().screen_text();
  TerminalPointer pointer(s());
  pointer.sweep(80 - pointer.x(), 0, 20, 16);
  for (int pass = 0; pass < 8; ++pass) pointer.sweep(pass % 2 == 0 ? 480 : -480, 0, 15, 16);  // 32 pixels each
  pointer.rest();
  int x = -1, y = -1;
  ASSERT_EQ(std::sscanf(s().text_at(2, 21, 33).c_str(), "X = %d  Y = %d in dots/sec.", &x, &y), 2)
      << s().text_at(2, 21, 33);
  // A burst of 0.12 s holds the reports of its time give or take one, and spans 10 or 11
  // hundredths of the DOS clock.
  EXPECT_GE(x, 2000 * (0.12 - 1 / rate_hz) * 100 / 11);
  EXPECT_LE(x, 2000 * (0.12 + 1 / rate_hz) * 100 / 10);
  EXPECT_EQ(y, 0);
}

INSTANTIATE_TEST_SUITE_P(Mice, PointerSweepTest, ::testing::Values(MouseType::Ps2, MouseType::Serial),
                         [](const ::testing::TestParamInfo<MouseType>& info) { return mouse_name(info.param); });

}  // namespace
