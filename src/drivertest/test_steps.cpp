#include "drivertest/test_steps.h"

#include <runtime.h>

#include "mousedrv/mouse_call.h"
#include "screen/text_screen.h"
#include "shell/main_loop.h"

namespace {

constexpr uint8_t kPlainColor = 0x0F, kPlainMono = 0x07;
constexpr uint8_t kPromptColor = 0x8F, kPromptMono = 0x07;  // blinks on colour only
constexpr int kFooterCol = 2;
constexpr int kFooterRow = 23;

}  // namespace

void driver_function(int16_t function) {
  m1 = function;
  mouse_call(&m1, &m2, &m3, &m4);
}

void wait_left_release() {
  while (left_state == kButtonDown) poll_mouse();
}

void poll_until_left_up() {
  do {
    poll_mouse();
  } while (left_state == kButtonDown);
}

uint8_t plain_attr() { return attr_pair(kPlainColor, kPlainMono); }

void blank_footer(uint8_t count) { put_text(kFooterCol, kFooterRow, " ", count, plain_attr()); }

void show_continue_prompt() {
  put_text(kFooterCol, kFooterRow, "Press any button to continue.      ", 1, attr_pair(kPromptColor, kPromptMono));
}
