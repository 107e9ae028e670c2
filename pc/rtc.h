// The MC146818-style real-time clock of an AT and the BIOS services built on it.
//
// The chip: 64 bytes reached through port 70h (index; bit 7 masks NMI and is kept) and port 71h
// (data). 00h-09h are the time, alarm and calendar registers, 0Ah-0Dh the status registers A-D,
// 0Eh-3Fh battery-backed RAM (32h holds the century, as the AT's BIOS keeps it). The BIOS runs it
// in BCD, 24-hour mode; binary and 12-hour modes work too. Once a second the update cycle
// advances the time and calendar, then compares the alarm (an alarm field of C0h-FFh matches any
// value), setting AF on a match and UF always; IRQF follows PF/AF/UF and their enables in B, and
// IRQ 8 follows IRQF until register C is read. UIP reads 1 for the 244 us before each update.
// Not modelled: the periodic interrupt (PF never sets), the square wave and daylight saving.
//
// The BIOS: INT 1Ah AH=02h read time, 03h set time, 04h read date, 05h set date, 06h set alarm
// (carry when one is set already or the clock is stopped; unmasks IRQ 8), 07h reset alarm; and
// the INT 70h routine that acknowledges the chip and, on an alarm, issues INT 4Ah (whose default
// vector is a bare IRET) before the EOI. Two faults of the configuration change 06h: RtcAlarm
// refuses every alarm with carry, RtcNoAlarm returns as a BIOS without the service does.
//
// Provides: rtc_boot, rtc_int1a (INT 1Ah from AH=02h on, dispatched by pit.cpp),
// rtc_restart_second for DOS's set-time service, the update timer, the port handlers; the pure BCD, calendar and
// alarm-match functions.
// Needs: IRQ 8 (slave line 0) and the slave mask port A1h; the INT 4Ah vector.
#pragma once

#include <cstdint>
#include <string>

#include "clock.h"

struct Pc;
struct Regs;

constexpr int kCmosSize = 64;

namespace cmos {
constexpr uint8_t kSeconds = 0x00;
constexpr uint8_t kAlarmSeconds = 0x01;
constexpr uint8_t kMinutes = 0x02;
constexpr uint8_t kAlarmMinutes = 0x03;
constexpr uint8_t kHours = 0x04;
constexpr uint8_t kAlarmHours = 0x05;
constexpr uint8_t kDayOfWeek = 0x06;  // 1 = Sunday .. 7 = Saturday
constexpr uint8_t kDate = 0x07;       // day of the month
constexpr uint8_t kMonth = 0x08;
constexpr uint8_t kYear = 0x09;       // two digits; the chip knows no century
constexpr uint8_t kRegA = 0x0A;
constexpr uint8_t kRegB = 0x0B;
constexpr uint8_t kRegC = 0x0C;
constexpr uint8_t kRegD = 0x0D;
constexpr uint8_t kCentury = 0x32;    // RAM: the century in BCD, kept by the BIOS

// Register A.
constexpr uint8_t kAUip = 0x80;           // update in progress: the 244 us before each update
constexpr uint8_t kADividerMask = 0x70;   // DV2-DV0: time base and divider chain control
constexpr uint8_t kADivider32k = 0x20;    // 010: 32.768 kHz time base, chain counting
constexpr uint8_t kARateMask = 0x0F;      // RS3-RS0: periodic interrupt rate
constexpr uint8_t kABiosValue = 0x26;     // 32.768 kHz, 976.6 us periodic rate

// Register B.
constexpr uint8_t kBSet = 0x80;    // halts updates so the time can be written
constexpr uint8_t kBPie = 0x40;    // periodic interrupt enable
constexpr uint8_t kBAie = 0x20;    // alarm interrupt enable
constexpr uint8_t kBUie = 0x10;    // update-ended interrupt enable
constexpr uint8_t kBSqwe = 0x08;   // square-wave output enable
constexpr uint8_t kBDm = 0x04;     // data mode: 1 binary, 0 BCD
constexpr uint8_t kB24h = 0x02;    // 1 24-hour, 0 12-hour (hours bit 7 = PM)
constexpr uint8_t kBDse = 0x01;    // daylight saving enable
constexpr uint8_t kBBiosValue = kB24h;  // BCD, 24-hour, no interrupts

// Register C (read-only; a read clears it).
constexpr uint8_t kCIrqf = 0x80;   // PF&PIE | AF&AIE | UF&UIE: drives IRQ 8
constexpr uint8_t kCPf = 0x40;     // periodic
constexpr uint8_t kCAf = 0x20;     // alarm matched
constexpr uint8_t kCUf = 0x10;     // update ended

// Register D (read-only).
constexpr uint8_t kDVrt = 0x80;    // valid RAM and time: the battery is good
}  // namespace cmos

constexpr Micros kRtcUipMicros = 244;          // UIP leads each update by this much
constexpr Micros kRtcDividerStartMicros = 500000;  // first update after the divider chain is released

struct Rtc {
  uint8_t cmos[kCmosSize] = {};  // register file; A's UIP bit is computed when read
  uint8_t index = cmos::kRegD;   // last write to port 70h, NMI mask (bit 7) included
  Micros next_update_us = 0;     // the next second edge: the update cycle's instant
  uint32_t alarms_fired = 0;     // INT 4Ah issued by the BIOS alarm routine
};

void rtc_boot(Pc& pc);
void rtc_int1a(Pc& pc, Regs& r);  // INT 1Ah, AH = 02h and above
// After DOS's set time (from version 3.30 on) has written the clock through INT 1Ah AH=03h: the
// second restarts at this instant. Nothing on the bus does this; the emulation stands in for a
// chip whose divider chain restarts on a set time.
void rtc_restart_second(Pc& pc);
void rtc_timer(Pc& pc);           // TimerId::Rtc
uint8_t rtc_port_in(Pc& pc, uint16_t port);   // 70h index, 71h data
void rtc_port_out(Pc& pc, uint16_t port, uint8_t value);
void rtc_state(const Pc& pc, std::string& out);

// --- pure functions ------------------------------------------------------------------------------
uint8_t rtc_from_bcd(uint8_t bcd);
uint8_t rtc_to_bcd(uint8_t value);  // value 0-99
bool rtc_is_leap_year(uint8_t year);  // two-digit year, as the chip counts: every fourth year
uint8_t rtc_days_in_month(uint8_t month, uint8_t year);  // binary month 1-12 (28-31; 31 otherwise)
uint8_t rtc_day_of_week(unsigned year, unsigned month, unsigned day);  // 1 = Sunday
// One update cycle's advance of the time and calendar registers, in the data and hour modes of
// register B: seconds into minutes, hours, day of week, date, month and year.
void rtc_advance_second(uint8_t (&cmos)[kCmosSize]);
// The alarm compare at the end of an update: each alarm field equals its time field or is a
// wildcard (both top bits set).
bool rtc_alarm_matches(const uint8_t (&cmos)[kCmosSize]);
