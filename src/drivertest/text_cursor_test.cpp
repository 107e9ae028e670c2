#include "drivertest/text_cursor_test.h"

#include <runtime.h>

#include "mousedrv/mouse_call.h"
#include "screen/test_messages.h"
#include "screen/text_screen.h"
#include "shell/main_loop.h"

namespace {

constexpr int kMessageStyleTable = 15;

// The table of show_test_message kind 15: code 16 x i + j at column 5 x j + 2, row i + 3.
constexpr int kTableFirstCol = 2;
constexpr int kTableLastCol = 77;
constexpr int kTableColumnStep = 5;
constexpr int kTableFirstRow = 3;
constexpr int kTableLastRow = 18;
constexpr int kTableWidth = 16;

// The chosen character's attribute: bright white on blue; bright white on monochrome.
constexpr uint8_t kChosenColor = 0x1F, kChosenMono = 0x0F;
constexpr int16_t kSoftwareCursor = 0;
constexpr int16_t kReplaceScreenMask = 0x0000;  // the cell is replaced whole by the cursor mask

constexpr int kPixelsPerCell = 8;
constexpr int kNoChoice = -1;

// The code of the table cell at text cell (col, row), or kNoChoice between the table's columns
// and off its rows. Only the sixteen table columns count: with a negative range minimum the
// cursor can stand left of the screen, where column + 3 is a multiple of 5 at columns -3, -8 and
// so on. Read as table columns they would choose a character nobody pointed at (column -3 gives
// table column 0), or a code below 0 that spills into the attribute byte of the cursor mask.
int table_code(int col, int row) {
  if (col < kTableFirstCol || col > kTableLastCol) return kNoChoice;
  if ((col + 3) % kTableColumnStep != 0) return kNoChoice;
  if (row < kTableFirstRow || row > kTableLastRow) return kNoChoice;
  return kTableWidth * (row - kTableFirstRow) + col / kTableColumnStep;
}

// Reads the driver until the left button alone is down on a table character (its code), or the
// right button alone is down (kNoChoice). Other button patterns and keys do nothing.
int choose_character() {
  for (;;) {
    mouse_read();
    if (m2 == kMouseRight) return kNoChoice;
    if (m2 != kMouseLeft) continue;
    int code = table_code(m3 / kPixelsPerCell, m4 / kPixelsPerCell);
    if (code != kNoChoice) return code;
  }
}

void set_cursor_character(int code) {
  m2 = kSoftwareCursor;
  m3 = kReplaceScreenMask;
  m4 = static_cast<int16_t>(attr_pair(kChosenColor, kChosenMono) << 8 | code);
  driver_function(kDriverTextCursor);
}

}  // namespace

void test_text_cursor() {
  poll_until_left_up();
  save_rect(0, 0, kScreenColumns, kScreenRows, screen_save);
  video_set_text_mode();  // clears the screen
  show_test_message(kMessageStyleTable);
  int code = choose_character();
  if (code != kNoChoice) set_cursor_character(code);
  restore_rect(0, 0, kScreenColumns, kScreenRows, screen_save);
  poll_until_left_up();  // the choosing press released before the main loop sees it
  mouse_show();
}

void text_cursor_test_load() {}
