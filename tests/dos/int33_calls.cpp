// INT33.COM: fixed sequences of INT 33h calls, each answer printed on a line of its own (the
// function, then AX BX CX DX SI DI in hex), for comparing one driver's answers with another's.
//
//   INT33 WORD   the sequence: motion (00h-08h), cursor (0Ah-10h, 21h, 24h, 7Fh), state (15h-17h),
//                settings (1Ah-1Eh, 1Fh/20h, 22h/23h) or handlers (31h, 26h, 18h/19h)
//
// Each sequence starts with a reset and a show and prints fewer lines than the screen has, so
// that every answer can still be read back when standard output has gone to the screen (as DOS
// sends it there once the video has been used, by 0Ah's hardware cursor say). Status 0, or 2
// for a missing or unknown word.
//
// Whatever names a place in memory is printed as what is the same on any machine: 7Fh's answer
// as the text ES:DX points at, the saved state (16h) as its bytes, a handler handed back (19h)
// as whether it is the one given, and 1Fh's earlier vector as 0:0 or the first bytes of the
// routine it points at. The segments themselves are this program's or the driver's, and move
// with whatever was loaded before.
#include <cstdint>

#include "dos_main.h"
#include "runtime.h"

namespace {

constexpr int kMouseInterrupt = 0x33;

REGS call(const char* what, uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0, uint16_t si = 0,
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
  return r;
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

uint16_t near_offset(const void* p) { return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(p)); }

// --- the state buffer (15h, 16h, 17h) --------------------------------------------------------

constexpr uint16_t kBufferBytes = 512;
constexpr uint8_t kUntouched = 0xA5;
uint8_t saved[kBufferBytes];
uint8_t again[kBufferBytes];

// 16h into buffer (ES:DX, ES this program's segment), filled beforehand, so that a byte written
// past the size 15h gave shows; the registers and that count on one line.
void save_state(const char* what, uint8_t* buffer, uint16_t size) {
  for (uint16_t i = 0; i < kBufferBytes; ++i) buffer[i] = kUntouched;
  REGS r{};
  r.x.ax = 0x0016;
  r.x.bx = size;
  r.x.dx = near_offset(buffer);
  int86(kMouseInterrupt, &r, &r);
  uint16_t past = 0;
  for (uint16_t i = size; i < kBufferBytes; ++i)
    if (buffer[i] != kUntouched) ++past;
  dos_printf("%s %4x %4x %4x, %u bytes past the size\n", what, r.x.ax, r.x.bx, r.x.cx, past);
}

void dump(const uint8_t* buffer, uint16_t size) {
  for (uint16_t at = 0; at < size; at += 32) {
    dos_printf("16 +%03x ", at);
    for (uint16_t i = at; i < size && i < at + 32; ++i) dos_printf("%02x", buffer[i]);
    dos_printf("\n");
  }
}

void state_round_trip() {
  uint16_t size = call("15 state size", 0x0015).x.bx;
  if (size == 0 || size > kBufferBytes) {
    dos_printf("15 size %u is not 1..%u: no save\n", size, kBufferBytes);
    return;
  }
  call("0F ratio 4,12", 0x000F, 0, 4, 12);
  call("1A sense 70,30,90", 0x001A, 70, 30, 90);
  call("07 x 8..400", 0x0007, 0, 8, 400);
  call("04 set 200,64", 0x0004, 0, 200, 64);
  save_state("16 save", saved, size);
  dump(saved, size);
  // What was saved changed, then put back.
  call("0F ratio 8,16", 0x000F, 0, 8, 16);
  call("1A sense 50,50,50", 0x001A, 50, 50, 50);
  call("07 x 0..639", 0x0007, 0, 0, 639);
  call("04 set 16,16", 0x0004, 0, 16, 16);
  call("17 restore", 0x0017, size, 0, near_offset(saved));
  call("03 position", 0x0003);
  call("31 ranges", 0x0031);
  call("1B sense", 0x001B);
  save_state("16 again", again, size);
  uint16_t differ = 0;
  for (uint16_t i = 0; i < size; ++i)
    if (again[i] != saved[i]) ++differ;
  dos_printf("17 %u bytes not as saved\n", differ);
}

// --- alternate handlers (18h, 19h) ------------------------------------------------------------

void alternate_handler() {}

// Masks of one or more of the shift bits 5-7; the fourth finds the table of three full.
constexpr uint16_t kSetMasks[] = {0x0023, 0x0045, 0x0081, 0x00E0};
// Looked up: two that were set, and one whose shift bits no handler has.
constexpr uint16_t kLookedUp[] = {0x0023, 0x0081, 0x0063};

void alternate_handlers() {
  FarPtr h = far_call_entry(alternate_handler);
  call("18 no shift bit", 0x0018, 0, 0x0003, h.off);  // refused: one of bits 5-7 is needed
  REGS r{};
  SREGS s{};
  for (uint16_t mask : kSetMasks) {
    r = REGS{};
    r.x.ax = 0x0018;
    r.x.cx = mask;
    r.x.dx = h.off;
    s.es = h.seg;
    int86x(kMouseInterrupt, &r, &r, &s);
    dos_printf("18 set %04x %4x\n", mask, r.x.ax);
  }
  for (uint16_t mask : kLookedUp) {  // BX:DX, the handler
    r = REGS{};
    r.x.ax = 0x0019;
    r.x.cx = mask;
    int86(kMouseInterrupt, &r, &r);
    bool as_set = r.x.bx == h.seg && r.x.dx == h.off;
    dos_printf("19 get %04x %4x %4x, %s\n", mask, r.x.ax, r.x.cx, as_set ? "the handler set" : "not the handler set");
  }
  for (int i = 0; i < 3; ++i) {  // removed: the same mask with 0:0
    uint16_t mask = kSetMasks[i];
    r = REGS{};
    r.x.ax = 0x0018;
    r.x.cx = mask;
    s.es = 0;
    int86x(kMouseInterrupt, &r, &r, &s);
    dos_printf("18 remove %04x %4x\n", mask, r.x.ax);
  }
  call("19 get", 0x0019, 0, 0x0023);
}

// --- disable and enable (1Fh, 20h) ------------------------------------------------------------

void disable_enable() {
  REGS r{};
  SREGS s{};
  r.x.ax = 0x001F;
  int86x(kMouseInterrupt, &r, &r, &s);
  FarPtr old{r.x.bx, s.es};
  dos_printf("1F disable %4x", r.x.ax);
  if (old.seg == 0 && old.off == 0) {
    dos_printf(" old vector 0:0\n");
  } else {
    dos_printf(" old vector's first bytes");
    for (uint16_t i = 0; i < 4; ++i) dos_printf(" %02x", far_peek(FarPtr{static_cast<uint16_t>(old.off + i), old.seg}));
    dos_printf("\n");
  }
  call("26 maxima", 0x0026);
  call("1F again", 0x001F);
  call("03 position", 0x0003);
  call("20 enable", 0x0020);
  call("26 maxima", 0x0026);
}

// --- the sequences ----------------------------------------------------------------------------

void motion() {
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
}

void cursor() {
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
}

void settings() {
  call("1B sense", 0x001B);
  call("1A sense 200,0,101", 0x001A, 200, 0, 101);
  call("00 reset", 0x0000);
  call("1B sense", 0x001B);
  call("1A sense 50,50,50", 0x001A, 50, 50, 50);
  call("1D page 1", 0x001D, 1);
  call("1E page", 0x001E);
  call("1D page 9", 0x001D, 9);
  call("1E page", 0x001E);
  call("1D page 0", 0x001D, 0);
  call("01 show", 0x0001);
  disable_enable();
  call("22 language 3", 0x0022, 3);
  call("23 language", 0x0023);
}

void handlers() {
  call("07 x 100..50", 0x0007, 0, 100, 50);
  call("31 ranges", 0x0031);
  call("26 maxima", 0x0026);
  alternate_handlers();
}

struct Sequence {
  const char* word;
  void (*run)();
};

constexpr Sequence kSequences[] = {
    {"motion", motion}, {"cursor", cursor}, {"state", state_round_trip}, {"settings", settings}, {"handlers", handlers},
};

}  // namespace

int dos_main(int argc, char* argv[]) {
  for (const Sequence& s : kSequences) {
    if (argc != 2 || str_icmp(argv[1], s.word) != 0) continue;
    call("00 reset", 0x0000);
    call("01 show", 0x0001);
    s.run();
    return 0;
  }
  dos_puts("INT33: give the sequence to run: motion, cursor, state, settings or handlers.");
  return 2;
}
