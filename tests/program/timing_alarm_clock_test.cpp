// What the report-rate test does to the machine's clock and vectors: the alarm method runs the
// system clock from midnight and must give the true time of day back when it ends (across
// midnight too), on a Ctrl-C or Ctrl-Break as well as on the space bar; a real-time clock that
// refuses the alarm, a BIOS that ignores the alarm call, and a DOS clock that does not move, must
// not hang or break the figure.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "timing_fixture.h"

namespace {

constexpr uint8_t kAlarmVector = 0x4A;
constexpr uint8_t kBreakVector = 0x23;

// Every reading of the DOS clock is off by less than one of its ticks (after each clearing the
// tick count starts again in whatever phase the timer is) and truncates to a hundredth: one such
// error for each window, one for the reading at the start and one for this check's own reading.
int clock_tolerance(uint32_t windows) { return static_cast<int>(windows + 2) * 6 + 2; }

// While the alarm method runs, the DOS clock reads a few seconds past midnight; the tests start
// at 10:00 or later, so a reading above this is the time of day given back.
constexpr uint32_t kClearedClockHundredths = 1000;

class AlarmClockTest : public ReportRateTest {
 protected:
  // The main screen, the vectors as the program found them, then the Report Rate button.
  void open_recording_vectors(const PcConfig& config) {
    start(config);
    alarm_vector_before_ = machine_vector(s().pc(), kAlarmVector);
    break_vector_before_ = machine_vector(s().pc(), kBreakVector);
    click_button(kReportRateButton);
    enter_report_rate(s(), config.mouse);
  }

  void expect_clock_true(int tolerance) {
    int32_t dos_error = clock_difference(dos_clock_hundredths(s().pc()), true_time_hundredths(s()));
    EXPECT_LE(std::abs(dos_error), tolerance) << "DOS clock off by " << dos_error << " hundredths";
  }

  void expect_everything_given_back() {
    EXPECT_EQ(machine_vector(s().pc(), kAlarmVector), alarm_vector_before_);
    EXPECT_EQ(machine_vector(s().pc(), kBreakVector), break_vector_before_);
    EXPECT_EQ(s().pc().mouse_driver.call_mask, 0);
  }

  FarAddr alarm_vector_before_, break_vector_before_;
};

struct ClockCase {
  const char* name;
  uint32_t start_time;
  int windows;
};
void PrintTo(const ClockCase& c, std::ostream* os) { *os << c.name; }

class KeptTimeTest : public AlarmClockTest, public ::testing::WithParamInterface<ClockCase> {};

TEST_P(KeptTimeTest, ClockAfterTheAlarmMethodIsTheTimeOfDayPlusTheWindows) {
  const ClockCase& c = GetParam();
  PcConfig config = timing_config(MouseType::Serial);
  config.start_time_hundredths = c.start_time;
  open_recording_vectors(config);
  start_motion(s(), 1000, c.windows * 1000);
  ASSERT_EQ(alarm_figures(c.windows).size(), static_cast<size_t>(c.windows));
  EXPECT_LT(dos_clock_hundredths(s().pc()), 200u) << "the clock runs from midnight meanwhile";
  s().key(keys::kSpace);
  ASSERT_TRUE(s().run_until_text("Press any key to EXIT.", 3000)) << s().screen_text();
  expect_clock_true(clock_tolerance(s().pc().rtc.alarms_fired));
  expect_everything_given_back();
}

INSTANTIATE_TEST_SUITE_P(Times, KeptTimeTest,
                         ::testing::Values(ClockCase{"Morning", hms(10, 0, 0), 12},
                                           ClockCase{"HourBoundary", hms(10, 59, 50), 15},
                                           ClockCase{"PastMidnight", hms(23, 59, 45), 25}),
                         case_name<ClockCase>);

struct BreakCase {
  const char* name;
  MachineModel model;
  PcKey key;
  Fault fault;
  int key_after_ms;  // from the measurement's layout
};
void PrintTo(const BreakCase& c, std::ostream* os) { *os << c.name; }

class BreakExitTest : public AlarmClockTest, public ::testing::WithParamInterface<BreakCase> {};

// DOS runs INT 23h when its key-status call meets the key: the program ends with status 0, with
// the clock, the alarm vector, the event handler and the Ctrl-C vector given back.
TEST_P(BreakExitTest, CtrlCEndsTheProgramWithEverythingGivenBack) {
  const BreakCase& c = GetParam();
  PcConfig config = timing_config(MouseType::Serial, c.model);
  config.fault = c.fault;
  open_recording_vectors(config);
  start_motion(s(), 1000, 8000);
  s().run_for(c.key_after_ms);
  if (c.model == MachineModel::At) {
    ASSERT_LT(dos_clock_hundredths(s().pc()), kClearedClockHundredths) << "the alarm method still runs";
  }
  s().key(c.key);
  ASSERT_TRUE(s().run_until_exit(5000)) << s().screen_text();
  EXPECT_EQ(s().exit_status(), 0);
  expect_clock_true(clock_tolerance(s().pc().rtc.alarms_fired));
  expect_everything_given_back();
}

INSTANTIATE_TEST_SUITE_P(Keys, BreakExitTest,
                         ::testing::Values(BreakCase{"AlarmCtrlC", MachineModel::At, keys::kCtrlC, Fault::None, 3500},
                                           BreakCase{"AlarmCtrlBreak", MachineModel::At, keys::kCtrlBreak, Fault::None, 3500},
                                           BreakCase{"CountCtrlC", MachineModel::Xt, keys::kCtrlC, Fault::None, 3500},
                                           // In the bounded wait for an alarm that never comes.
                                           BreakCase{"NoAlarmCtrlC", MachineModel::At, keys::kCtrlC, Fault::RtcNoAlarm, 1500}),
                         case_name<BreakCase>);

// A real-time clock that refuses the alarm (carry from INT 1Ah AH=06h) would leave the window
// waiting forever: the count method measures instead, and the clock keeps its time.
TEST_F(AlarmClockTest, RefusedAlarmFallsBackToTheCountMethod) {
  PcConfig config = timing_config(MouseType::Serial);
  config.fault = Fault::RtcAlarm;
  open_recording_vectors(config);
  start_motion(s(), 1000, 6000);
  s().run_for(3500);
  EXPECT_NE(value_text().find('.'), std::string::npos) << value_text();
  EXPECT_GT(value(), 30) << value_text();
  EXPECT_EQ(s().pc().rtc.alarms_fired, 0u);
  EXPECT_EQ(machine_vector(s().pc(), kAlarmVector), alarm_vector_before_) << "hooked only while the alarm runs";
  s().key(keys::kSpace);
  ASSERT_TRUE(s().run_until_text("Press any key to EXIT.", 5000)) << s().screen_text();
  expect_clock_true(clock_tolerance(1));
  expect_everything_given_back();
}

// A BIOS without the alarm service returns from the call as if the alarm were set, and it never
// comes: the wait gives up after its bound, about three windows, and the count method
// measures instead. The clock gets the seconds of the wait back with the rest of the time.
TEST_F(AlarmClockTest, AlarmThatNeverComesEndsWithinTheBoundAndTheCountMethodMeasures) {
  PcConfig config = timing_config(MouseType::Serial);
  config.fault = Fault::RtcNoAlarm;
  open_recording_vectors(config);
  start_motion(s(), 1000, 8000);
  auto cleared = [this] { return dos_clock_hundredths(s().pc()) < kClearedClockHundredths; };
  ASSERT_TRUE(s().run_until(cleared, 1000)) << "the clock cleared for the window";
  Micros attempt_start = s().now();
  ASSERT_TRUE(s().run_until([&] { return !cleared(); }, 5000)) << "the wait for the alarm never ended";
  Micros attempt = s().now() - attempt_start;
  EXPECT_GT(attempt, 2 * kMicrosPerSecond) << "a working alarm's second must fit well within the bound";
  EXPECT_LE(attempt, 3100 * kMicrosPerMs);
  expect_clock_true(clock_tolerance(1));
  // The clock comes back first; the vector a few DOS calls later.
  EXPECT_TRUE(s().run_until([this] { return machine_vector(s().pc(), kAlarmVector) == alarm_vector_before_; }, 100))
      << "the vector given back after the wait";
  EXPECT_EQ(s().pc().rtc.cmos[cmos::kRegB] & cmos::kBAie, 0) << "no alarm left set";

  ASSERT_TRUE(s().run_until([this] { return value_text().find('.') != std::string::npos; }, 2000)) << value_text();
  EXPECT_GT(value(), 30) << value_text();
  EXPECT_EQ(s().pc().rtc.alarms_fired, 0u);
  s().key(keys::kSpace);
  ASSERT_TRUE(s().run_until_text("Press any key to EXIT.", 5000)) << s().screen_text();
  EXPECT_FALSE(s().screen_contains("Reports in one second"));
  expect_clock_true(clock_tolerance(1));
  expect_everything_given_back();
}

// Once the alarm has not come, the later passes of the same run measure by count at once (in
// PS/2 mode after the rate list): no second wait for the bound. A new run of the test tries the
// alarm again.
class MissingAlarmPassTest : public AlarmClockTest, public ::testing::WithParamInterface<MouseType> {};

TEST_P(MissingAlarmPassTest, LaterPassesOfTheRunMeasureByCountAtOnce) {
  const MouseType mouse = GetParam();
  PcConfig config = timing_config(mouse);
  config.fault = Fault::RtcNoAlarm;
  open_recording_vectors(config);
  start_motion(s(), 1000, 9000);
  auto cleared = [this] { return dos_clock_hundredths(s().pc()) < kClearedClockHundredths; };
  auto figure = [this] { return value_text().find('.') != std::string::npos; };
  ASSERT_TRUE(s().run_until(figure, 5000)) << value_text();

  s().type("x");
  if (mouse == MouseType::Ps2) choose_rate_item(s(), 6);
  ASSERT_TRUE(s().run_until_text("Reports in one second", 3000)) << s().screen_text();
  EXPECT_FALSE(s().run_until(cleared, 3500)) << "the alarm tried again in the same run";
  EXPECT_TRUE(figure()) << value_text();
  s().key(keys::kSpace);
  ASSERT_TRUE(s().run_until_text("Press any key to EXIT.", 5000)) << s().screen_text();
  EXPECT_FALSE(s().screen_contains("Reports in one second"));
  EXPECT_EQ(s().pc().rtc.alarms_fired, 0u);
  expect_clock_true(clock_tolerance(2));
  expect_everything_given_back();

  ASSERT_TRUE(s().run_until([this] { return !hand_busy(s().pc()); }, 10000));
  click_button(kReportRateButton);
  if (mouse == MouseType::Ps2) choose_rate_item(s(), 6);
  EXPECT_TRUE(s().run_until(cleared, 3000)) << "a new run of the test tries the alarm again";
}

INSTANTIATE_TEST_SUITE_P(Mice, MissingAlarmPassTest,
                         ::testing::Values(MouseType::Serial, MouseType::PcMouse, MouseType::Ps2),
                         [](const auto& info) { return std::string(mouse_name(info.param)); });

// With the timer's interrupt masked the DOS clock stands still, so every measurement's elapsed
// time is 0: the field shows a mark instead of a quotient by zero.
TEST_F(AlarmClockTest, ZeroElapsedTimeShowsAMark) {
  open_recording_vectors(timing_config(MouseType::Serial, MachineModel::Xt));
  s().pc().pic.master.imr |= 0x01;  // IRQ 0
  start_motion(s(), 1000, 5000);
  s().run_for(3000);
  EXPECT_EQ(value_text(), "--.-- ");
}

}  // namespace
