/*
 * Runs the program from start to DOS exit. zemtest_main answers a hidden argument with the banner,
 * and otherwise stores the initial settings, finds the display type, checks the driver and hands
 * over to run_shell. The order counts: attr_pair needs is_color before the title box is painted,
 * and the shell needs the mouse_mode that check_driver derives. A refused driver ends the program
 * inside check_driver.
 */
#include "shell/program_entry.h"

#include <runtime.h>

#include "drivertest/cursor_tests.h"
#include "drivertest/motion_tests.h"
#include "drivertest/position_tests.h"
#include "drivertest/range_test.h"
#include "drivertest/ratio_off_tests.h"
#include "drivertest/text_cursor_test.h"
#include "mousedrv/mouse_call.h"
#include "ps2/attribute_menu.h"
#include "ps2/choice_list.h"
#include "ps2/pointing_service.h"
#include "screen/test_messages.h"
#include "screen/text_screen.h"
#include "shell/driver_check.h"
#include "shell/main_loop.h"
#include "shell/main_screen.h"
#include "timing/alarm_window.h"
#include "timing/event_counter.h"
#include "timing/report_rate.h"
#include "timing/tracking_speed.h"

namespace {

constexpr int kDosInterrupt = 0x21;
constexpr int kMouseInterrupt = 0x33;
constexpr uint16_t kFunctionIdentify = 0x007F;
constexpr int16_t kDriverInstalled = -1;  // FFFFh from the reset

const char kHiddenWord[] = "zorozizazi";

// Title box attributes (colour, monochrome): the texts, then the two animation steps. On a
// monochrome display both steps blink the box (135 is 7 with its blink bit).
constexpr uint8_t kTitleTextColor = 14, kTitleTextMono = 7;
constexpr uint8_t kTitleStep1Color = 112, kTitleStep2Color = 113, kTitleStepMono = 135;
constexpr int kTitleBoxCol = 14;
constexpr int kTitleBoxFirstRow = 5;
constexpr int kTitleBoxWidth = 52;

void print_credits_banner() {
  for (const char* line : credits_banner) dos_puts(line);
}

// Sets the program's own copies only, with no driver call; the RANGE panel first shows these
// values.
void store_initial_settings() {
  y_range_max = kDefaultYRangeMax;
  y_range_min = 0;
  x_range_min = 0;
  x_range_max = kDefaultXRangeMax;
  middle_state = right_state = left_state = kButtonUntouched;
  mickey_ratio_x = kDefaultMickeyRatioX;
  mickey_ratio_y = kDefaultMickeyRatioY;
}

// The vendor's identification call, outside MouseRegs: ES:DX comes back pointing at the text.
uint8_t identification_matches() {
  REGS regs{};
  SREGS segs{};
  regs.x.ax = kFunctionIdentify;
  int86x(kMouseInterrupt, &regs, &regs, &segs);
  return signature_matches(segs.es, regs.x.dx);
}

// Called while the title box is still on screen and the text cursor hidden, so the message goes
// below the box and the cursor is brought back before the exit.
[[noreturn]] void refuse_driver() {
  cursor_goto(0, 23);
  dos_printf("\a\aMouse driver not install or version error.\n       ");
  cursor_show();
  dos_exit(0);
}

void fill_title_box(uint8_t attr) {
  for (int r = 0; r < kTitleBoxRows; ++r) fill_attr(kTitleBoxCol, kTitleBoxFirstRow + r, kTitleBoxWidth, attr);
}

}  // namespace

int16_t mouse_mode = 0;
uint8_t has_middle_button = 0;
uint8_t saved_drive = 0;
uint8_t running = 0;

const char credits_banner[kCreditsBannerLines][46] = {
    "╔═══════════════════════════════════════════╗",
    "║     ZEM Mouse Test Program  V8.00         ║",
    "║     Copyright (C) ZEM Corporation         ║",
    "║     All rights reserved.                  ║",
    "║                                           ║",
    "╚═══════════════════════════════════════════╝",
};

const char title_box_rows[kTitleBoxRows][53] = {
    "╔══════════════════════════════════════════════════╗",
    "║    ZEM Mouse Test Program  Version 8.00          ║",
    "║                                                  ║",
    "╚══════════════════════════════════════════════════╝",
};

void zemtest_main(int argc, char* argv[]) {
  if (argc > 1 && str_icmp(argv[1], kHiddenWord) == 0) {
    print_credits_banner();
    dos_exit(0);
  }
  store_initial_settings();
  is_color = video_init();
  check_driver();
  run_shell();
  video_set_text_mode();
  select_drive(saved_drive);
  dos_exit(0);
}

void check_driver() {
  // With no driver loaded the INT 33h vector is 0000:0000 and a call would jump to address 0:
  // the title box still goes up, no driver call is made, and the driver is refused.
  FarPtr vector = far_vector(kMouseInterrupt);
  bool vector_empty = vector.seg == 0 && vector.off == 0;
  if (!vector_empty) mouse_hide();
  video_set_text_mode();
  show_title_box();
  if (vector_empty) refuse_driver();
  mouse_reset();
  // The identification call uses registers of its own, so m1 to m4 still hold the reset's answer
  // when they are tested below.
  uint8_t signature = identification_matches();
  // A version of 0x0800 or more passes without the signature, 0x0700 only with it. Neither helps
  // when the reset did not answer -1.
  bool accepted = m1 == kDriverInstalled && (m4 >= min_driver_version || signature);
  if (!accepted) refuse_driver();
  // An m3 above 2 is taken as the mode, otherwise m2 is: m3 = 4 with m2 = 2 gives mode 4, m3 = 0
  // with m2 = 2 gives mode 2.
  mouse_mode = m3 > 2 ? m3 : m2;
  has_middle_button = mouse_mode == kModePcMouse ? 1 : 0;
  video_set_text_mode();
}

void show_title_box() {
  cursor_hide();
  uint8_t text_attr = attr_pair(kTitleTextColor, kTitleTextMono);
  for (int r = 0; r < kTitleBoxRows; ++r) put_text(kTitleBoxCol, kTitleBoxFirstRow + r, title_box_rows[r], 1, text_attr);
  busy_delay(2);
  fill_title_box(attr_pair(kTitleStep1Color, kTitleStepMono));
  busy_delay(2);
  fill_title_box(attr_pair(kTitleStep2Color, kTitleStepMono));
  busy_delay(1);
}

// The loop in run_shell ends once dispatch_test returns. EXIT's code is above 20, so no button is
// unlit afterwards on the cleared screen.
void exit_button() {
  video_set_text_mode();
  running = 0;
}

uint8_t get_drive() {
  REGS regs{};
  regs.h.ah = 0x19;
  int86(kDosInterrupt, &regs, &regs);
  return regs.h.al;
}

// DOS counts drives from 0 for A in both calls, so the value from get_drive goes back unchanged.
void select_drive(uint8_t drive) {
  REGS regs{};
  regs.h.ah = 0x0E;
  regs.h.dl = drive;
  int86(kDosInterrupt, &regs, &regs);
}

void program_entry_load() {
  mouse_mode = 0;
  has_middle_button = 0;
  saved_drive = 0;
  running = 0;
}

// Gives the modules' variables their start values; a module that gains such state needs its load
// call in this list.
void program_load() {
  mouse_call_load();
  text_screen_load();
  test_messages_load();
  program_entry_load();
  main_screen_load();
  main_loop_load();
  position_tests_load();
  range_test_load();
  text_cursor_test_load();
  motion_tests_load();
  ratio_off_tests_load();
  choice_list_load();
  pointing_service_load();
  attribute_menu_load();
  event_counter_load();
  alarm_window_load();
  report_rate_load();
  tracking_speed_load();
}
