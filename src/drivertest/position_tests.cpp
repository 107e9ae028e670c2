#include "drivertest/position_tests.h"

#include <runtime.h>

#include "drivertest/test_steps.h"
#include "mousedrv/mouse_call.h"
#include "screen/test_messages.h"
#include "screen/text_screen.h"
#include "shell/main_loop.h"
#include "shell/main_screen.h"

namespace {

// The message kinds of these tests.
constexpr int kMessagePressButton = 6;
constexpr int kMessageButtonCount = 7;
constexpr int kMessageSetPosition = 8;

constexpr uint8_t kFooterBlanks = 35;
constexpr int kNumberLimit = 6;  // five characters and the Enter

// Right and middle held together (with or without left): the button bits shifted right give 3,
// which names no button. A driver answers BX = 3 with zeros, or with whatever lies past its
// table of three buttons, so the test asks about the two buttons actually held instead, one
// call each, and shows both counts. Each call restarts that button's count, as a single query
// does; the place of the last press or release is left out, there being room for one only.
constexpr int16_t kRightAndMiddle = 3;

int16_t typed_coordinate(int col, int16_t largest) {
  int16_t value = read_number(col, 22, kNumberLimit);
  return value > largest ? largest : value;
}

// Function 5 or 6 for one button: m2 = its count, m3, m4 = the place of its last press or release.
void query_button_record(int16_t button) {
  m2 = button;
  driver_function(release_query ? kDriverReleaseInfo : kDriverPressInfo);
}

void show_right_and_middle_counts() {
  query_button_record(kDriverButtonRight);
  int16_t right_count = m2;
  query_button_record(kDriverButtonMiddle);
  int16_t middle_count = m2;
  put_count_line(20, release_query, kDriverButtonRight, right_count, plain_attr());
  put_count_line(21, release_query, kDriverButtonMiddle, middle_count, plain_attr());
  put_since_last_call(22, plain_attr());
}

}  // namespace

void test_set_position() {
  wait_left_release();
  mouse_hide();
  blank_footer(kFooterBlanks);
  show_test_message(kMessageSetPosition);
  // Bounded from above only: the driver keeps a smaller or negative value inside its range.
  int16_t x = typed_coordinate(12, x_range_max);
  int16_t y = typed_coordinate(25, y_range_max);
  m3 = x;
  m4 = y;
  driver_function(kDriverSetPosition);
  mouse_show();
  poll_mouse();  // the POSITION panel shows the new place at once
  clear_message_area();
}

void test_button_counts() {
  wait_left_release();
  blank_footer(kFooterBlanks);
  show_test_message(kMessagePressButton);
  // The driver alone is read here: no poll step, no key test.
  m2 = 0;
  while (m2 == 0) mouse_read();
  uint8_t held = static_cast<uint8_t>(m2);
  while (m2 != 0) poll_mouse();  // every button up again, the picture kept current
  // Bits 1, 2 and 4 shifted right give the driver's numbers 0 left, 1 right, 2 middle; left held
  // with another button drops out.
  int16_t button = static_cast<int16_t>(held >> 1);
  query_button = static_cast<uint8_t>(button);
  if (button == kRightAndMiddle) {
    show_right_and_middle_counts();
  } else {
    query_button_record(button);
    query_count = m2;
    mouse_x = m3;
    mouse_y = m4;
    show_test_message(kMessageButtonCount);
  }
  show_continue_prompt();
  wait_button(kMouseLeft | kMouseRight | kMouseMiddle);
}

void position_tests_load() {}
