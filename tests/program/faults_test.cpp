// Each device fault through every screen that uses the device: a PS/2 mouse that stops answering
// (or answers every byte with FEh) under the nine actions of the PS/2 attribute menu, the seven
// commands of the Mouse Commands screen and the Report Rate test; a real-time clock that refuses
// the alarm under the Report Rate test. Each action shows its error text, each wait ends within
// its bound (the virtual time every action takes is measured), and the program goes on: back to
// the main screen, and out through EXIT with status 0.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "ps2_fixture.h"
#include "timing_fixture.h"

namespace {

// The keyboard-controller channel's bounded wait: 15 x 65536 polls of the status port, each a
// port read of 1 us.
constexpr Micros kChannelWaitUs = 15 * 65536;
// The BIOS pointing-device services wait 25 ms for each reply and 600 ms for a self-test: the
// longest of them stands for each.
constexpr Micros kBiosWaitUs = 600 * kMicrosPerMs;
// busy_delay: 4 x 65536 steps of an empty loop, 0.75 us a step.
constexpr Micros kBusyUnitUs = 4 * 65536 * 3 / 4;
// What an action costs besides its waits and pauses: typing its keys (50 ms each), the fixed
// delay before each byte written to the 8042 (65280 steps), repainting the menu and its panel.
constexpr Micros kOverheadUs = 600 * kMicrosPerMs;

constexpr int kExitButton = 17;

const char kAttrError[] = "$$$$$ SET ATTR. ERROR!        ";

// One action of a screen: the keys that run it, the text it shows at (col, row) on the way, the
// bounded waits it may spend in full and its pauses (busy_delay units).
struct Action {
  const char* name;
  const char* keys;
  bool enter;  // the keys are a line of DOS input, ended with Enter
  int col, row;
  const char* text;
  int channel_waits;
  int bios_waits;
  int pause_units;
  int full_waits = 0;  // channel waits that must run to their bound (no answer ever comes)
};

class Ps2FaultTest : public Ps2Test, public ::testing::WithParamInterface<Fault> {
 protected:
  bool silent() const { return GetParam() == Fault::Ps2Silent; }
  // The grid is back over the list and the measurement's layout stands below it.
  bool measuring() {
    return s().run_until(
        [this] { return s().text_at(0, 0, 5) == "┌────" && s().text_at(2, 20, 21) == "Reports in one second"; }, 5000);
  }

  static Micros bound(const Action& a) {
    return a.channel_waits * kChannelWaitUs * poll_time_factor() + a.bios_waits * kBiosWaitUs + a.pause_units * kBusyUnitUs + kOverheadUs;
  }

  // Runs the action: its text must show, and the screen given by `back` must wait again, within
  // the action's bound.
  void run_action(const Action& a, const std::function<bool()>& back) {
    if (HasFatalFailure()) return;
    SCOPED_TRACE(a.name);
    Micros started = s().now();
    if (a.keys[0] != '\0') s().type(a.keys);
    if (a.enter) s().key(keys::kEnter);
    ASSERT_TRUE(shows(a.col, a.row, a.text, 4000 * poll_time_factor())) << s().screen_text();
    ASSERT_TRUE(back()) << "not back after the action:\n" << s().screen_text() << s().state();
    Micros took = s().now() - started;
    EXPECT_LE(took, bound(a)) << took / kMicrosPerMs << " ms";
    EXPECT_GE(took, a.full_waits * kChannelWaitUs) << took / kMicrosPerMs << " ms: the wait ended before its bound";
    std::printf("%-32s %6lld ms\n", a.name, static_cast<long long>(took / kMicrosPerMs));
    EXPECT_TRUE(s().pc().faults.empty());
  }

  // The seven device commands, then back to the attribute menu. A command that is only sent
  // goes out (the controller takes it) and the panel is read again through the BIOS; one that
  // waits for the device's answer shows "ERROR !!!" once its wait is over.
  void leave_commands() {
    auto list_back = [this] { return commands_waiting(5000); };
    auto echo_back = [this] { return wait_input(5, 22); };
    const char* panel_title = "*****     REPORT     STATUS     *****";
    // Resend reads three bytes and no FAh: nothing comes, or one FEh and then nothing.
    run_action({"1) Resend", "1", false, 3, 20, "ERROR !!!", 1, 0, 6, 1}, list_back);
    run_action({"2) Set Default", "2", false, 1, 23, "Press KEY to select.", 0, 1, 0}, list_back);
    run_action({"3) Set Remote Mode", "3", false, 1, 23, "Press KEY to select.", 0, 1, 0}, list_back);
    run_action({"4) Set Wrap Mode", "4", false, 1, 20, "Key in a number range 0-235", 0, 0, 0}, echo_back);
    run_action({"4) echo of 5", "5", true, 12, 22, "Return : ", 1, 0, 4, silent() ? 1 : 0}, echo_back);
    run_action({"4) end of the echo test", "0", true, 1, 13, panel_title, 0, 0, 0}, list_back);
    run_action({"5) Set Stream Mode", "5", false, 1, 13, panel_title, 0, 1, 0}, list_back);
    run_action({"6) Reset Wrap Mode", "6", false, 1, 13, panel_title, 0, 1, 0}, list_back);
    // Read Data waits for FAh: nothing comes, or FEh in its place at once.
    run_action({"7) Read Data", "7", false, 3, 20, "ERROR !!!", 1, 0, 6, silent() ? 1 : 0}, list_back);
    s().type("8");
    ASSERT_TRUE(menu_waiting(5000)) << s().screen_text();
  }

  // Out of the attribute menu with the device still faulty: the exit question (the menu selects
  // by keys once the device was disabled, or sent Set Default), the device enabled again (its
  // failure ignored), and the main screen back as it was.
  void leave_menu() {
    s().type("9");
    ASSERT_TRUE(wait_input(13, 22)) << s().screen_text();
    EXPECT_EQ(s().text_at(5, 22, 8), "Y/N ==> ");
    Micros started = s().now();
    s().type("y");
    ASSERT_TRUE(wait_test_over(kPs2AttrButton, 5000)) << s().screen_text();
    EXPECT_LE(s().now() - started, kBiosWaitUs + kOverheadUs);
    EXPECT_TRUE(main_screen_back());
  }

  // The device well again, the EXIT button ends the program with status 0.
  void exit_by_button() {
    fault(Fault::None);
    click_button(kExitButton);
    ASSERT_TRUE(s().run_until_exit(5000)) << s().screen_text() << s().state();
    EXPECT_EQ(s().exit_status(), 0);
  }
};

// The actions of the attribute menu, each through the BIOS pointing-device services, the device
// failing once the menu is open; 9) EXIT then asks before it enables the device again.
TEST_P(Ps2FaultTest, AttributeMenuShowsEveryErrorAndGoesOn) {
  start_ps2();
  open_menu();
  fault(GetParam());
  const std::vector<Action> actions = {
      {"1) Disable", "1", false, 1, 23, kAttrError, 0, 1, 3},
      {"1) Enable", "1", false, 1, 23, kAttrError, 0, 1, 3},
      {"2) Reset Device", "2", false, 1, 23, kAttrError, 0, 1, 3},
      {"3) Set Report Rate 100", "36", false, 1, 23, kAttrError, 0, 1, 3},
      {"4) Set Resolution 4", "43", false, 1, 23, kAttrError, 0, 1, 3},
      {"5) Read Device Type", "5", false, 1, 8, "***** Device id Code = ", 0, 1, 3},
      {"6) Init. & Set Data Package 3", "63", false, 1, 23, kAttrError, 0, 3, 6},
      {"7) Switch Scaling", "7", false, 5, 8, "Please Wait...", 0, 1, 3},
  };
  for (const Action& a : actions) run_action(a, [this] { return menu_waiting(5000); });
  ASSERT_FALSE(HasFatalFailure());
  // 8) Mouse Commands and straight back: its commands have a test of their own.
  s().type("8");
  ASSERT_TRUE(commands_waiting()) << s().screen_text();
  s().type("8");
  ASSERT_TRUE(menu_waiting(5000)) << s().screen_text();
  leave_menu();
  ASSERT_FALSE(HasFatalFailure());
  exit_by_button();
}

// The seven commands of the Mouse Commands screen through the keyboard controller, the device
// failing once the screen is open.
TEST_P(Ps2FaultTest, MouseCommandsShowEveryErrorAndGoOn) {
  start_ps2();
  open_menu();
  s().type("8");
  ASSERT_TRUE(commands_waiting()) << s().screen_text();
  fault(GetParam());
  leave_commands();
  ASSERT_FALSE(HasFatalFailure());
  leave_menu();
  ASSERT_FALSE(HasFatalFailure());
  exit_by_button();
}

// The Report Rate test in PS/2 mode: the REPORT STATUS panel and the sample rate go through the
// BIOS before each measurement. The device fails after the first panel was read: the rate is
// refused with the error line, the next pass reads the panel from a faulty device, and the alarm
// method counts no events (the figure is 0 each second) until the space bar ends the test.
TEST_P(Ps2FaultTest, ReportRateShowsTheRefusedRateAndMeasuresOn) {
  start_ps2();
  click_button(kReportRateButton);
  ASSERT_TRUE(rate_list_waiting(5000)) << s().screen_text();
  fault(GetParam());
  // The rate, refused; the panel read again; a pause; the grid back; then the first window.
  run_action({"sample rate 100", "6", false, 1, 23, kAttrError, 0, 2, 3 + 2}, [this] { return measuring(); });
  ASSERT_TRUE(shows(12, 21, "  0", 2000)) << s().text_at(12, 21, 6);
  // Any other key: the next pass, with the panel and the list read from the faulty device.
  s().type("x");
  ASSERT_TRUE(rate_list_waiting(5000)) << s().screen_text();
  run_action({"sample rate 200", "7", false, 1, 23, kAttrError, 0, 2, 3 + 2}, [this] { return measuring(); });
  Micros started = s().now();
  s().key(keys::kSpace);
  ASSERT_TRUE(wait_test_over(kReportRateButton, 3000)) << s().screen_text();
  EXPECT_LE(s().now() - started, kMicrosPerSecond + kOverheadUs) << "the key is seen after the current window";
  EXPECT_TRUE(main_screen_back());
  exit_by_button();
}

INSTANTIATE_TEST_SUITE_P(Faults, Ps2FaultTest, ::testing::Values(Fault::Ps2Silent, Fault::Ps2Resend), fault_name);

// A real-time clock that refuses the alarm, on an AT under DOS 6.22 (where the alarm method is
// chosen): the refusal is seen at once and the count method measures instead, with two decimals;
// each measurement ends once enough reports came, the space bar ends the test, and the program
// goes on. In PS/2 mode the sample rate is chosen first.
class RtcFaultTest : public DriverTest, public ::testing::WithParamInterface<PcSetup> {};

TEST_P(RtcFaultTest, RefusedAlarmMeasuresByCountAndGoesOn) {
  PcConfig config = program_config(GetParam().mouse, GetParam().display);
  config.fault = Fault::RtcAlarm;
  setup_ = GetParam();
  start(config);
  click_button(kReportRateButton);
  enter_report_rate(s(), GetParam().mouse, 6);
  // The count method waits for 41 events in Microsoft mode and 25 in the others, one a report
  // while the mouse moves: the first figure comes after that many reports at the mouse's rate
  // (about 44 and 24 a second on the serial line, 100 set on the PS/2 mouse), never an alarm.
  const bool microsoft = GetParam().mouse == MouseType::Serial;
  const int events = microsoft ? 41 : 25;
  const int rate_hz = GetParam().mouse == MouseType::Serial ? 44 : GetParam().mouse == MouseType::PcMouse ? 24 : 100;
  Micros started = s().now();
  start_motion(s(), 2000, 5000);
  ASSERT_TRUE(s().run_until([this] { return s().text_at(12, 21, 6).find('.') != std::string::npos; }, 3000))
      << s().text_at(12, 21, 6);
  EXPECT_LE(s().now() - started, events * kMicrosPerSecond / rate_hz + kOverheadUs);
  EXPECT_EQ(s().pc().rtc.alarms_fired, 0u);
  s().run_for(1500);
  s().key(keys::kSpace);
  ASSERT_TRUE(wait_test_over(kReportRateButton, 3000)) << s().screen_text();
  EXPECT_TRUE(main_screen_back());
  click_button(kExitButton);
  ASSERT_TRUE(s().run_until_exit(5000)) << s().screen_text();
  EXPECT_EQ(s().exit_status(), 0);
}

INSTANTIATE_TEST_SUITE_P(Mice, RtcFaultTest, ::testing::Values(kSerialColor, kPcMouseColor, kPs2Color),
                         case_name<PcSetup>);

}  // namespace
