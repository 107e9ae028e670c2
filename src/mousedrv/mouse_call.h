// The call into the resident mouse driver (INT 33h) through the register block MouseRegs, the four
// global cells m1..m4 that stand for AX, BX, CX and DX before and after each call, and the cursor
// range and mickey-ratio settings the tests share.
#pragma once

#include <cstdint>

// MouseRegs: the driver's AX, BX, CX, DX. 0 at load and never reset: a caller that sets only m1
// hands the driver whatever the previous call left in m2..m4.
extern int16_t m1;
extern int16_t m2;
extern int16_t m3;
extern int16_t m4;

// INT 33h functions issued through the register block (AX, in m1).
enum DriverFunction : int16_t {
  kDriverReset = 0x00,
  kDriverShow = 0x01,
  kDriverHide = 0x02,
  kDriverRead = 0x03,
  kDriverSetPosition = 0x04,
  kDriverPressInfo = 0x05,
  kDriverReleaseInfo = 0x06,
  kDriverXRange = 0x07,
  kDriverYRange = 0x08,
  kDriverTextCursor = 0x0A,
  kDriverMotionCounters = 0x0B,
  kDriverMickeyRatio = 0x0F,
  kDriverConditionalOff = 0x10,
};

// Driver button numbers of functions 5 and 6 (BX).
constexpr int16_t kDriverButtonLeft = 0;
constexpr int16_t kDriverButtonRight = 1;
constexpr int16_t kDriverButtonMiddle = 2;

// Driver function 10h (conditional off) takes a rectangle instead of the DX cell: four words, in
// this order, in pixels of the 640 x 200 virtual screen.
constexpr int kRectLeft = 0;
constexpr int kRectUpper = 1;
constexpr int kRectRight = 2;
constexpr int kRectLower = 3;

// Range settings in virtual pixels, handed to driver functions 7 and 8. 632 = 79 x 8 and
// 192 = 24 x 8 keep the cursor on the last text column and row. No order is enforced.
constexpr int16_t kDefaultXRangeMax = 632;
constexpr int16_t kDefaultYRangeMax = 192;
extern int16_t x_range_min;
extern int16_t x_range_max;
extern int16_t y_range_min;
extern int16_t y_range_max;

// The last mickey ratio (mickeys per 8 pixels) handed to driver function 0Fh; a record for
// display only.
constexpr int16_t kDefaultMickeyRatioX = 8;
constexpr int16_t kDefaultMickeyRatioY = 16;
extern int16_t mickey_ratio_x;
extern int16_t mickey_ratio_y;

// INT 33h with AX from *ax and BX, CX, DX from *bx, *cx, *dx; the four registers the driver
// returns are stored back. Function 10h instead loads CX, DX, SI, DI from the rectangle that dx
// addresses, leaves BX alone and stores nothing back. The program's own registers are untouched.
void mouse_call(int16_t* ax, int16_t* bx, int16_t* cx, int16_t* dx);

// m1 = function, then mouse_call with m1..m4 as they stand. Not for function 10h, whose fourth
// argument is the rectangle.
void driver_function(int16_t function);
// Function 5 for one button: the presses since the last such query, which restarts the count
// (m2; m3, m4 the place of the last press).
int16_t presses_since_last_query(int16_t button);

void mouse_reset();  // function 0: m1 = FFFFh when installed, m2 buttons, m3 mode, m4 version
void mouse_show();   // function 1
void mouse_hide();   // function 2
void mouse_read();   // function 3: m2 button bits, m3 x, m4 y

// Button bits of function 3 (m2), as the driver reports them.
constexpr int16_t kMouseLeft = 0x01;
constexpr int16_t kMouseRight = 0x02;
constexpr int16_t kMouseMiddle = 0x04;

void mouse_call_load();
