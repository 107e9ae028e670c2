// The Tracking Speed button: the highest speed per axis that bursts of 1200 motion-counter reads
// show for a steady motion, the wipe of a maximum of 30000 or more, the right button's reset, the
// left button's end, and keys that change nothing.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "timing_fixture.h"

namespace {

const char kStillLine[] = "X =     0  Y =     0 in dots/sec.";

// A burst is 1200 driver calls of about 100 us: 0.12 s. Its sum holds the reports that came in
// it, give or take one; the DOS clock, ticking every 55 ms, reads it as 10 or 11 hundredths when
// it spans two ticks (and 16 or 17 for three). The highest speed is the one of a two-tick burst.
constexpr double kBurstSeconds = 0.12;
double speed_low(double v, double rate_hz) { return v * (kBurstSeconds - 1 / rate_hz) * 100 / 11; }
double speed_high(double v, double rate_hz) { return v * (kBurstSeconds + 1 / rate_hz) * 100 / 10; }

class TrackingSpeedTest : public ProgramTest {
 protected:
  void open_tracking_speed(const PcConfig& config = timing_config(MouseType::Ps2)) {
    start(config);
    click_button(kTrackingSpeedButton);
    ASSERT_TRUE(s().run_until_text("MAX Tracking Speed recorded", 3000)) << s().screen_text();
    ASSERT_TRUE(s().run_until([this] { return speed_line() == kStillLine; }, 3000)) << speed_line();
  }

  std::string speed_line() const { return s().text_at(2, 21, 33); }
  bool line_blank() const { return speed_line() == std::string(33, ' '); }

  bool read_maxima(int& x, int& y) const {
    return std::sscanf(speed_line().c_str(), "X = %d  Y = %d in dots/sec.", &x, &y) == 2;
  }
};

class SteadySpeedTest : public TrackingSpeedTest, public ::testing::WithParamInterface<int> {};

TEST_P(SteadySpeedTest, SteadyMotionShowsItsSpeed) {
  const int v = GetParam();
  open_tracking_speed();
  start_motion(s(), v, 24000);
  s().run_for(1500);
  // Read for 20 seconds: the bursts' start drifts through every hundredth, so some straddle a
  // second of the clock (hundredths 95 to 03, say) and are measured like the others.
  for (int reading = 0; reading < 40; ++reading) {
    s().run_for(500);
    int x = -1, y = -1;
    ASSERT_TRUE(read_maxima(x, y)) << speed_line();
    EXPECT_GE(x, speed_low(v, 100)) << "reading " << reading;
    EXPECT_LE(x, speed_high(v, 100)) << "reading " << reading;
    EXPECT_EQ(y, 0) << "a horizontal motion moves no Y counter";
  }
}

INSTANTIATE_TEST_SUITE_P(Speeds, SteadySpeedTest, ::testing::Values(500, 2000, 8000, 20000));

// 30000 or more is written and wiped in the same pass: while the mouse moves that fast the line
// is blank, never left showing such a maximum.
TEST_F(TrackingSpeedTest, MaximumOf30000OrMoreIsWiped) {
  open_tracking_speed();
  s().pc().ps2_mouse.rate_hz = 200;  // 200 counts a report, within a packet's 255
  start_motion(s(), 40000, 4000);
  s().run_for(600);
  int blank = 0, readings = 0;
  for (; readings < 30; ++readings) {
    s().run_for(100);
    if (line_blank()) {
      ++blank;
      continue;
    }
    int x = 0, y = 0;
    ASSERT_TRUE(read_maxima(x, y)) << speed_line();
    if (x >= 30000) {  // caught between the write and the wipe
      s().run_for(20);
      EXPECT_TRUE(line_blank()) << speed_line();
    }
  }
  EXPECT_GT(blank, readings / 2);
}

TEST_F(TrackingSpeedTest, RightButtonResetsTheMaxima) {
  open_tracking_speed();
  start_motion(s(), 2000, 3000);
  s().run_for(4500);
  int x = 0, y = 0;
  ASSERT_TRUE(read_maxima(x, y)) << speed_line();
  EXPECT_GE(x, speed_low(2000, 100)) << "the maximum stays once the mouse is still";
  s().click(hand_button::kRight);
  EXPECT_TRUE(s().run_until([this] { return speed_line() == kStillLine; }, 2000)) << speed_line();
}

// A burst within one tick of the DOS clock (here the clock stands still: the timer's interrupt is
// masked) has dt 0: its raw sums stand as the speeds.
TEST_F(TrackingSpeedTest, BurstWithinOneClockTickShowsTheRawSum) {
  open_tracking_speed();
  s().pc().pic.master.imr |= 0x01;  // IRQ 0
  start_motion(s(), 2000, 4000);
  s().run_for(3000);
  int x = 0, y = 0;
  ASSERT_TRUE(read_maxima(x, y)) << speed_line();
  EXPECT_GE(x, 2000 * (kBurstSeconds - 0.01));
  EXPECT_LE(x, 2000 * (kBurstSeconds + 0.01));
}

// The left click that chose the test does not end it; a later one does, after its burst.
TEST_F(TrackingSpeedTest, LeftButtonEndsTheTest) {
  open_tracking_speed();
  s().run_for(2000);
  EXPECT_TRUE(s().screen_contains("Press left button to quit the test"));
  s().click(hand_button::kLeft);
  ASSERT_TRUE(s().run_until_text("Press any key to EXIT.", 2000)) << s().screen_text();
  EXPECT_FALSE(s().screen_contains("MAX Tracking Speed recorded"));
  EXPECT_FALSE(s().screen_contains("dots/sec."));
  EXPECT_FALSE(s().ended());
}

TEST_F(TrackingSpeedTest, KeysDoNothing) {
  open_tracking_speed();
  s().type("q ");
  s().key(keys::kEsc);
  s().key(keys::kEnter);
  start_motion(s(), 2000, 2000);
  s().run_for(3000);
  EXPECT_TRUE(s().screen_contains("MAX Tracking Speed recorded"));
  int x = 0, y = 0;
  ASSERT_TRUE(read_maxima(x, y)) << speed_line();
  EXPECT_GE(x, speed_low(2000, 100)) << "still measuring";
  EXPECT_FALSE(s().ended());
}

}  // namespace
