// The one time base of the board: integer microseconds of virtual time and the timers of every
// device. A timer fires once and must be re-armed by its device. Timers due at the same instant
// fire in the order they were armed, so every run is deterministic.
//
// Provides: clock_now, timer_arm, timer_arm_in, timer_disarm, timer_armed, clock_next_due.
// Needs: machine.cpp to wire each TimerId to the device function that handles it.
#pragma once

#include <cstdint>

struct Pc;

using Micros = int64_t;

constexpr Micros kMicrosPerMs = 1000;
constexpr Micros kMicrosPerSecond = 1000000;
constexpr Micros kNever = INT64_MAX;

// One slot per timer on the board. The order here is also the order of the wiring table in
// machine.cpp.
enum class TimerId : uint8_t {
  Retrace,      // video: start of the vertical sync pulse
  PitTick,      // system timer channel 0, IRQ 0 at 18.2 Hz
  Keyboard,     // keyboard: next scan-code byte on the wire
  SerialMouse,  // serial mouse: next byte on the 1200 baud line
  Ps2Mouse,     // PS/2 mouse: next sample period or reply byte
  Rtc,          // real-time clock: the once-a-second update cycle
  Host,         // a deadline the host asked for (player script steps)
  Count
};

struct TimerSlot {
  Micros due = 0;
  uint64_t seq = 0;
  bool armed = false;
};

struct Clock {
  Micros now = 0;
  uint64_t next_seq = 1;
  TimerSlot slots[static_cast<int>(TimerId::Count)] = {};
  // The earliest armed slot by (due, arming order), kept by timer_arm and timer_disarm: every
  // instruction boundary asks for it.
  TimerId next = TimerId::Count;
  Micros next_due = kNever;
};

Micros clock_now(const Pc& pc);
void timer_arm(Pc& pc, TimerId id, Micros due);  // absolute time; a due time in the past fires at the next boundary
void timer_arm_in(Pc& pc, TimerId id, Micros delay);
void timer_disarm(Pc& pc, TimerId id);
bool timer_armed(const Pc& pc, TimerId id);
Micros timer_due(const Pc& pc, TimerId id);  // kNever when disarmed

// The earliest armed timer by (due, arming order), or TimerId::Count when none is armed.
TimerId clock_next(const Pc& pc);
Micros clock_next_due(const Pc& pc);
