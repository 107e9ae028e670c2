// Which button a left press on the main screen chooses: the hit test over the cell under the
// cursor, at the edges of the grid, and the same edges clicked with the mouse.
#include <gtest/gtest.h>

#include "program_fixture.h"
#include "shell/main_loop.h"
#include "shell/program_entry.h"

namespace {

struct HitCase {
  int col, row;
  ButtonState left;
  int cell;
};

// The hit test reads only the poll's results, so it is tried here on the globals alone.
TEST(MenuHitTest, CellToButton) {
  const HitCase cases[] = {
      {0, 0, kButtonDown, 0},      {18, 0, kButtonDown, 0},     {19, 0, kButtonDown, 1},
      {37, 2, kButtonDown, 1},     {38, 2, kButtonDown, 2},     {56, 0, kButtonDown, 2},
      {57, 0, kButtonDown, 18},    {79, 10, kButtonDown, 18},   {0, 17, kButtonDown, 15},
      {56, 17, kButtonDown, 17},   {0, 18, kButtonDown, 18},    {56, 24, kButtonDown, 18},
      {20, 3, kButtonDown, 4},     {-1, -1, kButtonDown, 0},    // truncation toward zero
      {-19, 0, kButtonDown, 18},   // a negative range minimum, far to the left
      {0, 0, kButtonUntouched, 18}, {0, 0, kButtonReleased, 18}, {40, 16, kButtonReleased, 18},
  };
  for (const HitCase& c : cases) {
    cursor_col = static_cast<int8_t>(c.col);
    cursor_row = static_cast<int8_t>(c.row);
    left_state = c.left;
    EXPECT_EQ(menu_hit_test(), c.cell) << "cell (" << c.col << ", " << c.row << ") left " << int(c.left);
  }
  program_load();
}

struct EdgeCase {
  int col, row;
  int button;  // the button lit, or -1 for none
};
std::string edge_name(const ::testing::TestParamInfo<EdgeCase>& info) {
  return "Col" + std::to_string(info.param.col) + "Row" + std::to_string(info.param.row);
}
void PrintTo(const EdgeCase& c, std::ostream* os) {
  *os << "cell (" << c.col << ", " << c.row << ") lights ";
  if (c.button < 0)
    *os << "no button";
  else
    *os << "button " << c.button;
}

class GridEdgeTest : public ProgramTest, public ::testing::WithParamInterface<EdgeCase> {
 protected:
  bool any_button_lit() const { return cells_with_attr({0, 56, 0, 17}, 0x7E) > 0; }  // the 18 buttons
};

TEST_P(GridEdgeTest, PressLightsTheButtonOfTheCell) {
  const EdgeCase& c = GetParam();
  start();
  press_at(c.col, c.row);
  if (c.button < 0) {
    EXPECT_FALSE(s().run_until([this] { return any_button_lit(); }, 300));
  } else {
    EXPECT_TRUE(s().run_until([this, &c] { return button_has_attr(c.button, 0x7E); }, 2000));
  }
  s().release(hand_button::kLeft);
  EXPECT_TRUE(s().run_until([this] { return !any_button_lit(); }, 5000));
  EXPECT_FALSE(s().ended());
}

INSTANTIATE_TEST_SUITE_P(Edges, GridEdgeTest,
                         ::testing::Values(EdgeCase{18, 1, 0}, EdgeCase{19, 1, 1}, EdgeCase{37, 1, 1},
                                           EdgeCase{38, 1, 2}, EdgeCase{56, 1, 2}, EdgeCase{57, 1, -1},
                                           EdgeCase{56, 18, -1}),
                         edge_name);

using GridExitTest = ProgramTest;

TEST_F(GridExitTest, PressOnTheLastRowOfTheGridChoosesExit) {
  start();
  press_at(56, 17);
  ASSERT_TRUE(s().run_until_exit());
  EXPECT_EQ(s().exit_status(), 0);
}

}  // namespace
