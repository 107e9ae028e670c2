// The numbered choice lists of the PS/2 screens: their layout from row 8 with the prompt behind
// the last item and the pointer confined to them, the highlight on the short last rows, digit
// keys, selection with the pointer only once the left button is up again, and the remainder that
// the lists and the echo test share.
#include <gtest/gtest.h>

#include "ps2/choice_list.h"
#include "ps2_fixture.h"
#include "shell/main_screen.h"

namespace {

TEST(AbsRemainder, RemainderOfTruncatedDivisionMadeNonNegative) {
  struct Case {
    int16_t a, b, remainder;
  };
  const Case cases[] = {
      {7, 3, 1},       {8, 3, 2},       {4, 3, 1},         {8, 2, 0},          {0, 236, 0},
      {200, 236, 200}, {236, 236, 0},   {300, 236, 64},    {-5, 236, 5},       {-300, 236, 64},
      {-236, 236, 0},  {32767, 236, 199}, {-32768, 236, 200}, {-32768, -1, 0}, {7, -3, 1},
      {5, 0, 5},  // no caller divides by 0; the value is its own remainder rather than a fault
  };
  for (const Case& c : cases) EXPECT_EQ(abs_remainder(c.a, c.b), c.remainder) << c.a << " by " << c.b;
}

struct ItemAt {
  const char* text;
  int col, row;
};

struct ListCase {
  const char* name;
  const char* keys;  // from the sub-menu to the list
  ItemAt items[3];   // a few items where they must stand
  int prompt_col, prompt_row;
  CellBox pointer;  // the confinement, in cells
};

void PrintTo(const ListCase& c, std::ostream* os) { *os << c.name; }

class Ps2ListLayoutTest : public Ps2Test, public ::testing::WithParamInterface<ListCase> {};

TEST_P(Ps2ListLayoutTest, ItemsPromptAndInputCursorWhereTheLayoutStops) {
  const ListCase& c = GetParam();
  start_ps2();
  open_menu();
  s().type(c.keys);
  ASSERT_TRUE(list_waiting(c.prompt_col + 5, c.prompt_row, c.pointer)) << s().screen_text();
  for (const ItemAt& item : c.items) {
    std::string text = item.text;
    EXPECT_EQ(s().text_at(item.col, item.row, static_cast<int>(text.size())), text) << text;
    EXPECT_TRUE(cells_have_attr(item.col, item.row, static_cast<int>(text.size()), 0x0F)) << text;
  }
  EXPECT_EQ(s().text_at(c.prompt_col, c.prompt_row, 6), " ==>  ");
}

INSTANTIATE_TEST_SUITE_P(
    Lists, Ps2ListLayoutTest,
    ::testing::Values(
        ListCase{"Rate",
                 "3",
                 {{" 2)  20 rps/s ", 17, 8}, {" 3)  40 rps/s ", 31, 8}, {" 7) 200 rps/s ", 3, 10}},
                 17,
                 10,
                 kRateList},
        ListCase{"Resolution",
                 "4",
                 {{" 1)  1 count/mm  ", 3, 8}, {" 3)  4 counts/mm ", 37, 8}, {" 4)  8 counts/mm ", 3, 9}},
                 20,
                 9,
                 kResolutionList},
        ListCase{"PackageSize",
                 "6",
                 {{" 1)  1 byte  ", 3, 8}, {" 6)  6 bytes ", 29, 9}, {" 8)  8 bytes ", 16, 10}},
                 29,
                 10,
                 kPackageList},
        // A full last row: the prompt starts the next one.
        ListCase{"Commands",
                 "8",
                 {{" 2)  Set Default       ", 26, 8}, {" 5)  Set Stream Mode   ", 3, 10},
                  {" 8)  EXIT to PS/2 Attr.", 26, 11}},
                 3,
                 12,
                 kCommandList}),
    case_name<ListCase>);

struct ShortRowCase {
  const char* name;
  const char* keys;
  CellBox list;
  int prompt_col, prompt_row;
  int pointer_col, pointer_row;  // a place of the last row with no item
  int lit_col, lit_row, lit_width;  // the item lit instead, in the row above
  const char* key;
  const char* state;  // what a click there sets
};

void PrintTo(const ShortRowCase& c, std::ostream* os) { *os << c.name; }

class Ps2ShortRowTest : public Ps2Test, public ::testing::WithParamInterface<ShortRowCase> {};

TEST_P(Ps2ShortRowTest, APlaceWithNoItemLightsTheItemAboveAndAClickChoosesIt) {
  const ShortRowCase& c = GetParam();
  start_ps2();
  open_menu();
  s().type(c.keys);
  ASSERT_TRUE(list_waiting(c.prompt_col + 5, c.prompt_row, c.list));
  ASSERT_TRUE(s().goto_cell(c.pointer_col, c.pointer_row));
  ASSERT_TRUE(s().run_until([&] { return cells_have_attr(c.lit_col, c.lit_row, c.lit_width, 0x7E); }, 1000));
  EXPECT_EQ(cells_with_attr({3, 55, 8, c.list.bottom}, 0x7E), c.lit_width) << "exactly that item is lit";
  s().click(hand_button::kLeft);
  EXPECT_TRUE(s().run_until([&] { return state_value(c.key) == c.state; }, 3000));
}

INSTANTIATE_TEST_SUITE_P(
    Lists, Ps2ShortRowTest,
    ::testing::Values(
        // One item on the last row: columns 2 and 3 move up.
        ShortRowCase{"RateColumn2", "3", kRateList, 17, 10, 20, 10, 17, 9, 14, "ps2.rate", "80"},
        // (from 10 reports a second, so that the 100 of item 6 shows)
        ShortRowCase{"RateColumn3", "313", kRateList, 17, 10, 40, 10, 31, 9, 14, "ps2.rate", "100"},
        ShortRowCase{"ResolutionColumn2", "4", kResolutionList, 20, 9, 25, 9, 20, 8, 17, "ps2.resolution", "1"},
        // Two items on the last row: only column 3 moves up.
        ShortRowCase{"PackageColumn3", "6", kPackageList, 29, 10, 35, 10, 29, 9, 13, "bios_mouse.package_size", "6"},
        ShortRowCase{"PackageColumn2", "6", kPackageList, 29, 10, 20, 10, 16, 10, 13, "bios_mouse.package_size", "8"}),
    case_name<ShortRowCase>);

using Ps2ListTest = Ps2Test;

TEST_F(Ps2ListTest, TheChoiceIsTakenOnlyOnceTheLeftButtonIsUpAgain) {
  start_ps2();
  open_menu();
  s().type("3");
  ASSERT_TRUE(rate_list_waiting());
  ASSERT_TRUE(s().goto_cell(5, 10));
  s().press(hand_button::kLeft);
  s().run_for(500);
  EXPECT_EQ(state_value("ps2.rate"), "100") << "nothing is sent while the button is held";
  EXPECT_TRUE(cells_have_attr(3, 10, 14, 0x7E));
  s().release(hand_button::kLeft);
  EXPECT_TRUE(s().run_until([this] { return state_value("ps2.rate") == "200"; }, 2000));
}

// Regression: with the ranges changed, a right press in a list makes the poll reset them, which
// frees the pointer from the list. The highlight followed it out of the list (over the message
// box, where it stayed after the Report Rate test), and a click there returned a number that is
// no item (49 on row 24). Row and item column now stay those of the list's nearest item.
TEST_F(Ps2ListTest, AFreedPointerKeepsTheHighlightAndTheChoiceInTheList) {
  ZEM_BUILT_IN_PROGRAM_ONLY();
  start_ps2();
  open_menu();
  s().type("3");
  ASSERT_TRUE(rate_list_waiting());
  range_changed = 1;
  s().click(hand_button::kRight);
  ASSERT_TRUE(s().run_until([] { return range_changed == 0; }, 2000));
  EXPECT_EQ(mouse_driver_pointer(s().pc()).max_y, 192) << "the pointer is free";
  ASSERT_TRUE(s().goto_cell(5, 24));  // below the list
  ASSERT_TRUE(s().run_until([this] { return cells_have_attr(3, 10, 14, 0x7E); }, 1000)) << "item 7 lit";
  // Below the sub-menu, whose item stays lit above the list.
  EXPECT_EQ(cells_with_attr({0, 79, 7, 24}, 0x7E), 14) << "nothing else lit";
  s().click(hand_button::kLeft);
  EXPECT_TRUE(s().run_until([this] { return state_value("ps2.rate") == "200"; }, 2000)) << "item 7 chosen";
}

TEST_F(Ps2ListTest, DigitKeysOutsideTheListAreEchoedAndIgnored) {
  start_ps2();
  open_menu();
  s().type("6");
  ASSERT_TRUE(list_waiting(34, 10, kPackageList));
  s().type("9");
  ASSERT_TRUE(s().run_until([this] { return s().char_at(34, 10) == '9'; }, 1000));
  s().type("0");
  // Each key is echoed at the same place behind the prompt, over the one before.
  ASSERT_TRUE(s().run_until([this] { return s().char_at(34, 10) == '0'; }, 1000));
  EXPECT_EQ(s().char_at(35, 10), ' ');
  EXPECT_EQ(state_value("bios_mouse.package_size"), "3");
  s().type("8");
  ASSERT_TRUE(shows(1, 21, "Data package is set to 8 byte(s)", 2000));
  EXPECT_EQ(s().char_at(34, 10), '8') << "the last key stays behind the prompt";
  EXPECT_EQ(state_value("bios_mouse.package_size"), "8");
}

TEST_F(Ps2ListTest, WithThePointerOffOnlyKeysSelectAndNothingIsLit) {
  start_ps2();
  open_menu();
  ASSERT_TRUE(choose("1"));  // disabled: keys only
  s().type("3");
  ASSERT_TRUE(rate_list_waiting());
  s().run_for(300);
  for (int row = 8; row <= 10; ++row) EXPECT_TRUE(cells_have_attr(3, row, 42, 0x0F)) << "row " << row;
  ASSERT_TRUE(choose("2"));
  EXPECT_EQ(state_value("ps2.rate"), "20");
}

TEST_F(Ps2ListTest, AFailedSettingLeavesTheListAndTheErrorLine) {
  start_ps2();
  open_menu();
  s().type("3");
  ASSERT_TRUE(rate_list_waiting());
  fault(Fault::Ps2Resend);
  s().type("4");
  ASSERT_TRUE(shows(1, 23, "$$$$$ SET ATTR. ERROR!        ", 2000));
  EXPECT_EQ(s().attr_at(1, 23), 0x84);
  EXPECT_EQ(s().text_at(3, 9, 14), " 4)  60 rps/s ") << "the list stays until the caller clears it";
}

}  // namespace
