// INT33.COM: a fixed sequence of INT 33h calls, each answer printed on a line of its own (the
// function, then AX BX CX DX SI DI in hex), for comparing one driver's answers with another's.
// 7Fh's answer is printed as the text ES:DX points at, not as the pointer.
#include <cstdint>

#include "dos_main.h"
#include "runtime.h"

namespace {

constexpr int kMouseInterrupt = 0x33;

void call(const char* what, uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0, uint16_t si = 0,
          uint16_t di = 0) {
  REGS r{};
  r.x.ax = ax;
  r.x.bx = bx;
  r.x.cx = cx;
  r.x.dx = dx;
  r.x.si = si;
  r.x.di = di;
  int86(kMouseInterrupt, &r, &r);
  dos_printf("%s %4x %4x %4x %4x %4x %4x\n", what, r.x.ax, r.x.bx, r.x.cx, r.x.dx, r.x.si, r.x.di);
}

void identification() {
  REGS r{};
  SREGS s{};
  r.x.ax = 0x007F;
  int86x(kMouseInterrupt, &r, &r, &s);
  char text[11];
  for (int i = 0; i < 10; ++i) {
    uint8_t c = far_peek(FarPtr{static_cast<uint16_t>(r.x.dx + i), s.es});
    text[i] = c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '.';
  }
  text[10] = '\0';
  dos_printf("7F %s\n", text);
}

}  // namespace

int dos_main(int, char*[]) {
  call("00 reset", 0x0000);
  call("01 show", 0x0001);
  call("03 position", 0x0003);
  call("02 hide", 0x0002);
  call("02 hide", 0x0002);
  call("01 show", 0x0001);
  call("01 show", 0x0001);
  call("04 set 100,50", 0x0004, 0, 100, 50);
  call("03 position", 0x0003);
  call("07 x 600..20", 0x0007, 0, 600, 20);
  call("08 y 10..150", 0x0008, 0, 10, 150);
  call("03 position", 0x0003);
  call("04 set 700,-5", 0x0004, 0, 700, static_cast<uint16_t>(-5));
  call("03 position", 0x0003);
  call("05 left", 0x0005, 0);
  call("05 right", 0x0005, 1);
  call("06 left", 0x0006, 0);
  call("06 right", 0x0006, 1);
  call("0A software", 0x000A, 0, 0x77FF, 0x7700);
  call("0A hardware", 0x000A, 1, 6, 7);
  call("0A software", 0x000A, 0, 0xFFFF, 0x7700);
  call("0B motion", 0x000B);
  call("0F ratio 16,32", 0x000F, 0, 16, 32);
  call("04 set 320,96", 0x0004, 0, 320, 96);
  call("10 off", 0x0010, 0, 0, 0, 639, 199);
  call("03 position", 0x0003);
  call("01 show", 0x0001);
  call("03 position", 0x0003);
  call("24 version", 0x0024);
  identification();
  call("21 soft reset", 0x0021);
  call("03 position", 0x0003);
  call("00 reset", 0x0000);
  call("02 hide", 0x0002);
  return 0;
}
