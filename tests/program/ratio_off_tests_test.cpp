// The Movement/Pixel button (driver function 0Fh with the typed ratio, 0 for the default) and
// the Conditional OFF button (function 10h over the box it draws, the cursor hidden inside and
// shown outside, keys 1 and 2), each with the main screen given back.
#include <gtest/gtest.h>

#include <cstring>

#include "driver_test_fixture.h"
#include "mousedrv/mouse_call.h"
#include "shell/main_loop.h"

namespace {

// Button numbers, passed to click_button or press_button to open a test and to wait_test_over to
// see that same test end.
constexpr int kMovementPixel = 11, kConditionalOff = 12;

// Each number is padded to three places, so (8, 16) gives "X =   8  Y =  16", 16 characters, the
// length the tests below read. A four-digit value makes the text longer.
std::string last_ratio(int x, int y) {
  char text[24];
  std::snprintf(text, sizeof text, "X = %3d  Y = %3d", x, y);
  return text;
}

class MickeyRatioTest : public DriverSetupTest {};

// Runs the test twice: the first run types 4 and 32, and the second shows whether that pair
// replaced 8 and 16 as the last ratio.
TEST_P(MickeyRatioTest, TypedRatioReachesTheDriverAndIsShownNextTime) {
  start_setup();
  spy();
  click_button(kMovementPixel);
  ASSERT_TRUE(shows(5, 23, "Please Wait ....."));
  EXPECT_EQ(s().text_at(2, 20, 32), "Last Ratio Set : (0 for default)");
  EXPECT_EQ(s().text_at(5, 21, 16), last_ratio(8, 16)) << "the start-up record";
  EXPECT_TRUE(cells_have_attr(2, 20, 32, pick(0x0F, 0x07)));
  // Bit 7 of a text attribute is the blink bit: 0x84 is 0x04 blinking, 0x87 is 0x07 blinking.
  EXPECT_TRUE(cells_have_attr(5, 23, 17, pick(0x84, 0x87)));
  EXPECT_FALSE(cursor_visible());

  // The prompt starts at column 2 and "New Ratio :  X = " is 17 characters long, so X is typed at
  // column 19. By the same count Y is typed at column 30.
  ASSERT_TRUE(type_entry(19, 22, "4"));
  // Read between the two entries: the third line already holds the typed 4, and row 23 is compared
  // before the "Press any button" prompt takes its place.
  const char* const lines[] = {"Set mouse motion/pixel ratio.   ", "( default value X = 8, Y = 16 )",
                               "New Ratio :  X = 4      Y =", "1 mouse motion = 1/Resolution     "};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(s().text_at(2, 20 + i, static_cast<int>(strlen(lines[i]))), lines[i]);
  EXPECT_TRUE(cells_have_attr(2, 20, 32, pick(0x0F, 0x07)));
  ASSERT_TRUE(type_entry(30, 22, "32"));
  ASSERT_TRUE(shows(2, 23, "Press any button to continue.      "));
  EXPECT_TRUE(cells_have_attr(2, 23, 35, pick(0x8F, 0x07)));
  // Exactly one call must carry both values; a call after each entry would make the size 2.
  std::vector<DriverCall> set = calls_of(0x0F);
  ASSERT_EQ(set.size(), 1u);
  EXPECT_EQ(set[0].cx, 4);
  EXPECT_EQ(set[0].dx, 32);
  EXPECT_EQ(driver("ratio_x") + "/" + driver("ratio_y"), "4/32");
  EXPECT_TRUE(cursor_visible());
  s().click(hand_button::kMiddle | hand_button::kLeft);
  ASSERT_TRUE(wait_test_over(kMovementPixel));
  EXPECT_TRUE(message_area_blank());
  EXPECT_TRUE(main_screen_back());

  click_button(kMovementPixel);
  ASSERT_TRUE(shows(5, 23, "Please Wait ....."));
  EXPECT_EQ(s().text_at(5, 21, 16), last_ratio(4, 32));
}

INSTANTIATE_TEST_SUITE_P(Setups, MickeyRatioTest, ZEM_ALL_SETUPS);

// What is sent, shown and used are kept apart because they can differ: for "-4" and "5" the
// program sends FFFCh and later shows -4, while the driver stays at 8/16.
struct RatioCase {
  const char* x_text;
  const char* y_text;
  uint16_t cx, dx;          // what function 0Fh receives
  int shown_x, shown_y;     // the last ratio shown by the next run
  const char* driver_ratio; // what the driver then uses
};
// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// RatioCase.
void PrintTo(const RatioCase& c, std::ostream* os) { *os << "X \"" << c.x_text << "\" Y \"" << c.y_text << "\""; }

class RatioEntryTest : public DriverTest, public ::testing::WithParamInterface<RatioCase> {};

TEST_P(RatioEntryTest, EntryIsSentAsTyped) {
  const RatioCase& c = GetParam();
  start_on(kSerialColor);
  spy();
  click_button(kMovementPixel);
  ASSERT_TRUE(type_entry(19, 22, c.x_text));
  ASSERT_TRUE(type_entry(30, 22, c.y_text));
  ASSERT_TRUE(shows(2, 23, "Press any button to continue."));
  std::vector<DriverCall> set = calls_of(0x0F);
  ASSERT_EQ(set.size(), 1u);
  EXPECT_EQ(set[0].cx, c.cx);
  EXPECT_EQ(set[0].dx, c.dx);
  EXPECT_EQ(driver("ratio_x") + "/" + driver("ratio_y"), c.driver_ratio);
  s().click(hand_button::kLeft);
  ASSERT_TRUE(wait_test_over(kMovementPixel));
  click_button(kMovementPixel);
  ASSERT_TRUE(shows(5, 23, "Please Wait ....."));
  // The length comes from the text itself because 7232 takes four places and makes it 17
  // characters instead of 16.
  std::string shown = last_ratio(c.shown_x, c.shown_y);
  EXPECT_EQ(s().text_at(5, 21, static_cast<int>(shown.size())), shown);
}

// Worked values: -4 in 16 bits is 65536 - 4 = FFFCh; 40000 - 32768 = 7232; 32768 leaves 0 and so
// becomes 8. Letters count as 0 too, so "abc" also gives 8.
INSTANTIATE_TEST_SUITE_P(
    Entries, RatioEntryTest,
    ::testing::Values(RatioCase{"", "", 8, 16, 8, 16, "8/16"},          // empty: the defaults
                      RatioCase{"-4", "5", 0xFFFC, 5, -4, 5, "8/16"},   // no sign check; the driver refuses it
                      RatioCase{"32768", "40000", 8, 7232, 8, 7232, "8/7232"},  // modulo 32768, 0 the default
                      RatioCase{"abc", "3", 8, 3, 8, 3, "8/3"}));

// Ten rows of 44 cells, drawn from column 16, row 8. Row 9 of the array is the bottom edge, which
// the test waits for before it reads the rest.
constexpr const char* kOffAreaBox[] = {
    "╔══════════════════════════════════════════╗", "║           Condition  Off  Area           ║",
    "╠══════════════════════════════════════════╣", "║                                          ║",
    "║    1.  Set Cursor as Default Location    ║", "║        ( 0 , 0 )                         ║",
    "║                                          ║", "║    2.  Exit.                             ║",
    "║                                          ║", "╚══════════════════════════════════════════╝",
};

class ConditionalOffTest : public DriverSetupTest {};

TEST_P(ConditionalOffTest, CursorHiddenInsideTheBoxUntilKeyTwo) {
  start_setup();
  spy();
  press_button(kConditionalOff);  // the test starts while the left button is still down
  ASSERT_TRUE(shows(16, 17, kOffAreaBox[9]));  // the box comes last
  EXPECT_EQ(s().text_at(2, 23, 35), "Please try to OFF the cursor now.  ");
  // The bounds are cell positions times 8: columns 16 and 59 give 128 and 472, rows 8 and 17 give
  // 64 and 136.
  const char* const lines[] = {"Condition Off Area :", "Left  Bound = 128 Right Bound = 472",
                               "Upper Bound =  64 Lower Bound = 136"};
  for (int i = 0; i < 3; ++i) EXPECT_EQ(s().text_at(2, 20 + i, static_cast<int>(strlen(lines[i]))), lines[i]);
  EXPECT_TRUE(cells_have_attr(2, 20, 35, pick(0x0F, 0x07)));
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(s().text_at(16, 8 + i, 44), kOffAreaBox[i]) << "box row " << 8 + i;
    EXPECT_TRUE(cells_have_attr(16, 8 + i, 44, pick(0x0E, 0x07))) << "box row " << 8 + i;
  }
  // CX and DX carry the left and upper bounds, SI and DI the right and lower ones. With no call
  // recorded, at(0) throws and the test fails.
  DriverCall area = calls_of(0x10).at(0);
  EXPECT_EQ(area.cx, 128);
  EXPECT_EQ(area.dx, 64);
  EXPECT_EQ(area.si, 472);
  EXPECT_EQ(area.di, 136);
  EXPECT_TRUE(s().run_until([this] { return cursor_visible(); }, 500)) << "the cursor, outside the box, is shown again";
  s().release(hand_button::kLeft);

  // Column 30 lies inside the box and column 10 left of it, on the same row, so the column alone
  // decides.
  ASSERT_TRUE(s().goto_cell(30, 12));
  s().run_for(200);
  EXPECT_FALSE(cursor_visible());
  ASSERT_TRUE(s().goto_cell(10, 12));
  s().run_for(200);
  EXPECT_TRUE(cursor_visible());

  s().type("2");
  ASSERT_TRUE(wait_test_over(kConditionalOff));
  EXPECT_TRUE(cursor_visible());
  EXPECT_EQ(driver("region_armed"), "0") << "the last show cancels the area";
  EXPECT_TRUE(main_screen_back()) << "with the left compartment up, as the test left it";
}

INSTANTIATE_TEST_SUITE_P(Setups, ConditionalOffTest, ZEM_ALL_SETUPS);

using OffAreaTest = DriverTest;

// The rectangle is 128..472 by 64..136 in pixels, cells 16..59 by 8..17; its edges are inside.
TEST_F(OffAreaTest, EdgesCountAsInside) {
  start_on(kSerialColor);
  click_button(kConditionalOff);
  ASSERT_TRUE(shows(2, 23, "Please try to OFF the cursor now."));
  // Each pair straddles one edge: left, right, top, bottom. Outside and inside alternate, so every
  // move must change the cursor's state and a stale one is caught.
  const struct {
    int col, row;
    bool inside;
  } cells[] = {
      {15, 12, false}, {16, 12, true}, {60, 12, false}, {59, 12, true},
      {30, 7, false},  {30, 8, true},  {30, 18, false}, {30, 17, true},
  };
  for (const auto& c : cells) {
    ASSERT_TRUE(s().goto_cell(c.col, c.row));
    s().run_for(200);
    EXPECT_EQ(cursor_visible(), !c.inside) << "cell (" << c.col << ", " << c.row << ")";
  }
  s().type("2");
  ASSERT_TRUE(wait_test_over(kConditionalOff));
}

TEST_F(OffAreaTest, KeyOneSendsTheCursorHomeOtherKeysDoNothing) {
  start_on(kSerialColor);
  click_button(kConditionalOff);
  ASSERT_TRUE(shows(2, 23, "Please try to OFF the cursor now."));
  ASSERT_TRUE(s().goto_cell(30, 12));
  s().run_for(200);
  ASSERT_FALSE(cursor_visible());
  // The spy starts after the cursor has been moved and hidden, so the one function 4 call counted
  // below comes from key 1.
  spy();
  s().type("1");
  s().run_for(200);
  std::vector<DriverCall> home = calls_of(4);
  ASSERT_EQ(home.size(), 1u);
  EXPECT_EQ(home[0].cx, 0);
  EXPECT_EQ(home[0].dx, 0);
  EXPECT_EQ(driver_int("x"), 0);
  EXPECT_EQ(driver_int("y"), 0);
  EXPECT_TRUE(cursor_visible()) << "(0, 0) lies outside the area";
  // Neither key should have an effect, so there is nothing to wait for: a fixed time passes before
  // the test is checked to be still open.
  s().type("x3");
  s().run_for(300);
  EXPECT_FALSE(test_over(kConditionalOff));
  EXPECT_EQ(s().text_at(16, 8, 1), "╔") << "the box stays";
  s().type("2");
  ASSERT_TRUE(wait_test_over(kConditionalOff));
  EXPECT_FALSE(s().ended());
}

}  // namespace
