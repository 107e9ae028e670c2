/*
 * Paints the main screen from fixed character tables and repaints its changing parts in place.
 * draw_main_screen lays down the frames first, then writes the mouse picture, the range values and
 * the mode label over them, so its order matters. The picture and its compartments follow
 * mouse_mode, which check_driver has to set before anything is drawn. New range settings reach the
 * driver and the panel together through apply_ranges.
 */
#include "shell/main_screen.h"

#include <runtime.h>

#include "mousedrv/mouse_call.h"
#include "screen/text_screen.h"
#include "shell/program_entry.h"

namespace {

// Attributes (colour, monochrome).
constexpr uint8_t kGridAttr = 7;
constexpr uint8_t kPanelColor = 15, kPanelMono = 7;
constexpr uint8_t kPictureColor = 10, kPictureMono = 7;
constexpr uint8_t kLabelColor = 12, kLabelMono = 112;
constexpr uint8_t kLitButtonColor = 126, kLitButtonMono = 112;
constexpr uint8_t kCompartmentDown = 112;
constexpr uint8_t kCompartmentUpColor = 0, kCompartmentUpMono = 7;
constexpr uint8_t kFooterOfferMono = 135;  // the reset offer blinks on monochrome

constexpr int kMessageBoxFirstRow = 18;
constexpr int kSidePanelCol = 57;
constexpr int kPictureCol = 59;
constexpr int kPictureFirstRow = 11;
constexpr int kCompartmentFirstRow = 12;
constexpr int kCompartmentRows = 4;
constexpr int kLabelRow = 21;
constexpr int kMessageFirstRow = 20;
constexpr int kMessageRows = 4;
constexpr int kMessageWidth = 36;
constexpr int kFooterRow = 23;

void paint_rows(int col, int first_row, const char (*rows)[58], int count, uint8_t attr) {
  for (int r = 0; r < count; ++r) put_text(col, first_row + r, rows[r], 1, attr);
}

void paint_mouse_picture(uint8_t attr) {
  const char (*picture)[20] = mouse_mode == kModePcMouse ? mouse_picture_3 : mouse_picture_2;
  for (int r = 0; r < kMousePictureRows; ++r) put_text(kPictureCol, kPictureFirstRow + r, picture[r], 1, attr);
}

void paint_mode_label() {
  if (mouse_mode < kModeMicrosoft || mouse_mode > kModePs2) return;
  // Both columns centre the label on column 68, the middle of the picture: 15 characters from 61
  // end at 75, 11 from 63 end at 73.
  int col = mouse_mode == kModePs2 ? 63 : 61;
  put_text(col, kLabelRow, mode_labels[mouse_mode], 1, attr_pair(kLabelColor, kLabelMono));
}

// Only attributes change, so caption and frame survive. Button 7, for example, has column 19 x (7
// % 3) = 19 and top row 3 x (7 / 3) = 6, and covers columns 19-37 of rows 6-8.
void paint_button(int k, uint8_t attr) {
  int col = kButtonWidth * (k % kButtonColumns);
  int top = kButtonHeight * (k / kButtonColumns);
  for (int r = 0; r < kButtonHeight; ++r) fill_attr(col, top + r, kButtonWidth, attr);
}

// The compartment of button b in the picture on screen: five columns each with three buttons,
// eight with two (where the middle one is not tracked).
void paint_compartment(int b, uint8_t attr) {
  // Two-button picture: the divider is at column 68, leaving 60-67 for the left button and 69-76
  // for any other b.
  int col = b == kPictureLeft ? 60 : 69;
  int width = 8;
  if (mouse_mode == kModePcMouse) {
    // Three-button picture: compartments start 6 columns apart, five cells and a divider, so b =
    // 0, 1, 2 gives columns 60, 66 and 72.
    col = 6 * (b + 10);
    width = 5;
  }
  for (int r = 0; r < kCompartmentRows; ++r) fill_attr(col, kCompartmentFirstRow + r, static_cast<uint16_t>(width), attr);
}

// The word RANGE in the title line of its panel.
constexpr int kRangeTitleCol = 45;
constexpr int kRangeTitleRow = 21;
constexpr uint16_t kRangeTitleCells = 5;

// The RANGE values fill columns 40-55 of their rows, inside the panel's frame.
constexpr int kRangeCol = 40;
constexpr int kRangeWidth = 16;

// Shows the smaller value first without changing the settings: 400 and 100 appear as 100 to 400.
// With three-digit values the line has 14 characters and is padded to 16, which wipes the tail of
// a longer earlier one.
void paint_range(int row, const char* format, int16_t a, int16_t b) {
  int16_t low = a < b ? a : b;
  int16_t high = a < b ? b : a;
  str_format(format_buffer, kFormatBufferSize, format, low, high);
  fit_to_field(format_buffer, kRangeWidth);
  put_text(kRangeCol, row, format_buffer, 1, panel_attr());
}

// m3 and m4 must be loaded before the call; this overwrites the position the last poll left in
// them.
void set_range(int16_t function, int16_t low, int16_t high) {
  m3 = low;
  m4 = high;
  driver_function(function);
}

}  // namespace

// The order of the captions is tied to menu_codes, which turns a button's place in the grid into a
// test code: Movement/Pixel is index 11 and has code 15. Moving a caption means moving its code
// too.
const char menu_rows[kMenuRows][58] = {
    "┌─────────────────┐┌─────────────────┐┌─────────────────┐",
    "│ Reset           ││ Enable Cursor   ││ Disable Cursor  │",
    "└─────────────────┘└─────────────────┘└─────────────────┘",
    "┌─────────────────┐┌─────────────────┐┌─────────────────┐",
    "│ Read Btn. & Pos.││ Set Cursor Pos. ││ Get Btn. Press  │",
    "└─────────────────┘└─────────────────┘└─────────────────┘",
    "┌─────────────────┐┌─────────────────┐┌─────────────────┐",
    "│ Get Btn. Release││ Set X Range     ││ Set Y Range     │",
    "└─────────────────┘└─────────────────┘└─────────────────┘",
    "┌─────────────────┐┌─────────────────┐┌─────────────────┐",
    "│ Text Cursor     ││ Motion Number   ││ Movement/Pixel  │",
    "└─────────────────┘└─────────────────┘└─────────────────┘",
    "┌─────────────────┐┌─────────────────┐┌─────────────────┐",
    "│ Conditional OFF ││ PS/2 Mouse Attr.││ Resolution      │",
    "└─────────────────┘└─────────────────┘└─────────────────┘",
    "┌─────────────────┐┌─────────────────┐┌─────────────────┐",
    "│ Report Rate     ││ Tracking Speed  ││ EXIT            │",
    "└─────────────────┘└─────────────────┘└─────────────────┘",
};

const char message_box_rows[kMessageBoxRows][58] = {
    "┌─────────>>>  Message  <<<──────────┐┌─>> POSITION  <<─┐",
    "├────────────────────────────────────┤│ X       Y       │",
    "│                                    │└─────────────────┘",
    "│                                    │┌──>>> RANGE <<<──┐",
    "│                                    ││ X       to      │",
    "│                                    ││ Y       to      │",
    "└────────────────────────────────────┘└─────────────────┘",
};

// Rows 11-23 are blank because the mouse picture is painted there; the bar in row 10 lands on
// column 68, directly above the joint in the picture's top edge.
const char side_panel_rows[kSidePanelRows][24] = {
    "┌─────────────────────┐",
    "│     ZEM Mouse       │",
    "│    Test Program     │",
    "│                     │",
    "│    Copyright (C)    │",
    "│   ZEM Corporation   │",
    "│ All rights reserved.│",
    "│    Version 8.00     │",
    "│  for the ZEM Mouse  │",
    "│                     │",
    "│          ║          │",
    "│                     │",
    "│                     │",
    "│                     │",
    "│                     │",
    "│                     │",
    "│                     │",
    "│                     │",
    "│                     │",
    "│                     │",
    "│                     │",
    "│                     │",
    "│                     │",
    "│                     │",
    "└─────────────────────┘",
};

const char mouse_picture_3[kMousePictureRows][20] = {
    "╔═════╦══╩══╦═════╗",
    "║     ║     ║     ║",
    "║     ║     ║     ║",
    "║     ║     ║     ║",
    "║     ║     ║     ║",
    "╠═════╩═════╩═════╣",
    "║                 ║",
    "║                 ║",
    "║                 ║",
    "║                 ║",
    "║                 ║",
    "║                 ║",
    "╚═════════════════╝",
};

const char mouse_picture_2[kMousePictureRows][20] = {
    "╔════════╬════════╗",
    "║        ║        ║",
    "║        ║        ║",
    "║        ║        ║",
    "║        ║        ║",
    "╠════════╩════════╣",
    "║                 ║",
    "║                 ║",
    "║                 ║",
    "║                 ║",
    "║                 ║",
    "║                 ║",
    "╚═════════════════╝",
};

const char* const mode_labels[kModeLabels] = {"", "", "Microsoft  Mode", " PC Mouse Mode ", " PS/2 Mode "};

uint8_t range_changed = 0;

uint8_t panel_attr() { return attr_pair(kPanelColor, kPanelMono); }

void fit_to_field(char* text, int width) {
  int n = 0;
  while (text[n] != '\0') ++n;
  // A text that already fills the field is left alone. For width 16 and 14 characters, blanks go
  // to positions 14 and 15 and the NUL to 16.
  if (n >= width) return;
  for (; n < width; ++n) text[n] = ' ';
  text[width] = '\0';
}

void draw_main_screen() {
  uint8_t attr = panel_attr();
  paint_rows(0, 0, menu_rows, kMenuRows, kGridAttr);
  paint_rows(0, kMessageBoxFirstRow, message_box_rows, kMessageBoxRows, attr);
  for (int r = 0; r < kSidePanelRows; ++r) put_text(kSidePanelCol, r, side_panel_rows[r], 1, attr);
  paint_mouse_picture(attr_pair(kPictureColor, kPictureMono));
  draw_range_panel();
  paint_mode_label();
  mouse_show();
}

// k must be 0-17: 18, the no-button result, would colour rows 18-20 of the message box.
// dispatch_test avoids that by lighting a button only for codes below 20.
void highlight_cell(int k) { paint_button(k, attr_pair(kLitButtonColor, kLitButtonMono)); }
void unhighlight_cell(int k) { paint_button(k, kGridAttr); }

void show_button_down(int b) { paint_compartment(b, kCompartmentDown); }
// On colour a released compartment becomes black on black, which looks empty because its cells
// hold only blanks.
void show_button_up(int b) { paint_compartment(b, attr_pair(kCompartmentUpColor, kCompartmentUpMono)); }

void draw_range_panel() {
  paint_range(22, "X  %3d to  %3d", x_range_min, x_range_max);
  paint_range(23, "Y  %3d to  %3d", y_range_min, y_range_max);
}

void apply_ranges() {
  // Both axes every time, and a minimum above its maximum as it stands: the driver swaps them.
  set_range(kDriverXRange, x_range_min, x_range_max);
  set_range(kDriverYRange, y_range_min, y_range_max);
  draw_range_panel();
}

void paint_range_title(uint8_t attr) { fill_attr(kRangeTitleCol, kRangeTitleRow, kRangeTitleCells, attr); }

void clear_message_area() {
  current_attr = panel_attr();
  mouse_hide();
  // One blank repeated 36 times fills columns 1-36 and stops short of the frame at 37. The last
  // pass clears row 23, so the footer has to be written after the loop.
  for (int r = 0; r < kMessageRows; ++r) put_text(1, kMessageFirstRow + r, " ", kMessageWidth, current_attr);
  // range_changed must have its new value before this runs: reset_ranges clears it first, and so
  // gets the exit prompt back.
  if (range_changed)
    put_text(2, kFooterRow, "Press right button to reset range.", 1, attr_pair(kPanelColor, kFooterOfferMono));
  else
    put_text(2, kFooterRow, "Press any key to EXIT.", 1, current_attr);
  mouse_show();
}

void main_screen_load() { range_changed = 0; }
