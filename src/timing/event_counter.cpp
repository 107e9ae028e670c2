#include "timing/event_counter.h"

#include <runtime.h>

#include "ps2/pointing_service.h"

namespace {

constexpr int kDosInterrupt = 0x21;
constexpr int kMouseInterrupt = 0x33;

constexpr uint16_t kFunctionSetHandler = 0x000C;  // INT 33h: user event handler, CX mask, ES:DX
constexpr uint8_t kDosGetTime = 0x2C;
constexpr uint8_t kDosSetTime = 0x2D;
constexpr uint8_t kDosVersion = 0x30;

// DOS 3.30: the first version whose set-time service also writes the real-time clock.
constexpr uint8_t kClockMajor = 3;
constexpr uint8_t kClockMinor = 30;

constexpr uint8_t kHundredthsPerSecond = 100;
constexpr uint8_t kSecondsPerMinute = 60;
constexpr uint8_t kMinutesPerHour = 60;

// The driver's call for function 0Ch, interrupts off around it so that no event reaches a
// half-installed handler.
void set_event_handler(uint16_t call_mask) {
  REGS regs{};
  SREGS segs{};
  FarPtr handler = far_call_entry(count_handler);
  regs.x.ax = kFunctionSetHandler;
  regs.x.cx = call_mask;
  regs.x.dx = handler.off;
  segs.es = handler.seg;
  disable();
  int86x(kMouseInterrupt, &regs, &regs, &segs);
  enable();
}

}  // namespace

volatile uint16_t event_count = 0;
uint8_t event_limit = 0;
TimeOfDay time_mark = {0, 0, 0, 0};
TimeOfDay time_now = {0, 0, 0, 0};

void install_count_handler() { set_event_handler(kCountEventMask); }

// With an empty mask the address is of no consequence; the handler's own is passed.
void remove_count_handler() { set_event_handler(0); }

// At interrupt time, from the driver's far call. On the machine it loads the program's data
// segment around the increment and ignores the event registers; a single 16-bit add, which the
// foreground cannot interrupt.
void count_handler() { event_count = static_cast<uint16_t>(event_count + 1); }

uint16_t reset_event_count() {
  event_count = 0;
  return event_count;
}

uint16_t read_event_count() { return event_count; }

void count_until_limit() {
  install_count_handler();
  while (event_count <= static_cast<uint16_t>(event_limit)) cpu_relax();
}

uint8_t dos_at_least_330() {
  regs_in.h.ah = kDosVersion;
  int86(kDosInterrupt, &regs_in, &regs_out);
  uint8_t major = regs_out.h.al;
  uint8_t minor = regs_out.h.ah;
  if (major > kClockMajor) return 1;
  return major == kClockMajor && minor >= kClockMinor ? 1 : 0;
}

void dos_get_time(TimeOfDay* time) {
  regs_in.h.ah = kDosGetTime;
  int86(kDosInterrupt, &regs_in, &regs_out);
  time->hour = regs_out.h.ch;
  time->minute = regs_out.h.cl;
  time->second = regs_out.h.dh;
  time->hundredths = regs_out.h.dl;
}

void dos_set_time(const TimeOfDay* time) {
  regs_in.h.ah = kDosSetTime;
  regs_in.h.ch = time->hour;
  regs_in.h.cl = time->minute;
  regs_in.h.dh = time->second;
  regs_in.h.dl = time->hundredths;
  int86(kDosInterrupt, &regs_in, &regs_out);
}

// Byte arithmetic: each field is added, then carried once. Both addends are valid times of day
// and the clock was cleared at most a few seconds before, so one subtraction is always enough.
void add_time_of_day(TimeOfDay* base, const TimeOfDay* elapsed) {
  base->second = static_cast<uint8_t>(base->second + elapsed->second);
  base->minute = static_cast<uint8_t>(base->minute + elapsed->minute);
  base->hour = static_cast<uint8_t>(base->hour + elapsed->hour);
  base->hundredths = static_cast<uint8_t>(base->hundredths + elapsed->hundredths);
  if (base->hundredths >= kHundredthsPerSecond) {
    base->second = static_cast<uint8_t>(base->second + 1);
    base->hundredths = static_cast<uint8_t>(base->hundredths - kHundredthsPerSecond);
  }
  if (base->second >= kSecondsPerMinute) {
    base->minute = static_cast<uint8_t>(base->minute + 1);
    base->second = static_cast<uint8_t>(base->second - kSecondsPerMinute);
  }
  if (base->minute >= kMinutesPerHour) {
    base->hour = static_cast<uint8_t>(base->hour + 1);
    base->minute = static_cast<uint8_t>(base->minute - kMinutesPerHour);
  }
}

void advance_saved_time() {
  dos_get_time(&time_now);
  add_time_of_day(&time_mark, &time_now);
}

void event_counter_load() {
  event_count = 0;
  event_limit = 0;
  time_mark = TimeOfDay{0, 0, 0, 0};
  time_now = TimeOfDay{0, 0, 0, 0};
}
