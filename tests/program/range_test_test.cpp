// The Set X Range and Set Y Range buttons: the input, the rules that turn the two entries into a
// range (empty maximum, maximum below the minimum, the axis limits 632 and 192, blanks only, no
// lower bound), both axes handed to the driver, the marked RANGE title and the reset offer.
#include <gtest/gtest.h>

#include "driver_test_fixture.h"
#include "mousedrv/mouse_call.h"
#include "shell/main_loop.h"
#include "shell/main_screen.h"

namespace {

constexpr int kSetXRange = 7, kSetYRange = 8;

class SetRangeTest : public DriverSetupTest {};

TEST_P(SetRangeTest, RangeReachesTheDriverUntilTheRightPress) {
  ZEM_BUILT_IN_PROGRAM_ONLY();
  start_setup();
  spy();
  click_button(kSetXRange);
  ASSERT_TRUE(wait_input(14, 21));
  EXPECT_EQ(s().text_at(4, 21, 26), "Minimum =        Maximum =");
  EXPECT_EQ(s().text_at(2, 20, 35), "Define X Range of Cursor Location. ");
  EXPECT_EQ(s().text_at(2, 23, 35), "Scope : 0 (min)  - 639 (max)       ");
  EXPECT_TRUE(cells_have_attr(2, 20, 35, pick(0x0F, 0x07)));
  EXPECT_FALSE(cursor_visible());
  ASSERT_TRUE(type_entry(14, 21, "100"));
  ASSERT_TRUE(type_entry(31, 21, "300"));
  ASSERT_TRUE(wait_test_over(kSetXRange));

  EXPECT_EQ(functions(), "07 08") << "both axes are handed over";
  EXPECT_EQ(calls_of(7).at(0).cx, 100);
  EXPECT_EQ(calls_of(7).at(0).dx, 300);
  EXPECT_EQ(calls_of(8).at(0).cx, 0);
  EXPECT_EQ(calls_of(8).at(0).dx, 192);
  EXPECT_EQ(driver("min_x") + ".." + driver("max_x"), "100..300");
  EXPECT_EQ(s().text_at(31, 21, 3), "   ") << "the message area is cleared";
  EXPECT_EQ(range_x_text(), "X  100 to  300");
  EXPECT_EQ(range_changed, 1);
  EXPECT_TRUE(cells_have_attr(45, 21, 5, pick(0x7F, 0x77))) << "the RANGE title is marked";
  EXPECT_EQ(footer_text(), "Press right button to reset range. ");
  EXPECT_TRUE(cells_have_attr(2, 23, 34, pick(0x0F, 0x87)));
  EXPECT_TRUE(cursor_visible());

  s().click(hand_button::kRight);  // where the cursor is: on the grid, which a right press leaves alone
  ASSERT_TRUE(shows(2, 23, "Press any key to EXIT."));
  EXPECT_EQ(driver("min_x") + ".." + driver("max_x"), "0..632");
  EXPECT_EQ(range_changed, 0);
  EXPECT_TRUE(main_screen_back());
}

INSTANTIATE_TEST_SUITE_P(Setups, SetRangeTest, ZEM_ALL_SETUPS);

struct RangeCase {
  int button;  // kSetXRange or kSetYRange
  const char* minimum;
  const char* maximum;
  int16_t low, high;  // the axis' settings afterwards
  bool changed;       // range_changed, and the driver called
  int beeps;
};
void PrintTo(const RangeCase& c, std::ostream* os) {
  *os << (c.button == kSetYRange ? "Y" : "X") << " min \"" << c.minimum << "\" max \"" << c.maximum << "\"";
}

class RangeRuleTest : public DriverTest, public ::testing::WithParamInterface<RangeCase> {};

TEST_P(RangeRuleTest, EntriesBecomeTheRange) {
  ZEM_BUILT_IN_PROGRAM_ONLY();
  const RangeCase& c = GetParam();
  bool y_axis = c.button == kSetYRange;
  start_on(kSerialColor);
  spy();
  click_button(c.button);
  ASSERT_TRUE(wait_input(14, 21));
  EXPECT_EQ(s().text_at(4, 21, 26), "Minimum =        Maximum =");
  EXPECT_EQ(s().text_at(2, 20, 35),
            y_axis ? "Define Y Range of Cursor Location :" : "Define X Range of Cursor Location. ");
  EXPECT_EQ(s().text_at(2, 23, 35),
            y_axis ? "Scope : 0 (min)  - 199 (max)       " : "Scope : 0 (min)  - 639 (max)       ");
  ASSERT_TRUE(type_entry(14, 21, c.minimum));
  ASSERT_TRUE(type_entry(31, 21, c.maximum));
  ASSERT_TRUE(wait_test_over(c.button));

  EXPECT_EQ(y_axis ? y_range_min : x_range_min, c.low);
  EXPECT_EQ(y_axis ? y_range_max : x_range_max, c.high);
  EXPECT_EQ(y_axis ? x_range_max : y_range_max, y_axis ? 632 : 192) << "the other axis keeps its setting";
  EXPECT_EQ(range_changed, c.changed ? 1 : 0);
  EXPECT_EQ(functions(), c.changed ? "07 08" : "");
  std::string axis = y_axis ? "y" : "x";
  EXPECT_EQ(driver_int("min_" + axis), c.changed ? c.low : 0);
  EXPECT_EQ(driver_int("max_" + axis), c.changed ? c.high : (y_axis ? 199 : 639)) << "the reset's full screen stays";
  EXPECT_TRUE(cells_have_attr(45, 21, 5, c.changed ? 0x7F : 0x0F));
  char panel[32];
  std::snprintf(panel, sizeof panel, "%s  %3d to  %3d", y_axis ? "Y" : "X", c.changed ? c.low : 0,
                c.changed ? c.high : (y_axis ? 192 : 632));
  EXPECT_EQ(y_axis ? range_y_text() : range_x_text(), panel);
  EXPECT_EQ(footer_text().substr(0, 22), c.changed ? "Press right button to " : "Press any key to EXIT.");
  EXPECT_EQ(s().beeps(), c.beeps);
  EXPECT_TRUE(cursor_visible());
}

INSTANTIATE_TEST_SUITE_P(
    Rules, RangeRuleTest,
    ::testing::Values(RangeCase{kSetXRange, "0", "", 0, 632, false, 0},      // nothing typed: nothing changes
                      RangeCase{kSetXRange, "100", "", 100, 632, true, 0},   // empty maximum: the axis limit
                      RangeCase{kSetYRange, "10", "", 10, 192, true, 0},
                      RangeCase{kSetXRange, "300", "200", 300, 632, true, 0},  // maximum below the minimum
                      RangeCase{kSetXRange, "0", "0", 0, 0, true, 0},
                      RangeCase{kSetXRange, "700", "5", 632, 632, true, 0},    // the minimum bounded
                      RangeCase{kSetYRange, "0", "999", 0, 192, true, 0},      // the maximum bounded
                      RangeCase{kSetXRange, "0", "   ", 0, 0, true, 0},        // blanks only are not empty
                      RangeCase{kSetXRange, "50", "  ", 50, 632, true, 0},
                      RangeCase{kSetXRange, "-50", "100", -50, 100, true, 0},  // no lower bound
                      RangeCase{kSetYRange, "20", "1234", 20, 123, true, 1}));  // three characters at most

}  // namespace
