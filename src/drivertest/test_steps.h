// Steps that every driver function test shares: the driver functions they issue through the
// register block, the wait for the release of the left press that chose the test, and the texts
// of the message area's last line.
#pragma once

#include <cstdint>

// INT 33h functions issued by the driver function tests (AX).
enum DriverFunction : int16_t {
  kDriverReset = 0x00,
  kDriverShow = 0x01,
  kDriverHide = 0x02,
  kDriverRead = 0x03,
  kDriverSetPosition = 0x04,
  kDriverPressInfo = 0x05,
  kDriverReleaseInfo = 0x06,
  kDriverTextCursor = 0x0A,
  kDriverMotionCounters = 0x0B,
  kDriverMickeyRatio = 0x0F,
};

// Driver button numbers of functions 5 and 6 (BX).
constexpr int16_t kDriverButtonLeft = 0;
constexpr int16_t kDriverButtonRight = 1;
constexpr int16_t kDriverButtonMiddle = 2;

// m1 = function, then mouse_call with m1..m4 as they stand.
void driver_function(int16_t function);

// Polls while the left press that chose the test is still down (the state is tested first).
void wait_left_release();
// One poll, then more while the left button is down.
void poll_until_left_up();

// The plain attribute of the message area: bright white on colour, normal on monochrome.
uint8_t plain_attr();
// count blanks from column 2 of row 23, over the footer prompt.
void blank_footer(uint8_t count);
// "Press any button to continue." on row 23, blinking on colour.
void show_continue_prompt();
