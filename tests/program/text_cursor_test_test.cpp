// The Text Cursor button: the table of all 256 characters, the choice of the mouse cursor's
// character by a left click on it (driver function 0Ah), the clicks it ignores, the right
// button's way out, and the main screen given back.
#include <gtest/gtest.h>

#include "driver_test_fixture.h"

namespace {

constexpr int kTextCursor = 9;

bool table_shown(const Session& s) { return s.text_at(20, 1, 41) == ">>>   Define Text Mode Cursor Style   <<<"; }

class TextCursorTest : public DriverSetupTest {};

TEST_P(TextCursorTest, ChosenCharacterBecomesTheMouseCursor) {
  start_setup();
  spy();
  click_button(kTextCursor);
  ASSERT_TRUE(s().run_until([this] { return table_shown(s()); }, 2000));
  s().run_for(100);
  uint8_t text_attr = pick(0x0E, 0x07);
  EXPECT_TRUE(cells_have_attr(20, 1, 41, text_attr));
  EXPECT_EQ(s().text_at(25, 21, 27), "Press Right button to quit.");
  EXPECT_EQ(s().text_at(25, 23, 28), "Press Left Button to Select.");
  EXPECT_TRUE(cells_have_attr(25, 21, 27, text_attr));
  EXPECT_TRUE(cells_have_attr(25, 23, 28, text_attr));
  int mouse_cell = s().cursor_row() * 80 + s().cursor_col();
  for (int code = 0; code < 256; ++code) {
    int col = 5 * (code % 16) + 2, row = code / 16 + 3;
    if (row * 80 + col == mouse_cell) continue;  // the mouse cursor stands there
    EXPECT_EQ(s().char_at(col, row), code) << "(" << col << ", " << row << ")";
    EXPECT_EQ(s().attr_at(col, row), text_attr) << "(" << col << ", " << row << ")";
  }
  EXPECT_EQ(s().char_at(3, 3), ' ') << "nothing between the table's columns";
  EXPECT_FALSE(video_cursor(s().pc()).visible);
  EXPECT_TRUE(cursor_visible());

  click_at(7, 7);  // code 41h, the letter A
  ASSERT_TRUE(wait_test_over(kTextCursor));
  std::vector<DriverCall> set = calls_of(0x0A);
  ASSERT_EQ(set.size(), 1u);
  EXPECT_EQ(set[0].bx, 0);
  EXPECT_EQ(set[0].cx, 0x0000);
  EXPECT_EQ(set[0].dx, color() ? 0x1F41 : 0x0F41);
  EXPECT_EQ(driver("text_cursor"), "software");
  EXPECT_EQ(driver("cursor_mask"), color() ? "1F41" : "0F41");
  EXPECT_EQ(s().char_at(7, 7), 'A');
  EXPECT_EQ(s().attr_at(7, 7), pick(0x1F, 0x0F));
  EXPECT_TRUE(cursor_visible());
  EXPECT_FALSE(video_cursor(s().pc()).visible);
  EXPECT_TRUE(main_screen_back());
}

INSTANTIATE_TEST_SUITE_P(Setups, TextCursorTest, ZEM_ALL_SETUPS);

struct ClickCase {
  int col, row;
  uint8_t buttons;
  int code;  // the character chosen, or kIgnored, or kQuit
};
constexpr int kIgnored = -1;
constexpr int kQuit = -2;
void PrintTo(const ClickCase& c, std::ostream* os) {
  *os << "(" << c.col << ", " << c.row << ") buttons " << int(c.buttons);
}

class TableClickTest : public DriverTest, public ::testing::WithParamInterface<ClickCase> {};

TEST_P(TableClickTest, OnlyALeftClickOnACharacterChooses) {
  const ClickCase& c = GetParam();
  start_on(kSerialColor);
  click_button(kTextCursor);
  ASSERT_TRUE(s().run_until([this] { return table_shown(s()); }, 2000));
  spy();
  click_at(c.col, c.row, c.buttons);
  if (c.code == kIgnored) {
    s().run_for(300);
    EXPECT_TRUE(table_shown(s())) << "still choosing";
    EXPECT_TRUE(calls_of(0x0A).empty());
    s().click(hand_button::kRight);
  }
  ASSERT_TRUE(wait_test_over(kTextCursor, 2000));
  if (c.code >= 0) {
    ASSERT_EQ(calls_of(0x0A).size(), 1u);
    EXPECT_EQ(calls_of(0x0A)[0].dx, 0x1F00 | c.code);
  } else {
    EXPECT_TRUE(calls_of(0x0A).empty());
    EXPECT_EQ(driver("cursor_mask"), "7700") << "the shape the driver had stays";
  }
  EXPECT_TRUE(main_screen_back());
}

INSTANTIATE_TEST_SUITE_P(Clicks, TableClickTest,
                         ::testing::Values(ClickCase{2, 3, hand_button::kLeft, 0x00},    // the table's corners
                                           ClickCase{77, 18, hand_button::kLeft, 0xFF},
                                           ClickCase{77, 3, hand_button::kLeft, 0x0F},
                                           ClickCase{3, 7, hand_button::kLeft, kIgnored},  // between two columns
                                           ClickCase{1, 7, hand_button::kLeft, kIgnored},
                                           ClickCase{78, 7, hand_button::kLeft, kIgnored},
                                           ClickCase{7, 2, hand_button::kLeft, kIgnored},  // above the table
                                           ClickCase{7, 19, hand_button::kLeft, kIgnored},  // below it
                                           ClickCase{7, 7, hand_button::kLeft | hand_button::kRight, kIgnored},
                                           ClickCase{40, 22, hand_button::kRight, kQuit}));

using OffScreenTest = DriverTest;

// A negative range minimum lets the cursor stand left of the screen. At x = -24 and x = -64 the
// cell columns are -3 and -8, where column + 3 is a multiple of 5 as on a table column: read as
// ones, they would choose codes from "column" 0 and -1, the latter spilling into the attribute.
TEST_F(OffScreenTest, ClickLeftOfTheScreenIsIgnored) {
  start_on(kSerialColor);
  click_button(kTextCursor);
  ASSERT_TRUE(s().run_until([this] { return table_shown(s()); }, 2000));
  spy();
  driver_call(7, static_cast<uint16_t>(-64), 632);
  for (int x : {-24, -64}) {
    driver_call(4, static_cast<uint16_t>(x), 32);  // row 4
    s().click(hand_button::kLeft);
    s().run_for(200);
    EXPECT_TRUE(table_shown(s())) << "x " << x;
  }
  EXPECT_TRUE(calls_of(0x0A).empty());
  s().click(hand_button::kRight);
  ASSERT_TRUE(wait_test_over(kTextCursor, 2000));
}

}  // namespace
