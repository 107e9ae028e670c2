// The terminal's mouse reports handed to the hand as the terminal host hands them (PointerQueue,
// then hand_track_pointer and hand_buttons), on the program's main screen: a button goes down and
// up where the pointer was when the terminal reported it, after the hand has made the moves
// before it, however quickly they came.
#include <gtest/gtest.h>

#include <string>

#include "hand.h"
#include "machine.h"
#include "mouse_driver.h"
#include "session.h"
#include "terminal_pointer.h"

namespace {

constexpr uint8_t kL = hand_button::kLeft;

DriverPoint cell(int col, int row) { return DriverPoint{col * kDriverCell + 4, row * kDriverCell + 4}; }

class PointerOnMainScreen : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(s_.run_until_text("Press any key to EXIT.")) << s_.screen_text(); }

  // The reports of one read of the terminal, then ms of the terminal host's pumping: at every
  // millisecond what the queue has for the hand.
  void read(const std::vector<std::pair<uint8_t, DriverPoint>>& reports, int ms) {
    for (const auto& [buttons, p] : reports) {
      if (buttons != buttons_) {
        buttons_ = buttons;
        queue_.buttons(buttons, p);
      } else {
        queue_.move(p);
      }
    }
    for (int i = 0; i < ms && !s_.ended(); ++i) {
      for (int guard = 0; guard < 4 && !queue_.empty(); ++guard) {
        Pc& pc = s_.pc();
        PointerQueue::Step step = queue_.next(pc.clock.now, hand_busy(pc), pc.mouse_driver.buttons);
        if (step.point) hand_track_pointer(pc, step.target.x, step.target.y);
        if (step.set_buttons) hand_buttons(pc, step.buttons);
        if (!step.point && !step.set_buttons) break;
      }
      s_.run_for(1);
    }
  }
  static std::string cell_of(int x, int y) { return std::to_string(x / 8) + "," + std::to_string(y / 8); }
  std::string press_cell() const {
    const MouseButtonRecord& b = s_.pc().mouse_driver.button[0];
    return cell_of(b.press_x, b.press_y);
  }
  std::string release_cell() const {
    const MouseButtonRecord& b = s_.pc().mouse_driver.button[0];
    return cell_of(b.release_x, b.release_y);
  }

  Session s_{PcConfig{}};
  PointerQueue queue_;
  uint8_t buttons_ = 0;
};

TEST_F(PointerOnMainScreen, ButtonsChangeWhereThePointerWasWhenTheyChanged) {
  // The pointer comes in at an idle cell of the screen and rests.
  read({{0, cell(70, 5)}}, 500);
  EXPECT_EQ(s_.cursor_col(), 70);
  EXPECT_EQ(s_.cursor_row(), 5);
  // A drag: pressed there, moved in three reports 10 ms apart, released in the same read as the
  // last move.
  read({{kL, cell(70, 5)}, {kL, cell(66, 6)}}, 10);
  read({{kL, cell(63, 7)}}, 10);
  read({{kL, cell(60, 8)}, {0, cell(60, 8)}}, 500);
  EXPECT_EQ(press_cell(), "70,5");
  EXPECT_EQ(release_cell(), "60,8");
  // A flick across the screen onto EXIT and a click there, all in one read: the click comes
  // after the hand has made the flick, on EXIT, and ends the program.
  read({{0, cell(40, 12)}, {0, cell(45, 16)}, {kL, cell(45, 16)}, {0, cell(45, 16)}}, 2000);
  EXPECT_EQ(press_cell(), "45,16");
  EXPECT_EQ(release_cell(), "45,16");
  EXPECT_TRUE(s_.run_until_exit(2000));
}

}  // namespace
