#include "timing/tracking_speed.h"

#include <runtime.h>

#include "mousedrv/mouse_call.h"
#include "screen/text_screen.h"
#include "shell/main_loop.h"
#include "shell/main_screen.h"
#include "timing/event_counter.h"

namespace {

constexpr int kReadsPerBurst = 1200;
constexpr double kHundredthsPerSecond = 100.0;
constexpr uint16_t kHighestMaximum = 30000;
constexpr uint16_t kBurstPause = 2;  // busy_delay units between bursts
constexpr int kHundredthsWrap = 100;

// Attributes (colour, monochrome).
constexpr uint8_t kTextColor = 0x0F, kTextMono = 0x07;
constexpr uint8_t kQuitColor = 0x04, kQuitMono = 0x07;   // red
constexpr uint8_t kResetColor = 0x02, kResetMono = 0x07;  // green

constexpr int kSpeedCol = 2, kSpeedRow = 21;
constexpr uint8_t kSpeedLineCells = 33;

uint16_t max_x = 0, max_y = 0;

uint16_t magnitude(int16_t mickeys) { return static_cast<uint16_t>(mickeys < 0 ? -mickeys : mickeys); }

// Dots per second from a burst's sum and its length in hundredths; a burst within one tick of
// the DOS clock (dt 0) keeps the raw sum.
uint16_t burst_speed(uint16_t sum, int dt) {
  if (dt == 0) return sum;
  double speed = static_cast<double>(sum) / dt * kHundredthsPerSecond;
  return static_cast<uint16_t>(static_cast<uint32_t>(speed));
}

void show_maxima(uint8_t attr) {
  str_format(format_buffer, kFormatBufferSize, "X = %5d  Y = %5d in dots/sec.", max_x, max_y);
  put_text(kSpeedCol, kSpeedRow, format_buffer, 1, attr);
}

// One burst: the motion of 1200 back-to-back counter reads over its length on the DOS clock.
void measure_burst() {
  driver_function(kDriverMotionCounters);  // the motion gathered before the burst is dropped
  dos_get_time(&time_mark);
  uint8_t h0 = time_mark.hundredths;
  uint16_t sum_x = 0, sum_y = 0;
  for (int i = 0; i < kReadsPerBurst; ++i) {
    driver_function(kDriverMotionCounters);
    sum_x = static_cast<uint16_t>(sum_x + magnitude(m3));
    sum_y = static_cast<uint16_t>(sum_y + magnitude(m4));
  }
  dos_get_time(&time_now);
  // Only the hundredths: a burst is taken to last less than a second.
  int dt = time_now.hundredths - h0;
  if (dt < 0) dt += kHundredthsWrap;
  uint16_t speed_x = burst_speed(sum_x, dt);
  uint16_t speed_y = burst_speed(sum_y, dt);
  if (speed_x > max_x) max_x = speed_x;
  if (speed_y > max_y) max_y = speed_y;
}

}  // namespace

void tracking_speed_test() {
  wait_left_release();
  presses_since_last_query(kDriverButtonLeft);  // the click that chose the test does not end it
  uint8_t attr = attr_pair(kTextColor, kTextMono);
  put_text(2, 23, "Press left button to quit the test", 1, attr_pair(kQuitColor, kQuitMono));
  put_text(2, 22, "Press right button to reset", 1, attr_pair(kResetColor, kResetMono));
  put_text(2, 20, "MAX Tracking Speed recorded", 1, attr);
  max_x = 0;
  max_y = 0;
  for (;;) {
    measure_burst();
    show_maxima(attr);
    // A maximum this high is taken for a glitch: written, then wiped at once.
    if (max_x >= kHighestMaximum || max_y >= kHighestMaximum) {
      put_text(kSpeedCol, kSpeedRow, " ", kSpeedLineCells, attr);
      max_x = 0;
      max_y = 0;
    }
    if (presses_since_last_query(kDriverButtonRight) > 0) {
      max_x = 0;
      max_y = 0;
    }
    poll_mouse();
    if (presses_since_last_query(kDriverButtonLeft) > 0) break;
    busy_delay(kBurstPause);
  }
  wait_left_release();
  clear_message_area();
}

void tracking_speed_load() {
  max_x = 0;
  max_y = 0;
}
