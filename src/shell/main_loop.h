// The shell: the main screen's loop that turns clicks on the button grid into test runs. The
// poll of the driver that every loop of the program makes (buttons, the mouse picture, the right
// button's duties, the POSITION panel), the hit test, the dispatcher, and the steps over the poll
// that the tests share.
#pragma once

#include <cstdint>

// What a mouse button did: 0 not pressed since start-up, 1 down at the latest poll, 2 released
// after having been down.
typedef uint8_t ButtonState;
constexpr ButtonState kButtonUntouched = 0;
constexpr ButtonState kButtonDown = 1;
constexpr ButtonState kButtonReleased = 2;
extern ButtonState left_state;
extern ButtonState middle_state;
extern ButtonState right_state;

// The text cell under the mouse cursor: pixel / 8, truncated toward zero.
extern int8_t cursor_col;
extern int8_t cursor_row;
// The pixel position of the latest poll (the button-count test puts the last press or release
// there instead).
extern int16_t mouse_x;
extern int16_t mouse_y;
// The latest hit test: a button 0-17, or 18 for none.
constexpr int8_t kNoButton = 18;
extern int8_t current_cell;
// 1 after the Disable Cursor test: a left press clears the message area, a right press brings the
// cursor back.
extern uint8_t cursor_disabled;
// Kept by the cursor tests: below 0, the shows owed to undo the Disable Cursor runs.
extern int8_t cursor_show_count;
// For the tests that serve two buttons: 0 presses / 1 releases, 0 X range / 1 Y range.
extern uint8_t release_query;
extern uint8_t range_axis;

// The test code of each hit-test result; 20 (no button) does nothing.
constexpr int kMenuCells = 19;
extern const int8_t menu_codes[kMenuCells];
constexpr int8_t kCodeNothing = 20;
constexpr int8_t kCodeExit = 99;

void run_shell();
void poll_mouse();
int8_t menu_hit_test();
void dispatch_test(int8_t code);
// Returns once a button of mask (driver button bits) has been seen down and is up again; then
// the message area is cleared.
void wait_button(int16_t mask);
// The full-screen ranges back to the driver and the RANGE panel, the offer withdrawn.
void reset_ranges();

// Polls while the left press that chose a test or an item is still down (the state is tested
// first: no poll when it is already up).
void wait_left_release();
// One poll, then more while the left button is down.
void poll_until_left_up();
// A button taken as released without a poll having seen it go up: its compartment unlit and its
// state 2, as the poll would leave them (picture_button as show_button_up numbers it).
void mark_released(int picture_button, ButtonState& state);

void main_loop_load();
