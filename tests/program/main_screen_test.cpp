// The main screen: every cell of it per mouse and display, and what changes on it while the
// mouse is used: the POSITION panel, the lit button, the lit compartments of the mouse picture,
// and the right button's undoing of a range change.
#include <gtest/gtest.h>

#include "driver_test_fixture.h"
#include "mouse_driver.h"
#include "mousedrv/mouse_call.h"
#include "program_fixture.h"
#include "ps2_fixture.h"
#include "shell/main_loop.h"
#include "shell/main_screen.h"

namespace {

using MainScreenTest = ProgramTest;

// A case that differs from the others of its test in the display alone.
template <typename Case>
std::string display_case_name(const ::testing::TestParamInfo<Case>& info) {
  return display_name(info.param.display);
}

// A cell of the side panel: off the grid, clear of the mouse picture.
constexpr int kIdleCol = 70;
constexpr int kIdleRow = 5;

class MainScreenGoldenTest : public ProgramTest, public ::testing::WithParamInterface<PcSetup> {};

TEST_P(MainScreenGoldenTest, MatchesGolden) {
  const PcSetup& c = GetParam();
  start(program_config(c.mouse, c.display));
  EXPECT_TRUE(matches_golden(s(), c.golden));
}

INSTANTIATE_TEST_SUITE_P(Mice, MainScreenGoldenTest, ZEM_GOLDEN_SETUPS);

TEST_F(MainScreenTest, PositionPanelFollowsTheMouse) {
  start();
  struct {
    int col, row;
    const char* shown;
  } const cases[] = {
      {10, 5, " 80  Y   40"},
      {0, 0, "  0  Y    0"},
      {79, 24, "632  Y  192"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(s().goto_cell(c.col, c.row));
    s().run_for(50);
    EXPECT_EQ(position_text(), c.shown) << "cell (" << c.col << ", " << c.row << ")";
  }
}

struct LitCase {
  DisplayType display;
  uint8_t lit;
};
void PrintTo(const LitCase& c, std::ostream* os) { *os << display_name(c.display); }

class LitButtonTest : public ProgramTest, public ::testing::WithParamInterface<LitCase> {};

TEST_P(LitButtonTest, LeftPressLightsTheButtonUnderTheCursorWhileItsTestRuns) {
  start(program_config(MouseType::Serial, GetParam().display));
  press_button(1);  // Enable Cursor
  EXPECT_TRUE(s().run_until([this] { return button_has_attr(1, GetParam().lit); }, 2000));
  for (int k : {0, 2, 4}) EXPECT_TRUE(button_has_attr(k, 0x07)) << "button " << k;
  s().release(hand_button::kLeft);
  EXPECT_TRUE(s().run_until([this] { return button_has_attr(1, 0x07); }, 5000));
}

INSTANTIATE_TEST_SUITE_P(Displays, LitButtonTest,
                         ::testing::Values(LitCase{DisplayType::Color, 0x7E}, LitCase{DisplayType::Mono, 0x70}),
                         display_case_name<LitCase>);

struct CompartmentCase {
  MouseType mouse;
  DisplayType display;
  uint8_t button;  // hand_button bits
  int col, width;  // the compartment, rows 12-15
  uint8_t up;      // its attribute once released
};
const char* button_name(uint8_t button) {
  switch (button) {
    case hand_button::kLeft: return "Left";
    case hand_button::kRight: return "Right";
    case hand_button::kMiddle: return "Middle";
  }
  return "BadButton";
}
std::string compartment_name(const ::testing::TestParamInfo<CompartmentCase>& info) {
  const CompartmentCase& c = info.param;
  return std::string(mouse_name(c.mouse)) + display_name(c.display) + button_name(c.button);
}
void PrintTo(const CompartmentCase& c, std::ostream* os) {
  *os << mouse_name(c.mouse) << " " << display_name(c.display) << " " << button_name(c.button);
}

class CompartmentTest : public ProgramTest, public ::testing::WithParamInterface<CompartmentCase> {};

TEST_P(CompartmentTest, HeldButtonLightsItsCompartment) {
  const CompartmentCase& c = GetParam();
  start(program_config(c.mouse, c.display));
  ASSERT_TRUE(s().goto_cell(kIdleCol, kIdleRow));
  auto compartment_is = [this, &c](uint8_t attr) {
    for (int row = 12; row <= 15; ++row)
      if (!cells_have_attr(c.col, row, c.width, attr)) return false;
    return true;
  };
  s().press(c.button);
  EXPECT_TRUE(s().run_until([&] { return compartment_is(0x70); }, 500));
  EXPECT_EQ(s().attr_at(c.col - 1, 12), c.display == DisplayType::Color ? 0x0A : 0x07) << "the frame stays";
  EXPECT_EQ(s().attr_at(c.col + c.width, 12), c.display == DisplayType::Color ? 0x0A : 0x07) << "the frame stays";
  s().release(c.button);
  EXPECT_TRUE(s().run_until([&] { return compartment_is(c.up); }, 500));
  EXPECT_EQ(range_x_text(), "X    0 to  632") << "a right press with nothing changed only lights";
}

INSTANTIATE_TEST_SUITE_P(
    Mice, CompartmentTest,
    ::testing::Values(CompartmentCase{MouseType::Serial, DisplayType::Color, hand_button::kLeft, 60, 8, 0x00},
                      CompartmentCase{MouseType::Serial, DisplayType::Color, hand_button::kRight, 69, 8, 0x00},
                      CompartmentCase{MouseType::Serial, DisplayType::Mono, hand_button::kLeft, 60, 8, 0x07},
                      CompartmentCase{MouseType::PcMouse, DisplayType::Color, hand_button::kLeft, 60, 5, 0x00},
                      CompartmentCase{MouseType::PcMouse, DisplayType::Color, hand_button::kMiddle, 66, 5, 0x00},
                      CompartmentCase{MouseType::PcMouse, DisplayType::Color, hand_button::kRight, 72, 5, 0x00}),
    compartment_name);

TEST_F(MainScreenTest, RightPressRestoresChangedRanges) {
  ZEM_BUILT_IN_PROGRAM_ONLY();
  start();
  ASSERT_TRUE(s().goto_cell(kIdleCol, kIdleRow));
  driver_call(7, 40, 300);
  driver_call(8, 16, 100);
  x_range_min = 40;
  x_range_max = 300;
  y_range_min = 16;
  y_range_max = 100;
  range_changed = 1;
  s().press(hand_button::kRight);
  ASSERT_TRUE(s().run_until([] { return range_changed == 0; }, 2000));
  PointerInfo driver = mouse_driver_pointer(s().pc());
  EXPECT_EQ(driver.min_x, 0);
  EXPECT_EQ(driver.max_x, 632);
  EXPECT_EQ(driver.min_y, 0);
  EXPECT_EQ(driver.max_y, 192);
  EXPECT_EQ(x_range_min, 0);
  EXPECT_EQ(x_range_max, 632);
  EXPECT_EQ(y_range_min, 0);
  EXPECT_EQ(y_range_max, 192);
  int low = -1, high = -1;
  EXPECT_TRUE(read_range_x(low, high));
  EXPECT_EQ(low, 0);
  EXPECT_EQ(high, 632);
  EXPECT_TRUE(read_range_y(low, high));
  EXPECT_EQ(low, 0);
  EXPECT_EQ(high, 192);
  s().release(hand_button::kRight);
}

// Regression: a value of four characters (a negative minimum, a position left of the screen)
// makes a panel line one character longer than one of three-character values, and the shorter
// line written over it left the longer one's last character ("X    0 to  6325"). Each line now
// fills its field, up to the panel's frame at column 56.
using PanelTest = DriverTest;

TEST_F(PanelTest, PanelsKeepNoCharacterOfALongerValue) {
  ZEM_BUILT_IN_PROGRAM_ONLY();
  start_on(kSerialColor);
  click_button(7);  // Set X Range
  ASSERT_TRUE(type_entry(14, 21, "-144"));
  ASSERT_TRUE(type_entry(31, 21, "535"));
  ASSERT_TRUE(wait_test_over(7));
  EXPECT_EQ(s().text_at(40, 22, 17), "X  -144 to  535 │");

  s().move(-2000, 0, 300);  // to the range's left end
  ASSERT_TRUE(shows(43, 19, "-144  Y", 2000)) << s().text_at(43, 19, 13);
  EXPECT_EQ(s().text_at(56, 19, 1), "│");
  ASSERT_TRUE(s().goto_cell(10, 5));
  ASSERT_TRUE(shows(43, 19, " 80  Y   40  │", 2000)) << s().text_at(43, 19, 14);

  s().click(hand_button::kRight);  // the ranges reset
  ASSERT_TRUE(s().run_until([] { return range_changed == 0; }, 2000));
  EXPECT_EQ(s().text_at(40, 22, 17), "X    0 to  632  │");
  EXPECT_EQ(s().text_at(40, 23, 17), "Y    0 to  192  │");
}

// Regression: a position of six characters (a range minimum of -9999, the position reported
// truncated to -10000) was cut to the field, which showed the false figure "-10000  Y   5". The
// whole line is written, over the frame, as the program writes it.
TEST_F(PanelTest, APositionLongerThanItsFieldIsNotCut) {
  start_on(kSerialColor);
  click_button(7);  // Set X Range
  ASSERT_TRUE(type_entry(14, 21, "-9999"));
  ASSERT_TRUE(type_entry(31, 21, "535"));
  ASSERT_TRUE(wait_test_over(7));
  s().move(-20000, 0, 1000);  // to the range's left end
  ASSERT_TRUE(shows(43, 19, "-10000  Y", 3000)) << s().text_at(43, 19, 14);
  EXPECT_EQ(s().text_at(43, 19, 14), "-10000  Y   56") << "the last digit is not cut";
}

// The PS/2 mouse has a middle button (status bit 2), but the driver answers two buttons in PS/2
// mode and does not report it, and the picture has two compartments: a middle press lights
// nothing.
TEST_F(MainScreenTest, MiddleButtonIgnoredWithoutThreeButtonMode) {
  ZEM_BUILT_IN_PROGRAM_ONLY();
  start(program_config(MouseType::Ps2));
  ASSERT_TRUE(s().goto_cell(kIdleCol, kIdleRow));
  s().press(hand_button::kMiddle);
  s().run_for(300);
  ASSERT_EQ(state_value("driver.buttons"), "0") << "a two-button driver leaves the middle button alone";
  for (int row = 12; row <= 15; ++row) EXPECT_TRUE(cells_have_attr(60, row, 17, 0x0A)) << "row " << row;
  EXPECT_EQ(middle_state, kButtonUntouched);
  s().release(hand_button::kMiddle);
  s().run_for(300);
  for (int row = 12; row <= 15; ++row) EXPECT_TRUE(cells_have_attr(60, row, 17, 0x0A)) << "row " << row;
  EXPECT_EQ(middle_state, kButtonUntouched);
}

// A test ended while the left button is still held does not start again on that press: the
// main loop dispatches once it has seen the button up. (A press the driver never lets go of, as a
// PS/2 mouse left in remote mode gives, made the next test wait for its release for ever.)
TEST_F(MainScreenTest, ATestRunsAgainOnlyAfterTheLeftButtonHasBeenUp) {
  start();
  click_button(3);  // Read Btn. & Pos.: runs until a key
  ASSERT_TRUE(s().run_until_text("Press ANY key to quit this test.", 2000));
  s().press(hand_button::kLeft);
  s().type("a");
  ASSERT_TRUE(s().run_until([this] { return footer_text().rfind("Press any key to EXIT.", 0) == 0; }, 2000))
      << footer_text();
  s().run_for(500);
  EXPECT_TRUE(button_has_attr(3, 0x07)) << "the held press ran the test again";
  EXPECT_EQ(s().text_at(1, 23, 32).find("Press ANY key"), std::string::npos);
  s().release(hand_button::kLeft);
  s().run_for(300);
  EXPECT_TRUE(button_has_attr(3, 0x07));
  click_button(3);
  EXPECT_TRUE(s().run_until_text("Press ANY key to quit this test.", 2000)) << "a new click runs it";
}

struct FooterCase {
  DisplayType display;
  uint8_t offer_attr;
  uint8_t plain_attr;
};
void PrintTo(const FooterCase& c, std::ostream* os) { *os << display_name(c.display); }

class FooterTest : public ProgramTest, public ::testing::WithParamInterface<FooterCase> {};

TEST_P(FooterTest, FooterOffersTheRangeResetUntilTheRightPress) {
  ZEM_BUILT_IN_PROGRAM_ONLY();
  const FooterCase& c = GetParam();
  start(program_config(MouseType::Serial, c.display));
  ASSERT_TRUE(s().goto_cell(kIdleCol, kIdleRow));
  range_changed = 1;
  cursor_disabled = 1;  // a left press then clears the message area, footer included
  s().click(hand_button::kLeft);
  EXPECT_TRUE(s().run_until([this] { return footer_text() == "Press right button to reset range. "; }, 2000))
      << footer_text();
  EXPECT_TRUE(cells_have_attr(2, 23, 34, c.offer_attr));
  s().click(hand_button::kRight);
  // The right press resets the ranges, then brings the disabled cursor back and clears the
  // message area once more after a pause.
  ASSERT_TRUE(s().run_until([] { return cursor_disabled == 0; }, 5000));
  EXPECT_EQ(range_changed, 0);
  s().run_for(1500);
  EXPECT_EQ(footer_text(), std::string("Press any key to EXIT.") + std::string(13, ' '));
  EXPECT_TRUE(cells_have_attr(2, 23, 22, c.plain_attr));
}

INSTANTIATE_TEST_SUITE_P(Displays, FooterTest,
                         ::testing::Values(FooterCase{DisplayType::Color, 0x0F, 0x0F},
                                           FooterCase{DisplayType::Mono, 0x87, 0x07}),
                         display_case_name<FooterCase>);

}  // namespace
