#include "mousedrv/mouse_call.h"

#include <runtime.h>

namespace {

constexpr int kMouseInterrupt = 0x33;

uint16_t word(int16_t cell) { return static_cast<uint16_t>(cell); }
int16_t cell(uint16_t reg) { return static_cast<int16_t>(reg); }

// INT 33h through a copy of the registers: whatever the driver does to the others, the caller's
// own (ES included) are as they were.
void int33(REGS& regs) { int86(kMouseInterrupt, &regs, &regs); }

void call_with_cells(int16_t* ax, int16_t* bx, int16_t* cx, int16_t* dx) {
  REGS regs{};
  regs.x.ax = word(*ax);
  regs.x.bx = word(*bx);
  regs.x.cx = word(*cx);
  regs.x.dx = word(*dx);
  int33(regs);
  *ax = cell(regs.x.ax);
  *bx = cell(regs.x.bx);
  *cx = cell(regs.x.cx);
  *dx = cell(regs.x.dx);
}

// Function 10h: the rectangle in CX, DX, SI, DI; BX not loaded, nothing stored back.
void call_with_rect(const int16_t* rect) {
  REGS regs{};
  regs.x.ax = word(kDriverConditionalOff);
  regs.x.cx = word(rect[kRectLeft]);
  regs.x.dx = word(rect[kRectUpper]);
  regs.x.si = word(rect[kRectRight]);
  regs.x.di = word(rect[kRectLower]);
  int33(regs);
}

}  // namespace

int16_t m1 = 0;
int16_t m2 = 0;
int16_t m3 = 0;
int16_t m4 = 0;

int16_t x_range_min = 0;
int16_t x_range_max = kDefaultXRangeMax;
int16_t y_range_min = 0;
int16_t y_range_max = kDefaultYRangeMax;

int16_t mickey_ratio_x = kDefaultMickeyRatioX;
int16_t mickey_ratio_y = kDefaultMickeyRatioY;

void mouse_call(int16_t* ax, int16_t* bx, int16_t* cx, int16_t* dx) {
  if (*ax == kDriverConditionalOff)
    call_with_rect(dx);
  else
    call_with_cells(ax, bx, cx, dx);
}

void driver_function(int16_t function) {
  m1 = function;
  call_with_cells(&m1, &m2, &m3, &m4);  // never function 10h: m4 is no rectangle
}

int16_t presses_since_last_query(int16_t button) {
  m2 = button;
  driver_function(kDriverPressInfo);
  return m2;
}

void mouse_reset() { driver_function(kDriverReset); }
void mouse_show() { driver_function(kDriverShow); }
void mouse_hide() { driver_function(kDriverHide); }
void mouse_read() { driver_function(kDriverRead); }

void mouse_call_load() {
  m1 = m2 = m3 = m4 = 0;
  x_range_min = 0;
  x_range_max = kDefaultXRangeMax;
  y_range_min = 0;
  y_range_max = kDefaultYRangeMax;
  mickey_ratio_x = kDefaultMickeyRatioX;
  mickey_ratio_y = kDefaultMickeyRatioY;
}
