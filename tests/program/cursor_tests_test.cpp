// The Reset, Enable Cursor, Disable Cursor and Read Btn. & Pos. buttons: what each shows, the
// driver calls each makes, the driver state each leaves, the cursor's show and hide counting
// across runs, and the main screen given back afterwards.
#include <gtest/gtest.h>

#include "driver_test_fixture.h"
#include "mousedrv/mouse_call.h"
#include "shell/main_loop.h"
#include "shell/main_screen.h"

namespace {

constexpr int kReset = 0, kEnable = 1, kDisable = 2, kReadButtons = 3;
constexpr int kIdleCol = 70, kIdleRow = 5;  // the side panel: no button, no live panel

class ResetTest : public DriverSetupTest {};

TEST_P(ResetTest, ResetsTheDriverKeepsThePositionAndRestoresTheRanges) {
  ZEM_BUILT_IN_PROGRAM_ONLY();
  start_setup();
  // Settings the reset must undo: a narrowed X range (as the range test leaves it) and a ratio
  // given by another program. The program's own record of the ratio is not the reset's to touch.
  driver_call(7, 0, 300);
  driver_call(0x0F, 4, 4);
  x_range_max = 300;
  range_changed = 1;
  mickey_ratio_x = 4;
  ASSERT_TRUE(s().goto_cell(button_col(kReset), button_row(kReset)));
  spy();
  s().press(hand_button::kLeft);
  s().release(hand_button::kLeft);
  ASSERT_TRUE(s().run_until_text("MOUSE DRIVER INSTALL", 1000));
  EXPECT_EQ(s().text_at(8, 21, 20), "MOUSE DRIVER INSTALL");
  EXPECT_TRUE(cells_have_attr(8, 21, 20, pick(0x8F, 0x87)));
  ASSERT_TRUE(wait_test_over(kReset));

  EXPECT_EQ(functions(), "00 0A 04 07 08 07 08");
  const std::vector<DriverCall>& all = driver_spy::calls;
  for (size_t i = 0; i < all.size(); ++i) {
    if (all[i].ax == 0) {
      ASSERT_GT(i, 0u);
      EXPECT_EQ(all[i - 1].ax, 2) << "the cursor is hidden before the reset";
    }
    if (all[i].ax == 4) {
      ASSERT_LT(i + 1, all.size());
      EXPECT_EQ(all[i + 1].ax, 1) << "the cursor is shown after the position is put back";
    }
  }
  DriverCall text_cursor = calls_of(0x0A).at(0);
  EXPECT_EQ(text_cursor.bx, 0);
  EXPECT_EQ(text_cursor.cx, 0x0000);
  EXPECT_EQ(text_cursor.dx, 0x0FDB);
  DriverCall position = calls_of(4).at(0);
  EXPECT_EQ(position.cx, 8 * button_col(kReset));
  EXPECT_EQ(position.dx, 8 * button_row(kReset));

  EXPECT_EQ(driver("text_cursor"), "software");
  EXPECT_EQ(driver("screen_mask"), "0000");
  EXPECT_EQ(driver("cursor_mask"), "0FDB");
  EXPECT_EQ(driver_int("reported_x"), 8 * button_col(kReset));
  EXPECT_EQ(driver_int("reported_y"), 8 * button_row(kReset));
  EXPECT_TRUE(cursor_visible());
  EXPECT_EQ(driver("min_x") + ".." + driver("max_x"), "0..632");
  EXPECT_EQ(driver("min_y") + ".." + driver("max_y"), "0..192");
  EXPECT_EQ(driver("ratio_x") + "/" + driver("ratio_y"), "8/16");
  EXPECT_EQ(mickey_ratio_x, 4);
  EXPECT_EQ(range_changed, 0);
  EXPECT_EQ(cursor_show_count, 1);
  // The mouse cursor is now a bright white full block.
  EXPECT_EQ(s().char_at(button_col(kReset), button_row(kReset)), 0xDB);
  EXPECT_EQ(s().attr_at(button_col(kReset), button_row(kReset)), 0x0F);
  EXPECT_TRUE(main_screen_back());
}

INSTANTIATE_TEST_SUITE_P(Setups, ResetTest, ZEM_ALL_SETUPS);

class DisableEnableTest : public DriverSetupTest {};

TEST_P(DisableEnableTest, HideNoticeUntilTheRightPressShowsTheCursorAgain) {
  ZEM_BUILT_IN_PROGRAM_ONLY();
  start_setup();
  spy();
  click_button(kDisable);
  ASSERT_TRUE(wait_test_over(kDisable));
  EXPECT_EQ(s().text_at(12, 21, 12), "HIDE  CURSOR");
  EXPECT_EQ(s().text_at(1, 23, 34), "Press Right button to show cursor.");
  EXPECT_TRUE(cells_have_attr(12, 21, 12, pick(0x8F, 0x87)));
  EXPECT_TRUE(cells_have_attr(1, 23, 34, pick(0x8F, 0x87)));
  EXPECT_FALSE(cursor_visible());
  EXPECT_EQ(cursor_disabled, 1);

  ASSERT_TRUE(s().goto_cell(kIdleCol, kIdleRow));
  s().press(hand_button::kRight);
  ASSERT_TRUE(s().run_until_text("SHOW  CURSOR", 1000));
  EXPECT_TRUE(cells_have_attr(12, 21, 12, pick(0x8F, 0x87)));
  s().release(hand_button::kRight);
  ASSERT_TRUE(s().run_until([] { return cursor_disabled == 0; }, 2000));
  s().run_for(1000);  // the pause after the notice, then the message area cleared
  EXPECT_TRUE(cursor_visible());
  EXPECT_EQ(cursor_show_count, 0);
  EXPECT_EQ(functions(), "") << "only the cursor's show and hide, and the polls";
  EXPECT_TRUE(main_screen_back());
}

INSTANTIATE_TEST_SUITE_P(Setups, DisableEnableTest, ZEM_ALL_SETUPS);

// A run of Disable Cursor (D), Enable Cursor (E) and Reset (R) clicks and right presses on the
// side panel (r), and what the program and the driver count afterwards.
struct CountCase {
  const char* steps;
  int show_count;       // cursor_show_count
  int driver_flag;      // the driver's hide count: 0 shown, -n hidden n deep
  int disabled;         // cursor_disabled
  int last_net_shows;   // shows less hides of the last step; kNotCounted where a reset intervenes
};
constexpr int kNotCounted = 99;
void PrintTo(const CountCase& c, std::ostream* os) { *os << '"' << c.steps << '"'; }

class CursorCountTest : public DriverTest, public ::testing::WithParamInterface<CountCase> {
 protected:
  void step(char what) {
    clear_calls();
    switch (what) {
      case 'D':
      case 'E':
      case 'R': {
        int k = what == 'D' ? kDisable : what == 'E' ? kEnable : kReset;
        click_button(k);
        ASSERT_TRUE(wait_test_over(k));
        s().run_for(100);
        break;
      }
      case 'r':
        ASSERT_TRUE(s().goto_cell(kIdleCol, kIdleRow));
        s().click(hand_button::kRight);
        s().run_for(2000);  // the notice and the pause that follows it
        break;
    }
  }
};

TEST_P(CursorCountTest, ShowsUndoEveryDisableRun) {
  ZEM_BUILT_IN_PROGRAM_ONLY();
  const CountCase& c = GetParam();
  start_on(kSerialColor);
  spy();
  for (const char* p = c.steps; *p; ++p)
    if (*p != ' ') step(*p);
  EXPECT_EQ(cursor_show_count, c.show_count);
  EXPECT_EQ(driver_int("cursor_flag"), c.driver_flag);
  EXPECT_EQ(cursor_disabled, c.disabled);
  if (c.last_net_shows != kNotCounted) {
    EXPECT_EQ(net_shows(), c.last_net_shows);
  }
}

INSTANTIATE_TEST_SUITE_P(Runs, CursorCountTest,
                         ::testing::Values(CountCase{"E", 1, 0, 0, 1},      // one show, ignored by the driver
                                           CountCase{"D", 0, -1, 1, -1},
                                           CountCase{"D D", -1, -2, 1, -1},  // clicked with the cursor hidden
                                           CountCase{"D D E", 0, 0, 1, 2},   // the menu's Enable keeps the flag
                                           CountCase{"D D r", 0, 0, 0, 2},   // the right press clears it
                                           CountCase{"D D E E", 0, 0, 1, 1},
                                           CountCase{"D R", 0, 0, 1, kNotCounted},
                                           CountCase{"D R r", 0, 0, 0, 1}));

using CursorTest = DriverTest;

// Both buttons held with the cursor disabled: the right press brings the cursor back at once,
// the left still held, since no left click started it. (The Enable test's wait for the left
// release held the program for good when the driver never saw that release: a PS/2 mouse
// disabled with its buttons down.) A key still ends the program with the left held, and once the
// buttons are let go the main loop runs tests again.
class HeldButtonsTest : public DriverTest {
 protected:
  void press_both_with_the_cursor_disabled() {
    start_on(kSerialColor);
    click_button(kDisable);
    ASSERT_TRUE(wait_test_over(kDisable));
    ASSERT_TRUE(s().goto_cell(kIdleCol, kIdleRow));
    s().press(hand_button::kLeft);
    s().press(hand_button::kRight);
    s().run_for(2000);
  }
};

TEST_F(HeldButtonsTest, RightPressWhileDisabledBringsTheCursorBackWithTheLeftStillHeld) {
  ZEM_BUILT_IN_PROGRAM_ONLY();
  ASSERT_NO_FATAL_FAILURE(press_both_with_the_cursor_disabled());
  EXPECT_EQ(cursor_disabled, 0);
  EXPECT_TRUE(cursor_visible());
  EXPECT_EQ(footer_text(), "Press any key to EXIT.             ");
  s().release(hand_button::kRight);
  s().release(hand_button::kLeft);
  s().run_for(500);
  press_button(kEnable);
  EXPECT_TRUE(s().run_until([this] { return button_has_attr(kEnable, 0x7E); }, 1000)) << "the main loop runs again";
  s().release(hand_button::kLeft);
}

TEST_F(HeldButtonsTest, AKeyEndsTheProgramWhileTheLeftIsHeldAfterTheRightPress) {
  ASSERT_NO_FATAL_FAILURE(press_both_with_the_cursor_disabled());
  s().type("x");
  ASSERT_TRUE(s().run_until_exit(3000)) << s().screen_text();
  EXPECT_EQ(s().exit_status(), 0);
}

class ReadButtonsTest : public DriverSetupTest {};

TEST_P(ReadButtonsTest, LiveReadoutUntilAKey) {
  start_setup();
  spy();
  click_button(kReadButtons);
  ASSERT_TRUE(s().run_until_text("Press ANY key to quit this test.", 1000));
  s().run_for(100);
  EXPECT_EQ(s().text_at(1, 23, 35), "Press ANY key to quit this test.   ");
  EXPECT_TRUE(cells_have_attr(1, 23, 35, pick(0x0F, 0x07)));
  EXPECT_EQ(s().text_at(43, 18, 8), "POSITION");
  EXPECT_TRUE(cells_have_attr(43, 18, 8, pick(0xFF, 0x87))) << "the title blinks while the test runs";
  EXPECT_EQ(s().text_at(40, 19, 14), "X   40  Y   32");

  int right_row = three_buttons() ? 22 : 21;
  EXPECT_EQ(s().text_at(10, 20, 5), "Left ");
  EXPECT_EQ(s().text_at(23, 20, 7), "Release") << "released after the click that chose the test";
  EXPECT_EQ(s().text_at(9, right_row, 6), "Right ");
  EXPECT_EQ(s().text_at(23, right_row, 7), "Release") << "never pressed";
  if (three_buttons()) {
    EXPECT_EQ(s().text_at(9, 21, 6), "Middle");
    EXPECT_EQ(s().text_at(23, 21, 7), "Release");
  } else {
    EXPECT_EQ(s().text_at(9, 22, 6), "      ") << "no middle line with two buttons";
  }
  EXPECT_TRUE(cells_have_attr(9, 20, 21, pick(0x0F, 0x07)));

  s().press(hand_button::kRight);
  EXPECT_TRUE(shows(23, right_row, " Press "));
  if (three_buttons()) {
    s().press(hand_button::kMiddle);
    EXPECT_TRUE(shows(23, 21, " Press "));
    s().release(hand_button::kMiddle);
    EXPECT_TRUE(shows(23, 21, "Release"));
  }
  s().release(hand_button::kRight);
  EXPECT_TRUE(shows(23, right_row, "Release"));
  s().click(hand_button::kLeft);
  EXPECT_FALSE(test_over(kReadButtons)) << "mouse buttons never end the test";

  s().type("q");
  ASSERT_TRUE(wait_test_over(kReadButtons));
  s().run_for(100);
  EXPECT_TRUE(cells_have_attr(43, 18, 8, pick(0x0F, 0x07)));
  EXPECT_TRUE(message_area_blank());
  EXPECT_FALSE(s().ended()) << "the key is consumed";
  EXPECT_EQ(functions(), "");
  EXPECT_TRUE(main_screen_back());
}

INSTANTIATE_TEST_SUITE_P(Setups, ReadButtonsTest, ZEM_ALL_SETUPS);

TEST_F(CursorTest, ExtendedKeyEndsTheReadoutAndThenTheProgram) {
  start_on(kSerialColor);
  click_button(kReadButtons);
  ASSERT_TRUE(s().run_until_text("Press ANY key to quit this test.", 1000));
  s().key(keys::kUp);  // two codes: the test takes one, the main loop finds the other
  ASSERT_TRUE(s().run_until_exit());
  EXPECT_EQ(s().exit_status(), 0);
}

}  // namespace
