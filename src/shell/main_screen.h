// The main screen, the program's one menu: the grid of eighteen test buttons (columns 0-56, rows
// 0-17), the message box with the POSITION and RANGE panels (columns 0-56, rows 18-24) and the
// side panel with the title and a picture of the mouse (columns 57-79). Also the routines that
// change it later: a lit button, a lit button compartment of the mouse, the message area and its
// footer prompt, and the cursor ranges handed to the driver.
#pragma once

#include <cstdint>

constexpr int kMenuRows = 18;
constexpr int kMessageBoxRows = 7;
constexpr int kSidePanelRows = 25;
constexpr int kMousePictureRows = 13;
extern const char menu_rows[kMenuRows][58];                     // 57 characters a row
extern const char message_box_rows[kMessageBoxRows][58];        // 57 characters a row
extern const char side_panel_rows[kSidePanelRows][24];          // 23 characters a row
extern const char mouse_picture_3[kMousePictureRows][20];       // 19 characters a row
extern const char mouse_picture_2[kMousePictureRows][20];
// The label of each protocol mode, indexed by mouse_mode: modes 2, 3 and 4 have one.
constexpr int kModeLabels = 5;
extern const char* const mode_labels[kModeLabels];

// The grid: three columns of buttons 19 cells wide, six rows of them 3 rows high; button k is in
// column k % 3, row k / 3.
constexpr int kButtonWidth = 19;
constexpr int kButtonHeight = 3;
constexpr int kButtonColumns = 3;

// The mouse's buttons as the picture numbers them.
constexpr int kPictureLeft = 0;
constexpr int kPictureMiddle = 1;
constexpr int kPictureRight = 2;

// 1 while a range test has changed the ranges: the footer offers the reset and a right press
// makes it.
extern uint8_t range_changed;

// The message box, its panels and the side panel: bright white on colour, normal on monochrome.
uint8_t panel_attr();
// A panel line filled out with blanks to its field's end (text has room for width + 1 bytes): a
// value of four characters or more (a negative position or range minimum) makes the line longer
// than one of three-digit values, and a shorter line written over it would leave the longer one's
// last characters. A line longer than its field is written whole, over the panel's frame, as the
// program writes it: a figure is never cut.
void fit_to_field(char* text, int width);

void draw_main_screen();           // everything, then the mouse cursor shown
void highlight_cell(int k);        // button k (0-17) lit while its test runs
void unhighlight_cell(int k);
void show_button_down(int b);      // compartment of mouse button b lit
void show_button_up(int b);
void draw_range_panel();           // the RANGE values from the range settings
void apply_ranges();               // the range settings to the driver (functions 7, 8), then the panel
void paint_range_title(uint8_t attr);  // the word RANGE in the panel's title line, its attribute
void clear_message_area();         // columns 1-36 of rows 20-23 blanked, the footer prompt on row 23

void main_screen_load();
