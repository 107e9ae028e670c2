#include "drivertest/cursor_tests.h"

#include <runtime.h>

#include "drivertest/test_steps.h"
#include "mousedrv/mouse_call.h"
#include "screen/test_messages.h"
#include "screen/text_screen.h"
#include "shell/main_loop.h"
#include "shell/main_screen.h"

namespace {

// The message kinds of these tests.
constexpr int kMessageDriverInstall = 1;
constexpr int kMessageShowCursor = 2;
constexpr int kMessageHideCursor = 3;
constexpr int kMessageButtonReadout = 4;
constexpr int kMessagePositionTitle = 5;

// Driver function 0Ah with BX = 0 selects the software text cursor: the cell under the mouse is
// ANDed with the screen mask, then XORed with the cursor mask. A screen mask of 0 and a cursor
// mask of 0FDBh put a full block (DBh) in bright white (0Fh) there, whatever the cell held.
constexpr int16_t kSoftwareCursor = 0;
constexpr int16_t kBlockScreenMask = 0x0000;
constexpr int16_t kBlockCursorMask = 0x0FDB;

// The POSITION title blinks while the readout runs: blinking bright white on light grey.
constexpr uint8_t kPositionTitleColor = 0xFF, kPositionTitleMono = 0x87;

void set_block_cursor() {
  m2 = kSoftwareCursor;
  m3 = kBlockScreenMask;
  m4 = kBlockCursorMask;
  driver_function(kDriverTextCursor);
}

void set_position(int16_t x, int16_t y) {
  m3 = x;
  m4 = y;
  driver_function(kDriverSetPosition);
}

}  // namespace

void test_reset() {
  wait_left_release();
  mouse_hide();
  // The hide leaves CX and DX alone: they still hold the position the last poll read.
  int16_t x = m3;
  int16_t y = m4;
  show_test_message(kMessageDriverInstall);
  mouse_reset();  // puts the cursor in the middle of the screen; status not examined
  set_block_cursor();
  set_position(x, y);
  mouse_show();
  reset_ranges();  // also clears the message area, the notice with it
}

void test_enable_cursor() {
  wait_left_release();
  show_cursor_again();
}

void show_cursor_again() {
  // The driver counts hides: one show for each Disable Cursor run not yet undone, then one more,
  // which a driver whose cursor is already shown ignores.
  while (cursor_show_count < 0) {
    mouse_show();
    ++cursor_show_count;
  }
  show_test_message(kMessageShowCursor);
  mouse_show();
  clear_message_area();
}

void test_disable_cursor() {
  wait_left_release();
  mouse_hide();
  show_test_message(kMessageHideCursor);
  cursor_show_count = static_cast<int8_t>(cursor_show_count - 1);
  cursor_disabled = 1;
}

void test_read_buttons() {
  poll_until_left_up();
  put_text(43, 18, "POSITION", 1, attr_pair(kPositionTitleColor, kPositionTitleMono));
  put_text(1, 23, "Press ANY key to quit this test.   ", 1, plain_attr());
  // The key test comes first: a key typed beforehand ends the test at once.
  while (!kbhit()) {
    poll_mouse();
    show_test_message(kMessageButtonReadout);
  }
  show_test_message(kMessagePositionTitle);
  getch();  // one key code; an extended key leaves its second code waiting
  clear_message_area();
}
