#include "drivertest/motion_tests.h"

#include <runtime.h>

#include "drivertest/test_steps.h"
#include "mousedrv/mouse_call.h"
#include "screen/test_messages.h"
#include "screen/text_screen.h"
#include "shell/main_loop.h"
#include "shell/main_screen.h"

namespace {

constexpr int kMessageMotionCounters = 10;

// Prompts of the Resolution count (colour, monochrome).
constexpr uint8_t kResetPromptColor = 0x02, kResetPromptMono = 0x07;  // green
constexpr uint8_t kQuitPromptColor = 0x04, kQuitPromptMono = 0x07;    // red

// The sums stay within -9999..32766: five places on screen. 32767 is already out, so a sum that
// wraps past it on a 16-bit addition (to a negative value) is caught as well.
constexpr int16_t kSumLowest = -9999;
constexpr int16_t kSumOut = 32767;
constexpr uint8_t kCountLineBlanks = 35;

struct CountSums {
  int16_t x, y;
};

// Two's complement addition, as the machine's 16-bit registers add.
int16_t add16(int16_t sum, int16_t mickeys) { return static_cast<int16_t>(static_cast<uint16_t>(sum) + static_cast<uint16_t>(mickeys)); }

bool out_of_range(int16_t sum) { return sum < kSumLowest || sum >= kSumOut; }

void show_prompts() {
  put_text(1, 21, "( Negative shows left/up movement )", 1, plain_attr());
  put_text(2, 22, "Press right button to reset count", 1, attr_pair(kResetPromptColor, kResetPromptMono));
  put_text(2, 23, "Press left button to quit the test", 1, attr_pair(kQuitPromptColor, kQuitPromptMono));
}

void show_count_line(const CountSums& sums) {
  str_format(format_buffer, kFormatBufferSize, "The count is  X : %5d  Y : %5d", sums.x, sums.y);
  put_text(1, 20, format_buffer, 1, plain_attr());
}

}  // namespace

void test_motion_counters() {
  wait_left_release();
  driver_function(kDriverMotionCounters);  // m3, m4: the mickeys since the previous call
  show_test_message(kMessageMotionCounters);
  show_continue_prompt();
  wait_button(kMouseLeft | kMouseRight | kMouseMiddle);
}

void test_resolution_count() {
  poll_until_left_up();
  show_prompts();
  mouse_read();
  CountSums sums = {m3, m4};  // the count starts at the cursor's position, not at 0
  presses_since_last_query(kDriverButtonLeft);  // the click that started the test does not end it
  for (;;) {
    driver_function(kDriverMotionCounters);
    sums.y = add16(sums.y, m4);
    sums.x = add16(sums.x, m3);
    show_count_line(sums);  // out-of-range sums are shown once before the restart
    if (out_of_range(sums.x) || out_of_range(sums.y)) {
      put_text(1, 20, " ", kCountLineBlanks, plain_attr());
      sums = {0, 0};
    }
    poll_mouse();
    if (presses_since_last_query(kDriverButtonRight) > 0) {
      m3 = 0;
      m4 = 0;
      driver_function(kDriverSetPosition);  // the cursor to the top left corner
      sums = {0, 0};
    }
    if (presses_since_last_query(kDriverButtonLeft) > 0) break;
  }
  poll_until_left_up();  // the quitting press released
  clear_message_area();
}

void motion_tests_load() {}
