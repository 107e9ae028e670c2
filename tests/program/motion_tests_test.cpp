// The Motion Number button (one read of driver function 0Bh) and the Resolution count (0Bh read
// continuously and summed from the cursor's position): the lines shown, the right button's
// restart, the sums' limits, and the left button's way out.
#include <gtest/gtest.h>

#include <cstdlib>

#include "driver_test_fixture.h"

namespace {

constexpr int kMotionNumber = 10, kResolution = 14;
constexpr int kIdleCol = 70, kIdleRow = 5;

std::string count_line(int x, int y) {
  char text[40];
  std::snprintf(text, sizeof text, "The count is  X : %5d  Y : %5d", x, y);
  return text;
}

using MotionTest = DriverTest;

class MotionNumberTest : public DriverSetupTest {};

TEST_P(MotionNumberTest, ShowsTheMickeysSinceTheLastReading) {
  start_setup();
  ASSERT_TRUE(s().goto_cell(button_col(kMotionNumber), button_row(kMotionNumber)));
  int moved_x = driver_int("motion_x"), moved_y = driver_int("motion_y");
  ASSERT_NE(moved_x, 0) << "the way to the button is the motion shown";
  spy();
  s().click(hand_button::kLeft);
  ASSERT_TRUE(shows(2, 23, "Press any button to continue.      "));
  char counts[40];
  std::snprintf(counts, sizeof counts, "SAME call is  X : %5d  Y : %5d", moved_x, moved_y);
  EXPECT_EQ(s().text_at(1, 20, 36), "The distance of the MOUSE since LAST");
  EXPECT_EQ(s().text_at(1, 21, 34), counts);
  EXPECT_EQ(s().text_at(1, 22, 35), "( Negative shows left/up movement )");
  EXPECT_TRUE(cells_have_attr(1, 20, 36, pick(0x0F, 0x07)));
  EXPECT_TRUE(cells_have_attr(2, 23, 35, pick(0x8F, 0x07)));
  EXPECT_EQ(calls_of(0x0B).size(), 1u);
  s().click(hand_button::kRight);
  ASSERT_TRUE(wait_test_over(kMotionNumber));
  EXPECT_TRUE(message_area_blank());
  EXPECT_TRUE(main_screen_back());
}

INSTANTIATE_TEST_SUITE_P(Setups, MotionNumberTest, ZEM_ALL_SETUPS);

TEST_F(MotionTest, SecondRunWithoutMotionShowsZero) {
  start_on(kSerialColor);
  click_button(kMotionNumber);
  ASSERT_TRUE(shows(2, 23, "Press any button to continue."));
  s().click(hand_button::kLeft);
  ASSERT_TRUE(wait_test_over(kMotionNumber));
  s().click(hand_button::kLeft);  // the cursor still on the button
  ASSERT_TRUE(shows(2, 23, "Press any button to continue."));
  EXPECT_EQ(s().text_at(1, 21, 34), "SAME call is  X :     0  Y :     0");
}

// A key does not end the wait for a mouse button; it is left for the main loop, which ends the
// program on it once the test is over.
TEST_F(MotionTest, KeyIsLeftForTheMainLoop) {
  start_on(kSerialColor);
  click_button(kMotionNumber);
  ASSERT_TRUE(shows(2, 23, "Press any button to continue."));
  s().type("x");
  s().run_for(300);
  EXPECT_FALSE(test_over(kMotionNumber));
  s().click(hand_button::kLeft);
  ASSERT_TRUE(s().run_until_exit());
  EXPECT_EQ(s().exit_status(), 0);
}

class ResolutionTest : public DriverSetupTest {};

TEST_P(ResolutionTest, SumsFromTheCursorPositionUntilTheLeftPress) {
  start_setup();
  // The driver's reset left the cursor on (320, 96), cell (40, 12): the Resolution button.
  spy();
  s().click(hand_button::kLeft);
  ASSERT_TRUE(shows(1, 20, count_line(320, 96)));
  EXPECT_EQ(s().text_at(1, 21, 35), "( Negative shows left/up movement )");
  EXPECT_EQ(s().text_at(2, 22, 33), "Press right button to reset count");
  EXPECT_EQ(s().text_at(2, 23, 34), "Press left button to quit the test");
  EXPECT_TRUE(cells_have_attr(1, 20, 36, pick(0x0F, 0x07)));
  EXPECT_TRUE(cells_have_attr(2, 22, 33, pick(0x02, 0x07)));
  EXPECT_TRUE(cells_have_attr(2, 23, 34, pick(0x04, 0x07)));
  ASSERT_FALSE(calls_of(5).empty());
  EXPECT_EQ(calls_of(5)[0].bx, 0) << "the left press count is restarted first";

  s().move(40, 16, 200);
  EXPECT_TRUE(shows(1, 20, count_line(360, 112)));
  s().click(hand_button::kRight);
  EXPECT_TRUE(shows(1, 20, count_line(0, 0)));
  EXPECT_EQ(driver_int("x"), 0);
  EXPECT_EQ(driver_int("y"), 0);
  s().move(24, 8, 100);
  EXPECT_TRUE(shows(1, 20, count_line(24, 8)));
  EXPECT_FALSE(test_over(kResolution));

  ASSERT_TRUE(s().goto_cell(kIdleCol, kIdleRow));
  s().click(hand_button::kLeft);
  ASSERT_TRUE(wait_test_over(kResolution));
  EXPECT_TRUE(message_area_blank(20, 22));
  EXPECT_EQ(footer_text(), "Press any key to EXIT.             ");
  EXPECT_TRUE(main_screen_back());
}

INSTANTIATE_TEST_SUITE_P(Setups, ResolutionTest, ZEM_ALL_SETUPS);

// Two motions from the start at (320, 96): the first brings a sum to an extreme it keeps, the
// second one count further puts it out of range, and both sums restart from 0.
struct LimitCase {
  int first_dx, first_dy;
  int kept_x, kept_y;
  int second_dx, second_dy;
};
void PrintTo(const LimitCase& c, std::ostream* os) { *os << "kept " << c.kept_x << ", " << c.kept_y; }

class ResolutionLimitTest : public DriverTest, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(ResolutionLimitTest, SumOutOfRangeRestartsBoth) {
  const LimitCase& c = GetParam();
  start_on(kSerialColor);
  s().click(hand_button::kLeft);
  ASSERT_TRUE(shows(1, 20, count_line(320, 96)));
  int span_ms = (std::abs(c.first_dx) + std::abs(c.first_dy)) / 4;  // within the mouse's report limits
  s().move(c.first_dx, c.first_dy, span_ms);
  ASSERT_TRUE(shows(1, 20, count_line(c.kept_x, c.kept_y), span_ms + 2000));
  s().run_for(200);
  EXPECT_EQ(s().text_at(1, 20, 34), count_line(c.kept_x, c.kept_y)) << "kept from pass to pass";
  s().move(c.second_dx, c.second_dy);
  EXPECT_TRUE(shows(1, 20, count_line(0, 0)));
}

INSTANTIATE_TEST_SUITE_P(Limits, ResolutionLimitTest,
                         ::testing::Values(LimitCase{-10310, 0, -9990, 96, -20, 0},
                                           LimitCase{0, -10095, 320, -9999, 0, -1},
                                           LimitCase{32446, 0, 32766, 96, 1, 0}));

TEST_F(MotionTest, BothButtonsTogetherRestartThenEnd) {
  start_on(kSerialColor);
  s().click(hand_button::kLeft);
  ASSERT_TRUE(shows(1, 20, count_line(320, 96)));
  s().click(hand_button::kLeft | hand_button::kRight);
  ASSERT_TRUE(wait_test_over(kResolution));
  EXPECT_EQ(driver_int("x"), 0) << "the right press was served first";
  EXPECT_EQ(driver_int("y"), 0);
}

// The right press count is the driver's since its last query, so a right click on the main
// screen restarts the count on the test's first pass.
TEST_F(MotionTest, RightClickBeforeTheTestRestartsAtOnce) {
  start_on(kSerialColor);
  s().click(hand_button::kRight);
  s().click(hand_button::kLeft);
  EXPECT_TRUE(shows(1, 20, count_line(0, 0)));
  EXPECT_EQ(driver_int("x"), 0);
}

}  // namespace
