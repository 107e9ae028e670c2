#include "drivertest/ratio_off_tests.h"

#include <runtime.h>

#include "drivertest/test_steps.h"
#include "mousedrv/mouse_call.h"
#include "screen/test_messages.h"
#include "screen/text_screen.h"
#include "shell/main_loop.h"
#include "shell/main_screen.h"

namespace {

constexpr int kMessageRatioInput = 11;
constexpr int kMessageOffArea = 12;

constexpr uint8_t kFooterBlanks = 35;
constexpr int kNumberLimit = 6;  // five characters and the Enter
constexpr uint8_t kWaitColor = 0x84, kWaitMono = 0x87;  // blinking red; blinking on monochrome
constexpr uint16_t kLastRatioPause = 4;

constexpr int kKeyDefaultLocation = '1';  // option 1: the cursor to (0, 0)
constexpr int kKeyExit = '2';             // option 2: the screen back, the test over

// A ratio entry of 0 (empty or not a number) stands for the driver's default.
int16_t ratio_or_default(int16_t entry, int16_t default_ratio) { return entry == 0 ? default_ratio : entry; }

// The cells of the off_area_box, columns 16-59 and rows 8-17, in pixels: left, upper, right,
// lower, as driver function 10h takes them in CX, DX, SI and DI.
constexpr int kRectWords = 4;
constexpr int16_t kOffArea[kRectWords] = {128, 64, 472, 136};
int16_t conditional_off_rect[kRectWords] = {kOffArea[0], kOffArea[1], kOffArea[2], kOffArea[3]};

void declare_off_area() {
  m1 = kDriverConditionalOff;
  mouse_call(&m1, &m2, &m3, conditional_off_rect);
}

// Edges count as inside.
bool inside_off_area(int16_t x, int16_t y) {
  return x >= conditional_off_rect[kRectLeft] && x <= conditional_off_rect[kRectRight] &&
         y >= conditional_off_rect[kRectUpper] && y <= conditional_off_rect[kRectLower];
}

void show_last_ratio() {
  put_text(2, 20, "Last Ratio Set : (0 for default)", 1, plain_attr());
  str_format(format_buffer, kFormatBufferSize, "X = %3d  Y = %3d", mickey_ratio_x, mickey_ratio_y);
  put_text(5, 21, format_buffer, 1, plain_attr());
  put_text(5, 23, "Please Wait .....", 1, attr_pair(kWaitColor, kWaitMono));
  busy_delay(kLastRatioPause);
}

// One pass of the watch: the area declared anew, since every show call cancels it, and the
// cursor shown while it lies outside. Inside, the cursor that the driver hid stays hidden.
void watch_off_area() {
  declare_off_area();
  poll_mouse();
  if (!inside_off_area(m3, m4)) mouse_show();
}

}  // namespace

void test_mickey_ratio() {
  wait_left_release();
  mouse_hide();
  blank_footer(kFooterBlanks);
  show_last_ratio();
  show_test_message(kMessageRatioInput);  // over the last ratio
  // No sign or size check: the driver is handed what read_number made of the entry.
  int16_t x = ratio_or_default(read_number(19, 22, kNumberLimit), kDefaultMickeyRatioX);
  int16_t y = ratio_or_default(read_number(30, 22, kNumberLimit), kDefaultMickeyRatioY);
  mickey_ratio_x = x;
  mickey_ratio_y = y;
  m3 = x;
  m4 = y;
  driver_function(kDriverMickeyRatio);
  mouse_show();
  poll_mouse();
  show_continue_prompt();
  wait_button(kMouseLeft | kMouseRight | kMouseMiddle);
}

void test_conditional_off() {
  // The left press is not waited for: its state is put right so that the saved screen shows
  // the button up.
  if (left_state == kButtonDown) mark_released(kPictureLeft, left_state);
  save_rect(0, 0, kScreenColumns, kScreenRows, screen_save);
  mouse_hide();
  show_test_message(kMessageOffArea);
  declare_off_area();
  for (;;) {
    while (!kbhit()) watch_off_area();
    int key = getch();
    if (key == kKeyExit) break;
    if (key == kKeyDefaultLocation) {
      m3 = 0;
      m4 = 0;
      driver_function(kDriverSetPosition);
      mouse_show();
      declare_off_area();
    }
  }
  restore_rect(0, 0, kScreenColumns, kScreenRows, screen_save);
  mouse_show();  // also cancels the area
}

void ratio_off_tests_load() {
  for (int i = 0; i < kRectWords; ++i) conditional_off_rect[i] = kOffArea[i];
}
