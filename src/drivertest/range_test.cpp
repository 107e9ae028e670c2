#include "drivertest/range_test.h"

#include <runtime.h>

#include "drivertest/test_steps.h"
#include "mousedrv/mouse_call.h"
#include "screen/test_messages.h"
#include "screen/text_screen.h"
#include "shell/main_loop.h"
#include "shell/main_screen.h"

namespace {

constexpr int kMessageRangeInput = 9;
constexpr uint8_t kFooterBlanks = 30;
constexpr int kMinimumLimit = 6;  // five characters and the Enter
constexpr int kMaximumLimit = 4;  // three characters and the Enter
constexpr int kInputRow = 21;
constexpr int kMinimumCol = 14;
constexpr int kMaximumCol = 31;

// The RANGE title marked while a range is changed: bright white on light grey.
constexpr uint8_t kRangeMarkColor = 0x7F, kRangeMarkMono = 0x77;

// The last text column and row in pixels (79 x 8, 24 x 8): the largest value either end of a
// range takes, and the maximum an empty entry stands for.
int16_t axis_limit() { return range_axis ? kDefaultYRangeMax : kDefaultXRangeMax; }

void store_range(int16_t minimum, int16_t maximum) {
  if (range_axis) {
    y_range_min = minimum;
    y_range_max = maximum;
  } else {
    x_range_min = minimum;
    x_range_max = maximum;
  }
}

}  // namespace

void test_set_range() {
  wait_left_release();
  mouse_hide();
  blank_footer(kFooterBlanks);
  show_test_message(kMessageRangeInput);
  int16_t limit = axis_limit();
  int16_t minimum = read_number(kMinimumCol, kInputRow, kMinimumLimit);
  if (minimum > limit) minimum = limit;  // no lower bound: a negative minimum goes as typed
  // The maximum as a text, type-ahead kept: an empty one means something of its own.
  char buffer[kMaximumLimit + 2] = {};  // room byte, count byte, three characters and the Enter
  const char* text = read_line(kMaximumCol, kInputRow, buffer, static_cast<int>(sizeof buffer), kMaximumLimit);
  bool empty = text[0] == '\0';
  // Minimum 0 with nothing typed for the maximum: nothing changes, nothing is sent.
  if (!(empty && minimum == 0)) {
    int16_t maximum = empty ? limit : number_of(text);  // blanks only count as 0
    if (maximum < minimum || maximum > limit) maximum = limit;
    store_range(minimum, maximum);
    apply_ranges();  // both axes to the driver, then the RANGE values
    range_changed = 1;
    paint_range_title(attr_pair(kRangeMarkColor, kRangeMarkMono));
  }
  clear_message_area();
  mouse_show();
}

void range_test_load() {}
