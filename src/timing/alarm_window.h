// The one-second window of the report-rate test, made from the AT BIOS's real-time-clock alarm:
// DOS sets the time to midnight (which, from DOS 3.30 on, also sets the real-time clock), the
// alarm is set for 00:00:01 (INT 1Ah AH=06h), and when the clock reaches it the BIOS's IRQ 8
// routine raises INT 4Ah, where alarm_isr clears alarm_flag. The INT 4Ah vector is hooked for the
// duration of the measurement and given back afterwards, through the DOS vector services here.
//
// Not every AT BIOS has the alarm service: some return from INT 1Ah AH=06h with the carry as it
// came in (clear) and never raise INT 4Ah. The wait for the alarm is therefore bounded, on the
// BIOS tick count, which DOS's set time has just set with the clock.
#pragma once

#include <cstdint>

#include <runtime.h>

// 1 while the foreground waits for the alarm; alarm_isr sets it to 0.
extern volatile uint8_t alarm_flag;
// The INT 4Ah handler that was there before the vector was hooked.
extern FarPtr saved_alarm_vector;

// DOS get interrupt vector (INT 21h AH=35h): ES:BX. DOS set interrupt vector (AH=25h) with
// DS:DX = handler. Both through regs_in and regs_out.
FarPtr dos_get_vector(uint8_t vector);
void dos_set_vector(uint8_t vector, FarPtr handler);

void save_alarm_vector();     // INT 21h AX=354Ah into saved_alarm_vector
void hook_alarm_vector();     // INT 21h AX=254Ah with DS:DX = alarm_isr
void restore_alarm_vector();  // INT 21h AX=254Ah with DS:DX = saved_alarm_vector
void cancel_alarm();          // INT 1Ah AH=07h
// INT 1Ah AH=06h for 00:00:01 (BCD). regs_out.x.cflag is set when the clock refused the alarm.
void arm_alarm();
void clear_clock();           // DOS set time 00:00:00.00

// The bound on the wait for the alarm, in BIOS timer ticks (18.2 a second): 55 ticks, about 3 s
// (54 to 55 tick periods, as the first tick may come at any moment after the clock was set),
// three times the window. The clock is cleared just before the wait, so a working clock raises
// the alarm within the first second: the bound never cuts a window short.
constexpr uint8_t kAlarmBoundTicks = 55;
// alarm_flag = 1, then busy-waits until alarm_isr clears it or kAlarmBoundTicks of the BIOS tick
// count have passed since the wait began. 1 when the alarm came, 0 when the bound ended the wait.
uint8_t wait_alarm();
void alarm_isr();             // INT 4Ah: alarm_flag = 0

void alarm_window_load();
