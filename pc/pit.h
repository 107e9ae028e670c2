// The system timer, channel 0 of the 8253/8254 at 1193180/65536 Hz (about 18.2 Hz, 54.9 ms),
// on IRQ 0, and the BIOS time-of-day services built on it: the INT 08h routine that counts ticks
// at 0040:006Ch (wrapping at 1800B0h and setting the midnight flag at 0040:0070h) and calls
// INT 1Ch; INT 1Ah AH=00h (read tick count, AL = midnight flag, cleared) and AH=01h (set tick
// count). INT 1Ah functions from AH=02h on belong to the real-time clock (rtc.h).
//
// Provides: pit_boot, the tick timer, pit_tick_time, bios_tick_count, pit_state.
// Needs: IRQ 0 into the PIC; rtc_int1a for the clock functions.
#pragma once

#include <cstdint>
#include <string>

#include "clock.h"

struct Pc;

struct Pit {
  uint64_t ticks = 0;  // IRQ 0 edges since power-on
  Micros origin = 0;   // the time of tick 0
};

// Time of the n-th tick after origin, exact in integer arithmetic: n x 65536 / 1193180 s.
Micros pit_tick_time(uint64_t n);

// The tick count at 0040:006Ch as it stands, read without INT 1Ah's side effect on the midnight
// flag (for state reports).
uint32_t bios_tick_count(const Pc& pc);

void pit_boot(Pc& pc);  // sets the tick count from the configured time of day, INT 08h/1Ch/1Ah
void pit_tick(Pc& pc);  // TimerId::PitTick
void pit_state(const Pc& pc, std::string& out);
