#include "timing/report_rate.h"

#include <runtime.h>

#include "mousedrv/mouse_call.h"
#include "ps2/pointing_service.h"
#include "ps2/ps2_screen.h"
#include "screen/text_screen.h"
#include "shell/main_loop.h"
#include "shell/main_screen.h"
#include "shell/program_entry.h"
#include "timing/alarm_window.h"

namespace {

constexpr uint8_t kBreakVector = 0x23;  // DOS's Ctrl-C exit

// The BIOS machine model byte; F8h (PS/2 Model 70/80) to FCh (AT) have the real-time clock with
// its alarm.
constexpr uint16_t kModelSegment = 0xF000;
constexpr uint16_t kModelOffset = 0xFFFE;
constexpr uint8_t kModelFirstAt = 0xF8;
constexpr uint8_t kModelLastAt = 0xFC;

constexpr uint8_t kKeySpace = 0x20;
constexpr uint8_t kKeyFirstPass = 'Y';  // any key but the space

// Attributes (colour, monochrome).
constexpr uint8_t kTextColor = 0x0F, kTextMono = 0x07;
constexpr uint8_t kPromptColor = 0x04, kPromptMono = 0x07;  // red
constexpr uint8_t kPointerSelects = 1;

// The button grid: columns 0-56 of rows 0-17; with the message box below it, rows 0-24.
constexpr int kGridWidth = 57;
constexpr int kGridRows = 18;
constexpr int kCoveredRows = 25;

// Events waited for beyond the first: 41 or 25 events, over which 40 or 24 reports came. The
// count method's rate is this limit over the time the events took.
constexpr uint8_t kLimitMicrosoft = 40;
constexpr uint8_t kLimitOther = 24;

constexpr int kValueCol = 12, kValueRow = 21;
constexpr uint8_t kValueCells = 6;
constexpr int kSingleDigitRate = 10;

constexpr uint8_t kHoursPerDay = 24;

// 1 while the alarm method has the clock running from midnight, INT 4Ah on alarm_isr and the
// event handler installed: what a Ctrl-C exit must put back.
uint8_t alarm_method_active = 0;
// The INT 23h handler before the test put its own there.
FarPtr saved_break_vector = {0, 0};
// 1 once the clock has failed the alarm in this run of the test, refusing it or letting the
// bound pass: the later passes go to the count method at once, without another wait.
uint8_t alarm_failed = 0;

// The clock back to the kept time of day. Past midnight the kept hour has reached 24 or more,
// which DOS's set-time service refuses (the clock would stay near midnight): the hour is wrapped.
void set_clock_to_kept_time() {
  TimeOfDay kept = time_mark;
  kept.hour = static_cast<uint8_t>(kept.hour % kHoursPerDay);
  dos_set_time(&kept);
}

// The alarm method undone: clock, then event handler, then vector.
void end_alarm_method() {
  set_clock_to_kept_time();
  remove_count_handler();
  restore_alarm_vector();
  alarm_method_active = 0;
}

// INT 23h for the test's duration. DOS runs it when its key-status or key-read call meets a
// Ctrl-C or Ctrl-Break; the default handler would end the program with the clock cleared, INT 4Ah
// on this program's routine and the driver still calling count_handler. Everything is put back,
// then the program ends as the default handler ends it.
void break_handler() {
  if (alarm_method_active)
    end_alarm_method();  // the event handler removed with the rest
  else
    remove_count_handler();
  dos_set_vector(kBreakVector, saved_break_vector);
  dos_exit(0);
}

void set_event_limit_for_mode() { event_limit = mouse_mode == kModeMicrosoft ? kLimitMicrosoft : kLimitOther; }

uint8_t rate_by_count_for_mode(uint8_t attr) {
  set_event_limit_for_mode();
  return rate_by_count(attr);
}

// The clock failed the alarm: it gets its time back, the time since the last clearing (the
// bounded wait's seconds included) added to the kept time of day, and the count method measures
// instead.
uint8_t count_instead_of_alarm(uint8_t attr) {
  advance_saved_time();
  end_alarm_method();
  alarm_failed = 1;
  return rate_by_count_for_mode(attr);
}

void show_window_count(uint16_t n, uint8_t attr) {
  str_format(format_buffer, kFormatBufferSize, "%3d", n);
  put_text(kValueCol, kValueRow, format_buffer, 1, attr);
}

void show_count_rate(float elapsed, uint8_t attr) {
  // Every event within one tick of the DOS clock: no time to divide by. The field shows a mark
  // of the figure's width instead of a quotient by zero.
  if (elapsed == 0.0f) {
    put_text(kValueCol, kValueRow, " ", kValueCells, attr);
    put_text(kValueCol, kValueRow, "--.--", 1, attr);
    return;
  }
  // The limit count_until_limit has just waited for is the number of reports in the span.
  float rate = static_cast<float>(event_limit) / elapsed;
  if (static_cast<int>(rate) < kSingleDigitRate) put_text(kValueCol, kValueRow, " ", kValueCells, attr);
  str_format(format_buffer, kFormatBufferSize, "%.2f", static_cast<double>(rate));
  put_text(kValueCol, kValueRow, format_buffer, 1, attr);
}

// PS/2 mode: the REPORT STATUS panel and the rate list over the grid, then the grid back.
void choose_sample_rate(uint8_t attr) {
  for (int row = 0; row < kGridRows; ++row) put_text(0, row, " ", kGridWidth, attr);
  put_text(1, 23, kMousePrompt, 1, attr);
  show_report_status(attr);
  cursor_show();
  set_report_rate(attr, ps2_hilite_attr(), kPointerSelects);
  show_report_status(attr);
  cursor_hide();
  busy_delay(2);
  restore_rect(0, 0, kGridWidth, kGridRows, screen_save);
  reset_ranges();
}

void show_layout(uint8_t attr) {
  put_text(2, 23, "Press SPACE bar to quit the test  ", 1, attr_pair(kPromptColor, kPromptMono));
  put_text(2, 20, "Reports in one second", 1, attr);
  put_text(6, 21, "are : ", 1, attr);
}

}  // namespace

void report_rate_test() {
  wait_left_release();
  saved_break_vector = dos_get_vector(kBreakVector);
  dos_set_vector(kBreakVector, interrupt_entry(break_handler));
  uint8_t attr = attr_pair(kTextColor, kTextMono);
  uint8_t model = far_peek(FarPtr{kModelOffset, kModelSegment});
  if (mouse_mode == kModePs2) save_rect(0, 0, kGridWidth, kCoveredRows, screen_save);
  uint8_t key = kKeyFirstPass;
  alarm_failed = 0;
  mouse_hide();
  while (key != kKeySpace) {
    if (mouse_mode == kModePs2) choose_sample_rate(attr);
    show_layout(attr);
    uint8_t clock_follows_dos = dos_at_least_330();
    if (model >= kModelFirstAt && model <= kModelLastAt && clock_follows_dos && !alarm_failed)
      key = rate_by_alarm(attr);
    else
      key = rate_by_count_for_mode(attr);
  }
  mouse_show();
  clear_message_area();
  dos_set_vector(kBreakVector, saved_break_vector);
}

uint8_t rate_by_alarm(uint8_t attr) {
  save_alarm_vector();
  hook_alarm_vector();
  install_count_handler();
  alarm_method_active = 1;
  dos_get_time(&time_mark);
  while (!kbhit()) {
    clear_clock();
    cancel_alarm();
    reset_event_count();
    arm_alarm();
    // A clock that refuses the alarm (carry) would never end the window.
    if (regs_out.x.cflag) return count_instead_of_alarm(attr);
    // Nor would a BIOS without the alarm service, which returns with the carry clear as it came
    // in: the bound ends the wait. The alarm is cancelled, in case one was set after all and
    // comes late, once the vector is given back.
    if (!wait_alarm()) {
      cancel_alarm();
      return count_instead_of_alarm(attr);
    }
    show_window_count(read_event_count(), attr);
    advance_saved_time();
  }
  uint8_t key = static_cast<uint8_t>(getch());
  end_alarm_method();
  return key;
}

uint8_t rate_by_count(uint8_t attr) {
  while (!kbhit()) {
    reset_event_count();
    dos_get_time(&time_mark);
    count_until_limit();
    dos_get_time(&time_now);
    remove_count_handler();
    show_count_rate(count_elapsed_seconds(&time_mark, &time_now), attr);
  }
  return static_cast<uint8_t>(getch());
}

float count_elapsed_seconds(const TimeOfDay* t0, const TimeOfDay* t1) {
  int t1_second = t1->second;
  int t1_minute = t1->minute;
  int dh;
  if (t0->hundredths > t1->hundredths) {
    dh = t1->hundredths - t0->hundredths + 100;
    t1_second = t1_second - 1;
  } else {
    dh = t1->hundredths - t0->hundredths;
  }
  int ds;
  if (t0->second > t1_second) {
    ds = t1_second - t0->second + 60;
    t1_minute = t1_minute - 1;
  } else {
    ds = t1_second - t0->second;
  }
  int dm = t0->minute > t1_minute ? t1_minute - t0->minute + 60 : t1_minute - t0->minute;
  // Each partial sum is a single-precision value; the minutes' seconds a 16-bit product.
  float hundredths_part = static_cast<float>(dh * 0.01);
  float with_seconds = hundredths_part + static_cast<float>(ds);
  return with_seconds + static_cast<float>(static_cast<int16_t>(dm * 60));
}

void report_rate_load() {
  alarm_method_active = 0;
  saved_break_vector = FarPtr{0, 0};
  alarm_failed = 0;
}
