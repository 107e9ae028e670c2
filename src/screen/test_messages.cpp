#include "screen/test_messages.h"

#include <runtime.h>

#include "mousedrv/mouse_call.h"
#include "screen/text_screen.h"
#include "shell/main_loop.h"
#include "shell/program_entry.h"

namespace {

// Indices into test_messages.
enum MessageIndex {
  kDriverInstall = 0,
  kShowCursor = 1,
  kHideCursor = 2,
  kDefineXRange = 3,
  kPressButtonToSelect = 4,
  kPressedCount = 6,  // + query_button
  kReleasedCount = 9,  // + query_button
  kSinceLastCall = 12,
  kLastPressedAt = 13,
  kDefineYRange = 14,
  kSetCursorPosition = 15,
  kPositionPrompt = 16,
  kRangePrompt = 17,
  kScopeX = 18,
  kScopeY = 19,
  kMotionTitle = 20,
  kMotionCounts = 21,
  kNegativeMotion = 22,
  kRatioTitle = 23,
  kConditionOffTitle = 27,
  kLastReleaseAt = 34,
  kCursorStyleTitle = 35,
  kPressLeftToSelect = 36,
};

// Attributes (colour, monochrome).
constexpr uint8_t kStatusColor = 0x8F, kStatusMono = 0x87;  // blinking
constexpr uint8_t kBodyColor = 0x0F, kBodyMono = 0x07;
constexpr uint8_t kHighlightColor = 0x0E, kHighlightMono = 0x07;  // off-area box, style table

constexpr int kNumberBufferSize = 8;  // room byte, count byte, five characters, the Enter
constexpr int kLineBufferOverhead = 2;  // the room byte and the count byte

const char* message(int index) {
  if (index < 0 || index >= kTestMessageCount) return "";
  return test_messages[index];
}

void put(int col, int row, const char* text) { put_text(col, row, text, 1, current_attr); }

void put_formatted(int col, int row, const char* format, int a, int b) {
  str_format(format_buffer, kFormatBufferSize, format, a, b);
  put(col, row, format_buffer);
}

// The line input of read_number and read_line: the type-ahead discarded first or kept. A limit
// beyond the buffer's room would let DOS write past it.
const char* read_typed_line(int col, int row, char* buffer, int buffer_size, int limit, bool discard_typeahead) {
  int room = buffer_size - kLineBufferOverhead;
  if (limit > room) limit = room;
  if (limit < 0) limit = 0;
  cursor_show();
  cursor_goto(col, row);
  if (discard_typeahead) kbd_flush();
  buffer[0] = static_cast<char>(limit);
  const char* text = cgets(buffer);
  current_attr = attr_pair(kBodyColor, kBodyMono);
  put(col, row, text);
  cursor_hide();
  return text;
}

const char* press_word(ButtonState state) { return state == kButtonDown ? " Press " : "Release"; }

void show_status(int col, const char* text) {
  current_attr = attr_pair(kStatusColor, kStatusMono);
  put(col, 21, text);
}

void show_button_readout() {
  put_formatted(40, 19, "X  %3d  Y  %3d", m3, m4);
  put(10, 20, "Left ");
  put(23, 20, press_word(left_state));
  int right_row = 21;
  if (mouse_mode == kModePcMouse) {
    put(9, 21, "Middle");
    put(23, 21, press_word(middle_state));
    right_row = 22;
  }
  put(9, right_row, "Right ");
  put(23, right_row, press_word(right_state));
}

}  // namespace

// A count line "Left Button has pressed %d times" and its kin, for button 0 left, 1 right,
// 2 middle. A count of three digits or more makes the longest of them ("Middle Button has released
// 101 times") reach the message box's right edge at column 37, and clearing the message area
// (columns 1-36) would leave the letter in the frame: such a line starts a column earlier, and
// is cut at column 36 if even that is not enough.
void put_count_line(int row, uint8_t releases, uint8_t button, int16_t count, uint8_t attr) {
  constexpr int kMessageAreaEnd = 36;
  int text = (releases ? kReleasedCount : kPressedCount) + button;
  str_format(format_buffer, kFormatBufferSize, message(text), count);
  int length = 0;
  while (format_buffer[length] != '\0') ++length;
  int col = 2;
  if (col + length > kMessageAreaEnd + 1) col = 1;
  if (col + length > kMessageAreaEnd + 1) format_buffer[kMessageAreaEnd] = '\0';
  put_text(col, row, format_buffer, 1, attr);
}

namespace {

void show_button_count() {
  put_count_line(20, release_query, query_button, query_count, current_attr);
  put(2, 21, message(kSinceLastCall));
  put_formatted(2, 22, message(release_query ? kLastReleaseAt : kLastPressedAt), mouse_x, mouse_y);
}

// Four texts from first on, at column 2 of rows 20-23.
void show_four_lines(int first) {
  for (int i = 0; i < 4; ++i) put(2, 20 + i, message(first + i));
}

// The 256 codes as a 16 x 16 table on rows 3-18, every fifth column from 2, through the BIOS so
// that control codes show as their glyphs.
void show_cursor_style_table() {
  current_attr = attr_pair(kHighlightColor, kHighlightMono);
  put(20, 1, message(kCursorStyleTitle));
  put(25, 23, message(kPressLeftToSelect));
  put(25, 21, "Press Right button to quit.");
  for (int r = 0; r < 16; ++r) {
    for (int c = 0; c < 16; ++c) {
      cursor_goto(5 * c + 2, r + 3);
      put_char_attr(static_cast<uint8_t>(16 * r + c), current_attr);
    }
  }
  cursor_hide();
  mouse_show();
}

void show_body(int kind) {
  current_attr = attr_pair(kBodyColor, kBodyMono);
  switch (kind) {
    case 4:  // buttons and position, for test_read_buttons
      show_button_readout();
      break;
    case 5:  // the POSITION title back to its normal look
      put(43, 18, "POSITION");
      break;
    case 6:  // which button, for test_button_counts
      put(8, 20, message(kPressButtonToSelect));
      break;
    case 7:  // the count and the place of the last press or release
      show_button_count();
      break;
    case 8:  // the position input, for test_set_position
      put(9, 20, message(kSetCursorPosition));
      put(8, 22, message(kPositionPrompt));
      break;
    case 9:  // the range input, for test_set_range
      put(2, 20, message(range_axis ? kDefineYRange : kDefineXRange));
      put(4, 21, message(kRangePrompt));
      put(2, 23, message(range_axis ? kScopeY : kScopeX));
      break;
    case 10:  // the motion counters, for test_motion_counters
      put(1, 20, message(kMotionTitle));
      put_formatted(1, 21, message(kMotionCounts), m3, m4);
      put(1, 22, message(kNegativeMotion));
      break;
    case 11:  // the ratio input, for test_mickey_ratio
      show_four_lines(kRatioTitle);
      break;
    case 12:  // the conditional-off area, for test_conditional_off
      show_four_lines(kConditionOffTitle);
      current_attr = attr_pair(kHighlightColor, kHighlightMono);
      for (int i = 0; i < kOffAreaBoxRows; ++i) put(16, 8 + i, off_area_box[i]);
      break;
    default:
      break;
  }
}

}  // namespace

const char* const test_messages[kTestMessageCount] = {
    "MOUSE DRIVER INSTALL",
    "SHOW  CURSOR",
    "HIDE  CURSOR",
    "Define X Range of Cursor Location. ",
    "Press BUTTON to select.",
    "",
    "Left Button has pressed %d times",
    "Right Button has pressed %d times",
    "Middle Button has pressed %d times",
    "Left Button has released %d times",
    "Right Button has released %d times",
    "Middle Button has released %d times",
    "since last same call.",
    "LAST pressed at X : %3d Y : %3d",
    "Define Y Range of Cursor Location :",
    "Set Cursor Position",
    "X =          Y =",
    "Minimum =        Maximum =",
    "Scope : 0 (min)  - 639 (max)       ",
    "Scope : 0 (min)  - 199 (max)       ",
    "The distance of the MOUSE since LAST",
    "SAME call is  X : %5d  Y : %5d",
    "( Negative shows left/up movement )",
    "Set mouse motion/pixel ratio.   ",
    "( default value X = 8, Y = 16 )",
    "New Ratio :  X =        Y =",
    "1 mouse motion = 1/Resolution     ",
    "Condition Off Area :",
    "Left  Bound = 128 Right Bound = 472",
    "Upper Bound =  64 Lower Bound = 136",
    "Please try to OFF the cursor now.  ",
    "",
    "",
    "",
    "LAST release at X : %3d Y : %3d",
    ">>>   Define Text Mode Cursor Style   <<<",
    "Press Left Button to Select.",
    title_box_rows[0],
    title_box_rows[1],
    title_box_rows[2],
    title_box_rows[3],
};

const char off_area_box[kOffAreaBoxRows][45] = {
    "╔══════════════════════════════════════════╗",
    "║           Condition  Off  Area           ║",
    "╠══════════════════════════════════════════╣",
    "║                                          ║",
    "║    1.  Set Cursor as Default Location    ║",
    "║        ( 0 , 0 )                         ║",
    "║                                          ║",
    "║    2.  Exit.                             ║",
    "║                                          ║",
    "╚══════════════════════════════════════════╝",
};

uint8_t query_button = 0;
int16_t query_count = 0;

void show_test_message(int kind) {
  switch (kind) {
    case 0:  // the start-up title box, for check_driver
      show_title_box();
      break;
    case 1:  // reset, for test_reset
      show_status(8, message(kDriverInstall));
      busy_delay(3);
      break;
    case 2:  // show, for test_enable_cursor
      show_status(12, message(kShowCursor));
      busy_delay(3);
      break;
    case 3:  // hide, for test_disable_cursor; the second line covers the footer prompt
      show_status(12, message(kHideCursor));
      put(1, 23, "Press Right button to show cursor.");
      break;
    case 15:  // the text-cursor style table, for test_text_cursor
      show_cursor_style_table();
      break;
    default:
      show_body(kind);
      break;
  }
}

void put_since_last_call(int row, uint8_t attr) { put_text(2, row, message(kSinceLastCall), 1, attr); }

int16_t read_number(int col, int row, int limit) {
  char buffer[kNumberBufferSize] = {};
  return number_of(read_typed_line(col, row, buffer, kNumberBufferSize, limit, true));
}

const char* read_line(int col, int row, char* buffer, int buffer_size, int limit) {
  return read_typed_line(col, row, buffer, buffer_size, limit, false);
}

int16_t number_of(const char* text) {
  int32_t value = str_to_long(text);
  return static_cast<int16_t>(value % 32768);
}

void test_messages_load() {
  query_button = 0;
  query_count = 0;
}
