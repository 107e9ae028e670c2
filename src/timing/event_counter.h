// The driver event counter and the time-of-day records of the timing tests. The resident mouse
// driver advances event_count from its own interrupt context through a user event handler
// (INT 33h function 0Ch) for three events: the cursor moved, the left button released, the right
// button released. The time of day is read and set through DOS (INT 21h AH=2Ch / 2Dh), whose clock
// ticks at 18.2 Hz: its hundredths move in steps of 5 or 6. From DOS 3.30 on the set-time service
// also sets the real-time clock, on which the alarm window (alarm_window.h) relies.
#pragma once

#include <cstdint>

// Driver events since the last reset; wraps from 65535 to 0. Changed at interrupt time.
extern volatile uint16_t event_count;
// The count that count_until_limit must exceed: 40 in Microsoft mode, 24 in the other modes.
extern uint8_t event_limit;

// The time of day as the DOS time services hold it (CH hour, CL minute, DH second, DL hundredths).
struct TimeOfDay {
  uint8_t hour;
  uint8_t minute;
  uint8_t second;
  uint8_t hundredths;
};

// The start reading of a measurement; in the alarm method the real time of day, kept while the
// clock itself runs from midnight.
extern TimeOfDay time_mark;
// The latest reading.
extern TimeOfDay time_now;

// The driver's call mask of count_handler (function 0Ch, CX): bit 0 cursor position changed,
// bit 2 left button released, bit 4 right button released.
constexpr uint16_t kCountEventMask = 0x0015;

void install_count_handler();  // function 0Ch, CX = 0015h, ES:DX = count_handler
void remove_count_handler();   // function 0Ch, CX = 0: the driver calls it no more
void count_handler();          // far routine the driver calls: one more event
uint16_t reset_event_count();  // event_count = 0; returns it
uint16_t read_event_count();
// count_handler installed, then busy-waits until event_count exceeds event_limit. No time-out.
void count_until_limit();

// 1 from DOS 3.30 on (INT 21h AH=30h), else 0.
uint8_t dos_at_least_330();

// DOS get time (INT 21h AH=2Ch) into time; DOS set time (AH=2Dh) from it, the result unexamined.
void dos_get_time(TimeOfDay* time);
void dos_set_time(const TimeOfDay* time);

// time_now read from DOS and added to time_mark field by field, each field carried once; the
// hour is not reduced modulo 24.
void advance_saved_time();
// The same carrying on its own: base plus elapsed.
void add_time_of_day(TimeOfDay* base, const TimeOfDay* elapsed);

void event_counter_load();
