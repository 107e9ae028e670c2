#include "ps2/choice_list.h"

#include <runtime.h>

#include "mousedrv/mouse_call.h"
#include "screen/text_screen.h"
#include "shell/main_loop.h"

namespace {

constexpr int kListCol = 3;
constexpr int kListRow = 8;
constexpr int kListSaveWidth = 53;  // columns 3-55: room for three items of the widest run
constexpr int kCellPixels = 8;

const char kPrompt[] = " ==> ";
constexpr int kPromptLength = 5;

// Lays the items out from (3, 8), per_row to a row, then the prompt where the layout stopped
// (behind the last item, or at the start of the next row when the last one is full), with the
// text cursor behind it.
void paint_list(uint8_t attr, int8_t first, int8_t count, int8_t width, int8_t per_row) {
  int col = kListCol;
  int row = kListRow;
  int position = 1;
  for (int i = 0; i < count; ++i) {
    put_text(col, row, choice_items[first + i], 1, attr);
    if (position == per_row) {
      col = kListCol;
      ++row;
      position = 1;
    } else {
      col += width;
      ++position;
    }
  }
  put_text(col, row, kPrompt, 1, attr);
  list_prompt_col = static_cast<uint8_t>(col + kPromptLength);
  list_prompt_row = static_cast<uint8_t>(row);
  put_text(list_prompt_col, list_prompt_row, " ", 1, attr);
  cursor_goto(list_prompt_col, list_prompt_row);
}

// A digit key typed behind the prompt, echoed there by DOS; the item number, or 0 for any other
// key. Each key is echoed at the same place, over the one before.
int8_t key_choice(int8_t count) {
  cursor_goto(list_prompt_col, list_prompt_row);
  int k = getche() - '0';
  return k >= 1 && k <= count ? static_cast<int8_t>(k) : 0;
}

// The item column (1-3) of text column x.
int item_column(int x, int8_t width) {
  if (x <= width + 2) return 1;
  if (x <= 2 * width + 2) return 2;
  return 3;
}

int clamp(int v, int low, int high) { return v < low ? low : v > high ? high : v; }

}  // namespace

const char* const choice_items[kChoiceItemCount] = {
    " 1)  10 rps/s ",          " 2)  20 rps/s ",          " 3)  40 rps/s ",          " 4)  60 rps/s ",
    " 5)  80 rps/s ",          " 6) 100 rps/s ",          " 7) 200 rps/s ",          " 1)  1 count/mm  ",
    " 2)  2 counts/mm ",       " 3)  4 counts/mm ",       " 4)  8 counts/mm ",       " 1)  1 byte  ",
    " 2)  2 bytes ",           " 3)  3 bytes ",           " 4)  4 bytes ",           " 5)  5 bytes ",
    " 6)  6 bytes ",           " 7)  7 bytes ",           " 8)  8 bytes ",           " 1)  Resend            ",
    " 2)  Set Default       ", " 3)  Set Remote Mode   ", " 4)  Set Wrap Mode     ", " 5)  Set Stream Mode   ",
    " 6)  Reset Wrap Mode   ", " 7)  Read Data         ", " 8)  EXIT to PS/2 Attr.",
};

uint8_t list_save[kListSaveCells * 2];
uint8_t list_prompt_col = 0;
uint8_t list_prompt_row = 0;

int8_t choose_from_list(uint8_t attr, uint8_t hilite, uint8_t use_mouse, int8_t first, int8_t count, int8_t width,
                        int8_t per_row) {
  int rows = count / per_row + (count % per_row != 0 ? 1 : 0);
  int last_row = kListRow + rows - 1;
  paint_list(attr, first, count, width, per_row);
  confine_pointer(kListRow, static_cast<uint8_t>(last_row), kListCol, static_cast<uint8_t>(per_row * width + 2));
  save_rect(kListCol, kListRow, kListSaveWidth, rows, list_save);

  int8_t k = 0;  // no current choice until the first poll
  int lit_col = 0, lit_row = 0;  // the item highlighted, none yet
  // The gate starts from the driver's buttons as they are now, not as the poll before the command
  // saw them.
  if (use_mouse) poll_mouse();
  bool up_seen = false;
  bool by_press = false;
  for (;;) {
    if (press_chooses(up_seen)) {
      by_press = true;
      break;
    }
    if (kbhit()) {
      int8_t typed = key_choice(count);
      if (typed != 0) {
        k = typed;
        break;
      }
    }
    if (!use_mouse) continue;
    poll_mouse();
    // The item column is kept inside the list as its row is.
    int row = pointer_row(kListRow, last_row);
    int col = clamp(item_column(m3 / kCellPixels, width), 1, per_row);
    // A short last row: the places right of its last item belong to the row above.
    if (row == last_row && col >= 2) {
      int16_t r = abs_remainder(count, per_row);
      if (r == 1 || (r == 2 && col == 3)) --row;
    }
    if (col != lit_col || row != lit_row) {
      restore_rect(kListCol, kListRow, kListSaveWidth, rows, list_save);  // every highlight off
      lit_col = col;
      lit_row = row;
    }
    fill_attr((col - 1) * width + kListCol, row, static_cast<uint16_t>(width), hilite);
    k = static_cast<int8_t>((row - kListRow) * per_row + col);
  }
  if (by_press) wait_left_release();
  return k;
}

void confine_pointer(uint8_t top, uint8_t bottom, uint8_t left, uint8_t right) {
  m3 = static_cast<int16_t>(left * kCellPixels);
  m4 = static_cast<int16_t>(right * kCellPixels);
  driver_function(kDriverXRange);
  m3 = static_cast<int16_t>(top * kCellPixels);
  m4 = static_cast<int16_t>(bottom * kCellPixels);
  driver_function(kDriverYRange);
}

bool press_chooses(bool& up_seen) {
  if (left_state != kButtonDown) {
    up_seen = true;
    return false;
  }
  return up_seen;
}

int pointer_row(int top, int bottom) { return clamp(m4 / kCellPixels, top, bottom); }

int16_t abs_remainder(int16_t a, int16_t b) {
  // A divisor of 0 would be a divide fault on the machine; no caller passes it, and the value
  // itself is its own remainder then.
  int remainder = b == 0 ? a : a - (a / b) * b;
  return static_cast<int16_t>(remainder < 0 ? -remainder : remainder);
}

void choice_list_load() {
  for (uint8_t& b : list_save) b = 0;
  list_prompt_col = 0;
  list_prompt_row = 0;
}
