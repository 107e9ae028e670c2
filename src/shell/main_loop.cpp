#include "shell/main_loop.h"

#include <runtime.h>

#include "drivertest/cursor_tests.h"
#include "drivertest/motion_tests.h"
#include "drivertest/position_tests.h"
#include "drivertest/range_test.h"
#include "drivertest/ratio_off_tests.h"
#include "drivertest/text_cursor_test.h"
#include "mousedrv/mouse_call.h"
#include "ps2/attribute_menu.h"
#include "screen/text_screen.h"
#include "shell/main_screen.h"
#include "shell/program_entry.h"
#include "timing/report_rate.h"
#include "timing/tracking_speed.h"

namespace {

constexpr int kRowGroupLimit = 6;  // rows 18 and below: below the grid

// One mouse button's step of the poll: lights or unlights its compartment and moves its state.
// True when the button is down.
bool track_button(int16_t bit, int picture_button, ButtonState& state) {
  if (m2 & bit) {
    show_button_down(picture_button);
    state = kButtonDown;
    return true;
  }
  if (state == kButtonDown) mark_released(picture_button, state);
  return false;
}

// A right press while the cursor is disabled brings it back: the Enable Cursor test, less its
// wait for the release of a left click that did not start it.
void restore_disabled_cursor() {
  mark_released(kPictureRight, right_state);
  clear_message_area();
  show_cursor_again();
  cursor_disabled = 0;
  busy_delay(4);
  clear_message_area();
}

// The POSITION values fill columns 43-55 of row 19, inside the panel's frame.
constexpr int kPositionCol = 43;
constexpr int kPositionRow = 19;
constexpr int kPositionWidth = 13;

void show_position() {
  current_attr = panel_attr();
  str_format(format_buffer, kFormatBufferSize, "%3d  Y  %3d", m3, m4);
  fit_to_field(format_buffer, kPositionWidth);
  put_text(kPositionCol, kPositionRow, format_buffer, 1, current_attr);
}

}  // namespace

ButtonState left_state = kButtonUntouched;
ButtonState middle_state = kButtonUntouched;
ButtonState right_state = kButtonUntouched;
int8_t cursor_col = 0;
int8_t cursor_row = 0;
int16_t mouse_x = 0;
int16_t mouse_y = 0;
int8_t current_cell = 0;
uint8_t cursor_disabled = 0;
int8_t cursor_show_count = 0;
uint8_t release_query = 0;
uint8_t range_axis = 0;

const int8_t menu_codes[kMenuCells] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 15, 16, 19, 12, 13, 14, kCodeExit, kCodeNothing};

void run_shell() {
  cursor_hide();
  draw_main_screen();
  clear_message_area();
  saved_drive = get_drive();
  mouse_show();
  running = 1;
  cursor_show_count = 1;
  // A test chosen with a press runs again only after the left button has been seen up. Every
  // test waits for the release of the press that chose it, so a press the driver never lets go
  // of (a PS/2 mouse the user left in remote mode reports no release) would take the user from
  // one such wait into the next with no way out; with this the main screen takes the key that
  // ends the program.
  bool left_seen_up = true;
  while (running != 0) {
    if (kbhit()) break;
    poll_mouse();
    if ((m2 & kMouseLeft) == 0) left_seen_up = true;
    current_cell = menu_hit_test();
    int8_t code = left_seen_up ? menu_codes[current_cell] : kCodeNothing;
    dispatch_test(code);
    if (code < kCodeNothing) left_seen_up = false;
  }
  // The key that ended the loop must not reach the DOS prompt.
  if (kbhit()) getch();
}

void poll_mouse() {
  mouse_read();
  if (track_button(kMouseLeft, kPictureLeft, left_state) && cursor_disabled) clear_message_area();
  if (track_button(kMouseRight, kPictureRight, right_state)) {
    if (range_changed) reset_ranges();
    if (cursor_disabled) restore_disabled_cursor();
  }
  if (has_middle_button) track_button(kMouseMiddle, kPictureMiddle, middle_state);
  cursor_col = static_cast<int8_t>(m3 / 8);
  cursor_row = static_cast<int8_t>(m4 / 8);
  mouse_x = m3;
  mouse_y = m4;
  show_position();
}

int8_t menu_hit_test() {
  // Both divisions truncate toward zero: cells a little left of or above the screen still count
  // as the first column or row of buttons.
  int column_group = cursor_col / kButtonWidth;
  if (column_group >= kButtonColumns) column_group = kNoButton;
  int row_group = cursor_row / kButtonHeight;
  if (row_group > kRowGroupLimit) row_group = kRowGroupLimit;
  int cell = column_group + kButtonColumns * row_group;
  if (cell > kNoButton || cell < 0) cell = kNoButton;
  return left_state == kButtonDown ? static_cast<int8_t>(cell) : kNoButton;
}

void dispatch_test(int8_t code) {
  bool lit = code < kCodeNothing;
  if (lit) highlight_cell(current_cell);
  switch (code) {
    case 0:  // Reset
      test_reset();
      break;
    case 1:  // Enable Cursor
      test_enable_cursor();
      break;
    case 2:  // Disable Cursor
      test_disable_cursor();
      break;
    case 3:  // Read Btn. & Pos.
      test_read_buttons();
      break;
    case 4:  // Set Cursor Pos.
      test_set_position();
      break;
    case 5:  // Get Btn. Press
      release_query = 0;
      test_button_counts();
      break;
    case 6:  // Get Btn. Release
      release_query = 1;
      test_button_counts();
      break;
    case 7:  // Set X Range
      range_axis = 0;
      test_set_range();
      break;
    case 8:  // Set Y Range
      range_axis = 1;
      test_set_range();
      break;
    case 9:  // no button carries it
    case 10:  // Text Cursor
      test_text_cursor();
      break;
    case 11:  // Motion Number
      test_motion_counters();
      break;
    case 12:  // Resolution
      test_resolution_count();
      break;
    case 13:  // Report Rate
      report_rate_test();
      break;
    case 14:  // Tracking Speed
      tracking_speed_test();
      break;
    case 15:  // Movement/Pixel
      test_mickey_ratio();
      break;
    case 16:  // Conditional OFF
      test_conditional_off();
      break;
    case 19:  // PS/2 Mouse Attr.
      test_ps2_attributes();
      break;
    case kCodeExit:  // EXIT
      exit_button();
      break;
    default:  // 17, 18, 20 and any other code: nothing
      break;
  }
  if (lit) unhighlight_cell(current_cell);
}

void wait_button(int16_t mask) {
  bool press_seen = false;
  while (!press_seen) {
    poll_mouse();
    while (m2 & mask) {
      poll_mouse();
      press_seen = true;
    }
  }
  clear_message_area();
}

void reset_ranges() {
  x_range_min = 0;
  x_range_max = kDefaultXRangeMax;
  apply_ranges();
  paint_range_title(panel_attr());  // the RANGE title back to its look
  y_range_min = 0;
  y_range_max = kDefaultYRangeMax;
  apply_ranges();
  range_changed = 0;
  clear_message_area();
}

void wait_left_release() {
  while (left_state == kButtonDown) poll_mouse();
}

void poll_until_left_up() {
  do {
    poll_mouse();
  } while (left_state == kButtonDown);
}

void mark_released(int picture_button, ButtonState& state) {
  show_button_up(picture_button);
  state = kButtonReleased;
}

void main_loop_load() {
  left_state = middle_state = right_state = kButtonUntouched;
  cursor_col = cursor_row = 0;
  mouse_x = mouse_y = 0;
  current_cell = 0;
  cursor_disabled = 0;
  cursor_show_count = 0;
  release_query = 0;
  range_axis = 0;
}
