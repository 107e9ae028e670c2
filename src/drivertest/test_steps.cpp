/*
 * Writes the driver tests' footer from one fixed cell, so each prompt or run of blanks overwrites
 * the one before it.
 */
#include "drivertest/test_steps.h"

#include "screen/text_screen.h"

namespace {

constexpr uint8_t kPlainColor = 0x0F, kPlainMono = 0x07;
constexpr uint8_t kPromptColor = 0x8F, kPromptMono = 0x07;  // blinks on colour only
constexpr int kFooterCol = 2;
constexpr int kFooterRow = 23;

}  // namespace

uint8_t plain_attr() { return attr_pair(kPlainColor, kPlainMono); }

void blank_footer(uint8_t count) { put_text(kFooterCol, kFooterRow, " ", count, plain_attr()); }

void show_continue_prompt() {
  // Six trailing spaces pad the 29 characters to 35, wiping leftovers through column 36.
  put_text(kFooterCol, kFooterRow, "Press any button to continue.      ", 1, attr_pair(kPromptColor, kPromptMono));
}
