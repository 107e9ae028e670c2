// The Report Rate button: the figure each method shows for a mouse moving steadily at a known
// report rate, which method the machine and the DOS version select, which driver events count,
// and how the space bar and other keys end a pass.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "timing_fixture.h"

namespace {

// The count method waits for the (N+1)th event after its first clock reading, N = 40 in
// Microsoft mode and 24 otherwise: at rate_hz that takes N/R to (N+1)/R, and the DOS clock reads
// each end to within one of its ticks (plus the hundredths it truncates).
double count_low(double rate_hz, int n) { return n / ((n + 1) / rate_hz + kDosTickSeconds + 0.01); }
double count_high(double rate_hz, int n) { return n / (n / rate_hz - kDosTickSeconds - 0.01); }

constexpr int kMotionCountsPerSecond = 1000;  // a report's worth of motion at every sample

struct LineRateCase {
  const char* name;
  MouseType mouse;
  double rate_hz;  // reports a second the mouse sends at 1200 baud
  int count_n;     // the count method's numerator in this mode
};
void PrintTo(const LineRateCase& c, std::ostream* os) { *os << c.name; }

class SerialRateTest : public ReportRateTest, public ::testing::WithParamInterface<LineRateCase> {};

TEST_P(SerialRateTest, AlarmMethodShowsTheLineRate) {
  const LineRateCase& c = GetParam();
  open_report_rate(timing_config(c.mouse));
  start_motion(s(), kMotionCountsPerSecond, 12000);
  std::vector<int> figures = alarm_figures(8);
  ASSERT_EQ(figures.size(), 8u);
  // A window holds the reports of its second, one more or less. The DOS build's loop between the
  // alarm and its reading of the count runs on the core (painting the last figure included),
  // so a window's ends may move by up to one report period more.
  const double tolerance = program_build() == ProgramBuild::BuiltIn ? 1.0 : 2.0;
  for (size_t i = 1; i < figures.size(); ++i) {  // the first window holds the start of the motion
    EXPECT_LE(std::abs(figures[i] - c.rate_hz), tolerance) << "window " << i << ": " << figures[i];
  }
  EXPECT_EQ(value_text().find('.'), std::string::npos) << "whole numbers only: " << value_text();
}

TEST_P(SerialRateTest, CountMethodShowsTheLineRateOnTheDosClock) {
  const LineRateCase& c = GetParam();
  open_report_rate(timing_config(c.mouse, MachineModel::Xt));
  start_motion(s(), kMotionCountsPerSecond, 15000);
  s().run_for(2500);  // past the first measurement, which holds the start of the motion
  for (double figure : count_figures(8, 1000)) {
    EXPECT_GE(figure, count_low(c.rate_hz, c.count_n));
    EXPECT_LE(figure, count_high(c.rate_hz, c.count_n));
  }
  EXPECT_NE(value_text().find('.'), std::string::npos) << "two decimals: " << value_text();
}

INSTANTIATE_TEST_SUITE_P(Mice, SerialRateTest,
                         ::testing::Values(LineRateCase{"TwoButton", MouseType::Serial, 1200.0 / 27, 40},
                                           LineRateCase{"ThreeButton", MouseType::PcMouse, 24.0, 24}),
                         case_name<LineRateCase>);

struct Ps2RateCase {
  int item;  // the rate list's item: 1 = 10 .. 7 = 200 reports a second
  int rate_hz;
};
void PrintTo(const Ps2RateCase& c, std::ostream* os) { *os << "item " << c.item << ", " << c.rate_hz << " Hz"; }

class Ps2RateTest : public ReportRateTest, public ::testing::WithParamInterface<Ps2RateCase> {};

TEST_P(Ps2RateTest, AlarmMethodShowsTheSampleRate) {
  const Ps2RateCase& c = GetParam();
  open_report_rate(timing_config(MouseType::Ps2), c.item);
  EXPECT_EQ(s().pc().ps2_mouse.rate_hz, c.rate_hz);
  start_motion(s(), kMotionCountsPerSecond, 8000);
  std::vector<int> figures = alarm_figures(6);
  ASSERT_EQ(figures.size(), 6u);
  for (size_t i = 1; i < figures.size(); ++i) {
    EXPECT_GE(figures[i], c.rate_hz - 1) << "window " << i;
    EXPECT_LE(figures[i], c.rate_hz + 1) << "window " << i;
  }
}

TEST_P(Ps2RateTest, CountMethodShowsTheSampleRateOnTheDosClock) {
  const Ps2RateCase& c = GetParam();
  open_report_rate(timing_config(MouseType::Ps2, MachineModel::At, 3, 20), c.item);
  start_motion(s(), kMotionCountsPerSecond, 12000);
  s().run_for(3000);
  for (double figure : count_figures(6, 1000)) {
    EXPECT_GE(figure, count_low(c.rate_hz, 24));
    EXPECT_LE(figure, count_high(c.rate_hz, 24));
  }
  // A figure below 10 has the six cells of the field blanked first: nothing stale behind it.
  if (value() < 10) {
    EXPECT_EQ(value_text().substr(4), "  ") << value_text();
  }
}

INSTANTIATE_TEST_SUITE_P(SampleRates, Ps2RateTest,
                         ::testing::Values(Ps2RateCase{1, 10}, Ps2RateCase{2, 20}, Ps2RateCase{3, 40},
                                           Ps2RateCase{4, 60}, Ps2RateCase{5, 80}, Ps2RateCase{6, 100},
                                           Ps2RateCase{7, 200}),
                         [](const auto& info) { return std::to_string(info.param.rate_hz) + "Hz"; });

TEST_F(ReportRateTest, StillMouseShowsZeroEverySecond) {
  open_report_rate(timing_config(MouseType::Ps2));
  std::vector<int> figures = alarm_figures(4);
  ASSERT_EQ(figures.size(), 4u) << "an alarm window did not end";
  for (int figure : figures) EXPECT_EQ(figure, 0);
  EXPECT_EQ(value_text(), "  0   ");
}

// With nothing moving, the count method waits for its events without bound and without looking
// at the keyboard: the figure stays as it is and the space bar is seen only once the mouse moves.
TEST_F(ReportRateTest, CountMethodWaitsForMotionBeforeTheSpaceBar) {
  open_report_rate(timing_config(MouseType::Serial, MachineModel::Xt));
  s().key(keys::kSpace);
  s().run_for(5000);
  EXPECT_EQ(value_text(), "      ");
  EXPECT_TRUE(s().screen_contains("Reports in one second"));
  start_motion(s(), kMotionCountsPerSecond, 3000);
  EXPECT_TRUE(s().run_until_text("Press any key to EXIT.", 5000)) << s().screen_text();
  EXPECT_FALSE(s().screen_contains("Reports in one second"));
}

struct MethodCase {
  MachineModel model;
  uint8_t dos_major, dos_minor;
  bool alarm;
};
std::string method_name(const MethodCase& c) {
  return std::string(model_name(c.model)) + "Dos" + std::to_string(c.dos_major) + "_" + std::to_string(c.dos_minor);
}
void PrintTo(const MethodCase& c, std::ostream* os) { *os << method_name(c); }

class MethodChoiceTest : public ReportRateTest, public ::testing::WithParamInterface<MethodCase> {};

// The alarm needs an AT-class machine and a DOS whose set-time service also sets the real-time
// clock (3.30 on); anything else is timed by the DOS clock.
TEST_P(MethodChoiceTest, ModelAndDosVersionPickTheMethod) {
  const MethodCase& c = GetParam();
  open_report_rate(timing_config(MouseType::Serial, c.model, c.dos_major, c.dos_minor));
  start_motion(s(), kMotionCountsPerSecond, 6000);
  s().run_for(3500);
  bool decimals = value_text().find('.') != std::string::npos;
  EXPECT_EQ(decimals, !c.alarm) << value_text();
  EXPECT_EQ(s().pc().rtc.alarms_fired > 0, c.alarm);
  EXPECT_GT(value(), 30) << value_text();
}

INSTANTIATE_TEST_SUITE_P(Machines, MethodChoiceTest,
                         ::testing::Values(MethodCase{MachineModel::At, 6, 22, true},
                                           MethodCase{MachineModel::At, 4, 0, true},
                                           MethodCase{MachineModel::At, 3, 30, true},
                                           MethodCase{MachineModel::At, 3, 20, false},
                                           MethodCase{MachineModel::At, 2, 11, false},
                                           MethodCase{MachineModel::Xt, 6, 22, false}),
                         [](const auto& info) { return method_name(info.param); });

struct ButtonEventCase {
  const char* name;
  MouseType mouse;
  uint8_t button;
  int counted;  // events of one press and release
};
void PrintTo(const ButtonEventCase& c, std::ostream* os) { *os << c.name; }

class ButtonEventTest : public ReportRateTest, public ::testing::WithParamInterface<ButtonEventCase> {};

// The handler's call mask: cursor moved, left released, right released. A press is never
// counted; a release of the left or right button once; the middle button not at all.
TEST_P(ButtonEventTest, OnlyLeftAndRightReleasesCount) {
  const ButtonEventCase& c = GetParam();
  open_report_rate(timing_config(c.mouse));
  alarm_figures(1);
  s().press(c.button);
  std::vector<int> held = alarm_figures(2);
  s().release(c.button);
  std::vector<int> released = alarm_figures(2);
  ASSERT_EQ(held.size() + released.size(), 4u);
  EXPECT_EQ(held[0] + held[1], 0) << "presses and a held button count nothing";
  EXPECT_EQ(released[0] + released[1], c.counted);
}

INSTANTIATE_TEST_SUITE_P(Buttons, ButtonEventTest,
                         ::testing::Values(ButtonEventCase{"Left", MouseType::Serial, hand_button::kLeft, 1},
                                           ButtonEventCase{"Right", MouseType::Serial, hand_button::kRight, 1},
                                           ButtonEventCase{"Middle", MouseType::PcMouse, hand_button::kMiddle, 0}),
                         case_name<ButtonEventCase>);

TEST_F(ReportRateTest, SpaceEndsTheTestAndHandsTheMessageAreaBack) {
  open_report_rate(timing_config(MouseType::Serial));
  start_motion(s(), kMotionCountsPerSecond, 3000);
  alarm_figures(2);
  s().key(keys::kSpace);
  ASSERT_TRUE(s().run_until_text("Press any key to EXIT.", 3000)) << s().screen_text();
  EXPECT_FALSE(s().screen_contains("Reports in one second"));
  EXPECT_FALSE(s().screen_contains("Press SPACE bar"));
  s().run_for(100);
  EXPECT_EQ(s().pc().mouse_driver.cursor_flag, 0) << "the mouse cursor shown again";
  EXPECT_EQ(s().pc().mouse_driver.call_mask, 0) << "the driver calls the counter no more";
  EXPECT_FALSE(s().ended());
}

// In PS/2 mode a key other than the space brings the status panel and the rate list back for the
// next pass; the grid is painted back after each choice.
TEST_F(ReportRateTest, OtherKeyStartsTheNextPassWithTheRateList) {
  open_report_rate(timing_config(MouseType::Ps2), 6);
  // The grid is painted back a frame or two after the choice in the DOS build.
  EXPECT_TRUE(s().run_until_text("Report Rate", 500)) << "the grid is back during the measurement";
  s().type("x");
  choose_rate_item(s(), 2);
  EXPECT_EQ(s().pc().ps2_mouse.rate_hz, 20);
  EXPECT_TRUE(s().run_until_text("Report Rate", 500));
  start_motion(s(), kMotionCountsPerSecond, 4000);
  std::vector<int> figures = alarm_figures(3);
  ASSERT_EQ(figures.size(), 3u);
  EXPECT_NEAR(figures[2], 20, 1);
}

}  // namespace
