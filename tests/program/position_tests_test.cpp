// The Set Cursor Pos. button (driver function 4, bounded from above by the range settings) and
// the Get Btn. Press / Get Btn. Release buttons (functions 5 and 6 for the button the user
// presses): the prompts, the typed entries, the counts shown, and the calls the driver receives.
#include <gtest/gtest.h>

#include <cstring>

#include "driver_test_fixture.h"
#include "mousedrv/mouse_call.h"
#include "shell/main_loop.h"
#include "shell/main_screen.h"

namespace {

constexpr int kSetPosition = 4, kGetPress = 5, kGetRelease = 6;

class SetPositionTest : public DriverSetupTest {};

TEST_P(SetPositionTest, TypedPositionReachesTheDriver) {
  start_setup();
  spy();
  click_button(kSetPosition);
  ASSERT_TRUE(wait_input(12, 22));
  EXPECT_EQ(s().text_at(8, 22, 16), "X =          Y =");
  EXPECT_EQ(s().text_at(9, 20, 19), "Set Cursor Position");
  EXPECT_EQ(s().text_at(2, 23, 35), std::string(35, ' ')) << "the footer prompt is blanked";
  EXPECT_TRUE(cells_have_attr(2, 20, 35, pick(0x0F, 0x07)));
  EXPECT_FALSE(cursor_visible()) << "the mouse cursor is hidden during the input";
  ASSERT_TRUE(type_entry(12, 22, "100"));
  EXPECT_EQ(s().text_at(12, 22, 3), "100");
  EXPECT_TRUE(cells_have_attr(12, 22, 3, pick(0x0F, 0x07)));
  ASSERT_TRUE(type_entry(25, 22, "50"));
  ASSERT_TRUE(wait_test_over(kSetPosition));

  std::vector<DriverCall> set = calls_of(4);
  ASSERT_EQ(set.size(), 1u);
  EXPECT_EQ(set[0].cx, 100);
  EXPECT_EQ(set[0].dx, 50);
  EXPECT_EQ(driver_int("x"), 100);
  EXPECT_EQ(driver_int("y"), 50);
  EXPECT_TRUE(cursor_visible());
  EXPECT_EQ(position_text(), " 96  Y   48") << "the panel shows the new place at once";
  EXPECT_FALSE(video_cursor(s().pc()).visible) << "the text cursor is hidden again";
  EXPECT_TRUE(message_area_blank());
  EXPECT_TRUE(main_screen_back());
}

INSTANTIATE_TEST_SUITE_P(Setups, SetPositionTest, ZEM_ALL_SETUPS);

struct PositionCase {
  const char* x_text;
  const char* y_text;
  int16_t x_min, x_max;  // the X range set beforehand (0, 632: the default)
  uint16_t cx, dx;       // what function 4 receives
  int x, y;              // where the driver puts the cursor
  int beeps;
};
void PrintTo(const PositionCase& c, std::ostream* os) {
  *os << "X \"" << c.x_text << "\" Y \"" << c.y_text << "\" range " << c.x_min << ".." << c.x_max;
}

class PositionEntryTest : public DriverTest, public ::testing::WithParamInterface<PositionCase> {};

TEST_P(PositionEntryTest, EntryIsReducedBoundedAndSent) {
  ZEM_BUILT_IN_PROGRAM_ONLY();
  const PositionCase& c = GetParam();
  start_on(kSerialColor);
  if (c.x_min != 0 || c.x_max != 632) {
    x_range_min = c.x_min;
    x_range_max = c.x_max;
    driver_call(7, static_cast<uint16_t>(c.x_min), static_cast<uint16_t>(c.x_max));
  }
  ASSERT_TRUE(s().goto_cell(30, button_row(kSetPosition)));  // inside every range of the table
  spy();
  s().click(hand_button::kLeft);
  ASSERT_TRUE(type_entry(12, 22, c.x_text));
  ASSERT_TRUE(type_entry(25, 22, c.y_text));
  ASSERT_TRUE(wait_test_over(kSetPosition));
  std::vector<DriverCall> set = calls_of(4);
  ASSERT_EQ(set.size(), 1u);
  EXPECT_EQ(set[0].cx, c.cx);
  EXPECT_EQ(set[0].dx, c.dx);
  EXPECT_EQ(driver_int("x"), c.x);
  EXPECT_EQ(driver_int("y"), c.y);
  EXPECT_EQ(s().beeps(), c.beeps);
}

INSTANTIATE_TEST_SUITE_P(
    Entries, PositionEntryTest,
    ::testing::Values(PositionCase{"700", "300", 0, 632, 632, 192, 632, 192, 0},   // bounded by the range maxima
                      PositionCase{"", "", 0, 632, 0, 0, 0, 0, 0},                 // empty entries are 0
                      PositionCase{"abc", "7x9", 0, 632, 0, 7, 0, 7, 0},           // digits up to the first other
                      PositionCase{"32768", "33000", 0, 632, 0, 192, 0, 192, 0},   // modulo 32768, then bounded
                      PositionCase{"40000", "-5", 0, 632, 632, 0xFFFB, 632, 0, 0}, // no lower bound in the program
                      PositionCase{"123456", "1", 0, 632, 632, 1, 632, 1, 1},      // the sixth character refused
                      PositionCase{"100", "20", 200, 400, 100, 20, 200, 20, 0}));  // the driver keeps its range

class ButtonCountTest : public DriverSetupTest {};

TEST_P(ButtonCountTest, LeftPressCountIncludesTheMenuClick) {
  start_setup();
  ASSERT_TRUE(s().goto_cell(button_col(kGetPress), button_row(kGetPress)));
  spy();
  s().click(hand_button::kLeft);
  ASSERT_TRUE(shows(8, 20, "Press BUTTON to select."));
  EXPECT_EQ(s().text_at(2, 23, 35), std::string(35, ' '));
  s().click(hand_button::kLeft);
  ASSERT_TRUE(shows(2, 23, "Press any button to continue."));
  EXPECT_EQ(s().text_at(2, 20, 31), "Left Button has pressed 2 times");
  EXPECT_EQ(s().text_at(2, 21, 21), "since last same call.");
  EXPECT_EQ(s().text_at(2, 22, 31), "LAST pressed at X : 344 Y :  32");
  EXPECT_TRUE(cells_have_attr(2, 20, 31, pick(0x0F, 0x07)));
  EXPECT_EQ(s().text_at(2, 23, 35), "Press any button to continue.      ");
  EXPECT_TRUE(cells_have_attr(2, 23, 35, pick(0x8F, 0x07)));
  std::vector<DriverCall> query = calls_of(5);
  ASSERT_EQ(query.size(), 1u);
  EXPECT_EQ(query[0].bx, 0);
  EXPECT_EQ(driver_int("left_presses"), 0) << "the query restarts the count";
  s().click(hand_button::kRight);
  ASSERT_TRUE(wait_test_over(kGetPress));
  EXPECT_TRUE(message_area_blank());
  EXPECT_TRUE(main_screen_back());
}

INSTANTIATE_TEST_SUITE_P(Setups, ButtonCountTest, ZEM_ALL_SETUPS);

// The buttons pressed together to choose, and what the test shows and asks the driver.
struct ChoiceCase {
  MouseType mouse;
  int button;  // kGetPress or kGetRelease
  uint8_t held;
  const char* line20;
  const char* line21;
  const char* line22;
  std::vector<uint16_t> queried;  // BX of each function 5 or 6 call
};
void PrintTo(const ChoiceCase& c, std::ostream* os) {
  *os << (c.mouse == MouseType::PcMouse ? "pcmouse " : "serial ") << (c.button == kGetPress ? "press" : "release")
      << " buttons " << int(c.held);
}

class ButtonChoiceTest : public DriverTest, public ::testing::WithParamInterface<ChoiceCase> {};

TEST_P(ButtonChoiceTest, HeldButtonsNameTheButtonQueried) {
  const ChoiceCase& c = GetParam();
  start_on(c.mouse == MouseType::PcMouse ? kPcMouseColor : kSerialColor);
  ASSERT_TRUE(s().goto_cell(button_col(c.button), button_row(c.button)));
  s().click(hand_button::kLeft);
  ASSERT_TRUE(shows(8, 20, "Press BUTTON to select."));
  spy();
  s().click(c.held);
  ASSERT_TRUE(shows(2, 23, "Press any button to continue."));
  EXPECT_EQ(s().text_at(2, 20, 35), std::string(c.line20) + std::string(35 - strlen(c.line20), ' '));
  EXPECT_EQ(s().text_at(2, 21, 35), std::string(c.line21) + std::string(35 - strlen(c.line21), ' '));
  EXPECT_EQ(s().text_at(2, 22, 35), std::string(c.line22) + std::string(35 - strlen(c.line22), ' '));
  std::vector<uint16_t> queried;
  for (const DriverCall& call : calls_of(c.button == kGetPress ? 5 : 6)) queried.push_back(call.bx);
  EXPECT_EQ(queried, c.queried);
  s().click(hand_button::kLeft);
  ASSERT_TRUE(wait_test_over(c.button));
}

using hand_button::kLeft;
using hand_button::kMiddle;
using hand_button::kRight;
INSTANTIATE_TEST_SUITE_P(
    Patterns, ButtonChoiceTest,
    ::testing::Values(
        ChoiceCase{MouseType::Serial, kGetPress, kRight, "Right Button has pressed 1 times", "since last same call.",
                   "LAST pressed at X : 344 Y :  32", {1}},
        // Left with another button: the other one is asked about.
        ChoiceCase{MouseType::Serial, kGetPress, kLeft | kRight, "Right Button has pressed 1 times",
                   "since last same call.", "LAST pressed at X : 344 Y :  32", {1}},
        ChoiceCase{MouseType::Serial, kGetRelease, kLeft, "Left Button has released 2 times", "since last same call.",
                   "LAST release at X :  40 Y :  56", {0}},
        ChoiceCase{MouseType::PcMouse, kGetPress, kMiddle, "Middle Button has pressed 1 times", "since last same call.",
                   "LAST pressed at X : 344 Y :  32", {2}},
        ChoiceCase{MouseType::PcMouse, kGetPress, kLeft | kMiddle, "Middle Button has pressed 1 times",
                   "since last same call.", "LAST pressed at X : 344 Y :  32", {2}},
        ChoiceCase{MouseType::PcMouse, kGetRelease, kMiddle, "Middle Button has released 1 times",
                   "since last same call.", "LAST release at X :  40 Y :  56", {2}},
        // Right and middle together name no button: both are asked about, one call each.
        ChoiceCase{MouseType::PcMouse, kGetPress, kRight | kMiddle, "Right Button has pressed 1 times",
                   "Middle Button has pressed 1 times", "since last same call.", {1, 2}},
        ChoiceCase{MouseType::PcMouse, kGetPress, kLeft | kRight | kMiddle, "Right Button has pressed 1 times",
                   "Middle Button has pressed 1 times", "since last same call.", {1, 2}},
        ChoiceCase{MouseType::PcMouse, kGetRelease, kRight | kMiddle, "Right Button has released 1 times",
                   "Middle Button has released 1 times", "since last same call.", {1, 2}}));

using ButtonWaitTest = DriverTest;

// Only a mouse button ends the wait; a key typed meanwhile is left for the main loop, which
// ends the program on it once the test is over.
TEST_F(ButtonWaitTest, KeyDoesNotChooseAButton) {
  start_on(kSerialColor);
  ASSERT_TRUE(s().goto_cell(button_col(kGetPress), button_row(kGetPress)));
  spy();
  s().click(hand_button::kLeft);
  ASSERT_TRUE(shows(8, 20, "Press BUTTON to select."));
  s().type("x");
  s().run_for(500);
  EXPECT_EQ(s().text_at(8, 20, 23), "Press BUTTON to select.");
  EXPECT_TRUE(calls_of(5).empty());
  s().click(hand_button::kRight);
  ASSERT_TRUE(shows(2, 20, "Right Button has pressed 1 times"));
  s().click(hand_button::kRight);
  ASSERT_TRUE(s().run_until_exit());
  EXPECT_EQ(s().exit_status(), 0);
}

// A second query shows only what happened since the first: the click that answered the first
// run's "Press any button to continue.", then the second run's menu click and its choice.
TEST_F(ButtonWaitTest, SecondRunCountsOnlyWhatCameBetween) {
  start_on(kSerialColor);
  ASSERT_TRUE(s().goto_cell(button_col(kGetPress), button_row(kGetPress)));
  s().click(hand_button::kLeft);
  ASSERT_TRUE(shows(8, 20, "Press BUTTON to select."));
  s().click(hand_button::kLeft);
  ASSERT_TRUE(shows(2, 20, "Left Button has pressed 2 times"));
  s().click(hand_button::kLeft);
  ASSERT_TRUE(wait_test_over(kGetPress));
  s().click(hand_button::kLeft);
  ASSERT_TRUE(shows(8, 20, "Press BUTTON to select."));
  s().click(hand_button::kLeft);
  EXPECT_TRUE(shows(2, 20, "Left Button has pressed 3 times"));
}

}  // namespace

namespace {

// A count of three digits makes "Middle Button has released 101 times" 36 characters long: from
// column 2 its last letter would land on the message box's right edge, and clearing the message
// area would leave it there. The line starts at column 1 instead, and the frame stays whole.
TEST_F(ButtonWaitTest, ALongCountLineKeepsTheMessageBoxFrame) {
  start_on(kPcMouseColor);
  for (int i = 0; i < 101; ++i) s().click(hand_button::kMiddle);
  ASSERT_TRUE(s().goto_cell(button_col(kGetRelease), button_row(kGetRelease)));
  s().click(hand_button::kLeft);
  ASSERT_TRUE(shows(8, 20, "Press BUTTON to select."));
  s().click(hand_button::kMiddle);
  ASSERT_TRUE(shows(1, 20, "Middle Button has released 102 times"));
  EXPECT_EQ(s().text_at(37, 20, 1), "│");
  s().click(hand_button::kLeft);
  ASSERT_TRUE(wait_test_over(kGetRelease));
  for (int row = 19; row <= 23; ++row) EXPECT_EQ(s().text_at(37, row, 1), row == 19 ? "┤" : "│") << "row " << row;
}

}  // namespace
