#include "rtc.h"

#include <cstdio>

#include "machine.h"

namespace {

// The calendar at power-on (the battery-backed clock has been running since some earlier day);
// the time of day comes from the configuration.
constexpr uint8_t kBootCentury = 19;
constexpr uint8_t kBootYear = 94;
constexpr uint8_t kBootMonth = 6;
constexpr uint8_t kBootDay = 1;

constexpr uint8_t kIndexNmiMask = 0x80;  // port 70h bit 7: NMI disabled
constexpr uint8_t kIndexAddress = 0x3F;  // the chip decodes six address lines
constexpr uint8_t kWildcard = 0xC0;      // alarm field with both top bits set: any value
constexpr uint8_t kHourPm = 0x80;        // hours register in 12-hour mode: bit 7 = PM

constexpr uint16_t kSlaveMaskPort = 0xA1;
constexpr uint8_t kIrq8MaskBit = 0x01;

// INT 1Ah AH=07h clears SET, AIE and SQWE and keeps the rest of register B.
constexpr uint8_t kResetAlarmKeep = 0x57;
// INT 1Ah AH=03h keeps PIE and AIE, forces 24-hour BCD and takes DSE from DL.
constexpr uint8_t kSetTimeKeep = cmos::kBPie | cmos::kBAie;

uint8_t& reg(Pc& pc, uint8_t r) { return pc.rtc.cmos[r]; }
uint8_t reg(const Pc& pc, uint8_t r) { return pc.rtc.cmos[r]; }

bool binary_mode(const uint8_t (&c)[kCmosSize]) { return (c[cmos::kRegB] & cmos::kBDm) != 0; }
bool hours_24(const uint8_t (&c)[kCmosSize]) { return (c[cmos::kRegB] & cmos::kB24h) != 0; }

uint8_t decode(const uint8_t (&c)[kCmosSize], uint8_t raw) { return binary_mode(c) ? raw : rtc_from_bcd(raw); }
uint8_t encode(const uint8_t (&c)[kCmosSize], uint8_t value) { return binary_mode(c) ? value : rtc_to_bcd(value); }

// Hours as 0-23 whatever the hour mode; in 12-hour mode bit 7 is PM and the hours run 12, 1..11.
uint8_t decode_hour(const uint8_t (&c)[kCmosSize], uint8_t raw) {
  if (hours_24(c)) return decode(c, raw);
  uint8_t h = static_cast<uint8_t>(decode(c, static_cast<uint8_t>(raw & ~kHourPm)) % 12);
  return static_cast<uint8_t>((raw & kHourPm) ? h + 12 : h);
}

uint8_t encode_hour(const uint8_t (&c)[kCmosSize], uint8_t hour) {
  if (hours_24(c)) return encode(c, hour);
  uint8_t h12 = static_cast<uint8_t>(hour % 12 == 0 ? 12 : hour % 12);
  return static_cast<uint8_t>(encode(c, h12) | (hour >= 12 ? kHourPm : 0x00));
}

// Increments a field held in the registers' data mode; true when it passed its limit and wrapped
// to first (the carry into the next field).
bool step(uint8_t (&c)[kCmosSize], uint8_t r, unsigned limit, uint8_t first) {
  unsigned v = decode(c, c[r]) + 1u;
  bool carry = v > limit;
  c[r] = encode(c, carry ? first : static_cast<uint8_t>(v));
  return carry;
}

bool field_matches(uint8_t alarm, uint8_t time) { return (alarm & kWildcard) == kWildcard || alarm == time; }

// --- the chip -------------------------------------------------------------------------------------

bool running(const Pc& pc) { return (reg(pc, cmos::kRegA) & cmos::kADividerMask) == cmos::kADivider32k; }
bool halted(const Pc& pc) { return (reg(pc, cmos::kRegB) & cmos::kBSet) != 0; }

bool update_in_progress(const Pc& pc) {
  if (!running(pc) || halted(pc)) return false;
  Micros now = clock_now(pc);
  return now >= pc.rtc.next_update_us - kRtcUipMicros && now < pc.rtc.next_update_us;
}

void schedule_update(Pc& pc, Micros due) {
  pc.rtc.next_update_us = due;
  timer_arm(pc, TimerId::Rtc, due);
}

// IRQF is the OR of each flag with its enable; the IRQ pin (IRQ 8) is driven while IRQF is set.
void update_irq(Pc& pc) {
  uint8_t b = reg(pc, cmos::kRegB);
  uint8_t flags = reg(pc, cmos::kRegC) & (cmos::kCPf | cmos::kCAf | cmos::kCUf);
  bool irqf = ((flags & cmos::kCPf) && (b & cmos::kBPie)) || ((flags & cmos::kCAf) && (b & cmos::kBAie)) ||
              ((flags & cmos::kCUf) && (b & cmos::kBUie));
  reg(pc, cmos::kRegC) = static_cast<uint8_t>(flags | (irqf ? cmos::kCIrqf : 0));
  if (irqf)
    pic_raise(pc, Irq::Rtc);
  else
    pic_lower(pc, Irq::Rtc);
}

uint8_t read_register(Pc& pc, uint8_t r) {
  switch (r) {
    case cmos::kRegA:  // A: UIP from where the clock stands against the next update
      return static_cast<uint8_t>((reg(pc, r) & ~cmos::kAUip) | (update_in_progress(pc) ? cmos::kAUip : 0));
    case cmos::kRegC: {  // C: reading acknowledges the chip: every flag clears, IRQ 8 is released
      uint8_t value = reg(pc, r);
      reg(pc, r) = 0;
      update_irq(pc);
      return value;
    }
    case cmos::kRegD:  // D: the battery is good
      return cmos::kDVrt;
    default:  // time, alarm, calendar and RAM
      return reg(pc, r);
  }
}

void write_register_a(Pc& pc, uint8_t value) {
  bool was_running = running(pc);
  reg(pc, cmos::kRegA) = static_cast<uint8_t>(value & ~cmos::kAUip);
  if (was_running && !running(pc)) {
    timer_disarm(pc, TimerId::Rtc);  // divider chain held in reset or time base stopped: no updates
  } else if (!was_running && running(pc)) {
    // The chain released: the first update comes half a second later.
    schedule_update(pc, clock_now(pc) + kRtcDividerStartMicros);
  }
}

void write_register(Pc& pc, uint8_t r, uint8_t value) {
  switch (r) {
    case cmos::kRegA:  // A: divider chain and periodic rate
      write_register_a(pc, value);
      break;
    case cmos::kRegB:  // B: SET and the interrupt enables
      // Setting SET also clears UIE, as on the chip. An enable set while its flag is pending
      // asserts IRQ 8 at once.
      if (value & cmos::kBSet) value = static_cast<uint8_t>(value & ~cmos::kBUie);
      reg(pc, r) = value;
      update_irq(pc);
      break;
    case cmos::kRegC:  // C and D are read-only
    case cmos::kRegD:
      break;
    default:  // time, alarm, calendar and RAM
      reg(pc, r) = value;
      break;
  }
}

// --- the BIOS ------------------------------------------------------------------------------------

// The BIOS reaches the chip through its ports, leaving the NMI mask as it found it.
uint8_t cmos_read(Pc& pc, uint8_t r) {
  machine_out(pc, 0x70, static_cast<uint8_t>((pc.rtc.index & kIndexNmiMask) | r));
  return machine_in(pc, 0x71);
}

void cmos_write(Pc& pc, uint8_t r, uint8_t value) {
  machine_out(pc, 0x70, static_cast<uint8_t>((pc.rtc.index & kIndexNmiMask) | r));
  machine_out(pc, 0x71, value);
}

// The BIOS waits for UIP to clear before touching the time: the registers are not valid while
// the chip updates them. The wait runs the machine (the update itself) with interrupts as the
// caller has them, at most 244 us; never from inside a timer, where no other timer can run.
void wait_update_done(Pc& pc) {
  if (pc.in_timers || !(cmos_read(pc, cmos::kRegA) & cmos::kAUip)) return;
  machine_spin(pc, pc.rtc.next_update_us - clock_now(pc));
}

// A clock found stopped is started again the way the BIOS's power-on code starts it.
void initialise_chip(Pc& pc) {
  cmos_write(pc, cmos::kRegA, cmos::kABiosValue);
  cmos_write(pc, cmos::kRegB, static_cast<uint8_t>(cmos::kBSet | cmos::kBBiosValue));
  cmos_read(pc, cmos::kRegC);
  cmos_read(pc, cmos::kRegD);
}

void set_time(Pc& pc, uint8_t hour_bcd, uint8_t minute_bcd, uint8_t second_bcd, uint8_t dse) {
  if (!running(pc)) initialise_chip(pc);
  wait_update_done(pc);
  cmos_write(pc, cmos::kSeconds, second_bcd);
  cmos_write(pc, cmos::kMinutes, minute_bcd);
  cmos_write(pc, cmos::kHours, hour_bcd);
  uint8_t b = cmos_read(pc, cmos::kRegB);
  cmos_write(pc, cmos::kRegB, static_cast<uint8_t>((b & kSetTimeKeep) | cmos::kB24h | (dse & cmos::kBDse)));
}

// AH=02h: read time: CH hours, CL minutes, DH seconds (BCD), DL daylight saving; carry when stopped.
void read_time(Pc& pc, Regs& r) {
  if (!running(pc)) {
    r.set_carry(true);
    return;
  }
  wait_update_done(pc);
  r.set_dh(cmos_read(pc, cmos::kSeconds));
  r.set_cl(cmos_read(pc, cmos::kMinutes));
  r.set_ch(cmos_read(pc, cmos::kHours));
  r.set_dl(static_cast<uint8_t>(cmos_read(pc, cmos::kRegB) & cmos::kBDse));
  r.set_carry(false);
}

// AH=04h: read date: CH century, CL year, DH month, DL day (BCD); carry when stopped.
void read_date(Pc& pc, Regs& r) {
  if (!running(pc)) {
    r.set_carry(true);
    return;
  }
  wait_update_done(pc);
  r.set_dl(cmos_read(pc, cmos::kDate));
  r.set_dh(cmos_read(pc, cmos::kMonth));
  r.set_cl(cmos_read(pc, cmos::kYear));
  r.set_ch(cmos_read(pc, cmos::kCentury));
  r.set_carry(false);
}

// AH=05h: set date from CH century, CL year, DH month, DL day (BCD); updates resume.
void set_date(Pc& pc, Regs& r) {
  if (!running(pc)) initialise_chip(pc);
  wait_update_done(pc);
  cmos_write(pc, cmos::kYear, r.cl());
  cmos_write(pc, cmos::kMonth, r.dh());
  cmos_write(pc, cmos::kDate, r.dl());
  cmos_write(pc, cmos::kCentury, r.ch());
  cmos_write(pc, cmos::kRegB, static_cast<uint8_t>(cmos_read(pc, cmos::kRegB) & ~cmos::kBSet));
  r.set_carry(false);
}

// AH=06h: set alarm to CH hours, CL minutes, DH seconds (BCD, C0h-FFh any value). Refused with
// carry while an alarm is set (AIE) or the clock is stopped; the registers are written unchecked,
// IRQ 8 is unmasked and AIE set.
void set_alarm(Pc& pc, Regs& r) {
  if (pc.config.fault == Fault::RtcAlarm || (cmos_read(pc, cmos::kRegB) & cmos::kBAie) || !running(pc)) {
    r.set_carry(true);
    return;
  }
  wait_update_done(pc);
  cmos_write(pc, cmos::kAlarmSeconds, r.dh());
  cmos_write(pc, cmos::kAlarmMinutes, r.cl());
  cmos_write(pc, cmos::kAlarmHours, r.ch());
  machine_out(pc, kSlaveMaskPort, static_cast<uint8_t>(machine_in(pc, kSlaveMaskPort) & ~kIrq8MaskBit));
  uint8_t b = cmos_read(pc, cmos::kRegB);
  cmos_write(pc, cmos::kRegB, static_cast<uint8_t>((b & ~cmos::kBSet) | cmos::kBAie));
  r.set_carry(false);
}

// AH=07h: reset alarm: AIE (with SET and SQWE) cleared, AL = register B as it was. IRQ 8 stays
// unmasked.
void reset_alarm(Pc& pc, Regs& r) {
  uint8_t b = cmos_read(pc, cmos::kRegB);
  cmos_write(pc, cmos::kRegB, static_cast<uint8_t>(b & kResetAlarmKeep));
  r.set_al(b);
  r.set_carry(false);
}

// INT 70h, the BIOS's IRQ 8 routine: acknowledge the chip (reading C releases IRQ 8); on an
// enabled alarm call the user's INT 4Ah with interrupts on, so the timer and keyboard can come
// in meanwhile; then EOI to the slave and the master.
void int70(Pc& pc, Regs&) {
  uint8_t b = cmos_read(pc, cmos::kRegB);
  uint8_t c = cmos_read(pc, cmos::kRegC);
  if ((c & cmos::kCAf) && (b & cmos::kBAie)) {
    ++pc.rtc.alarms_fired;
    InterruptFlagScope enabled(pc, true);
    Regs user;
    machine_int(pc, 0x4A, user);
  }
  machine_bios_eoi(pc, Irq::Rtc);
}

void append_field(std::string& out, const char* sep, unsigned value) {
  char text[16];
  std::snprintf(text, sizeof text, "%s%02u", sep, value);
  out += text;
}

void append_alarm_field(const uint8_t (&c)[kCmosSize], std::string& out, const char* sep, uint8_t r) {
  uint8_t raw = c[r];
  if ((raw & kWildcard) == kWildcard) {
    char text[16];
    std::snprintf(text, sizeof text, "%s%02X", sep, raw);
    out += text;
    return;
  }
  append_field(out, sep, r == cmos::kAlarmHours ? decode_hour(c, raw) : decode(c, raw));
}

}  // namespace

// --- pure functions ------------------------------------------------------------------------------

uint8_t rtc_from_bcd(uint8_t bcd) { return static_cast<uint8_t>((bcd >> 4) * 10 + (bcd & 0x0F)); }
uint8_t rtc_to_bcd(uint8_t value) { return static_cast<uint8_t>((((value / 10) % 10) << 4) | (value % 10)); }

bool rtc_is_leap_year(uint8_t year) { return year % 4 == 0; }

uint8_t rtc_days_in_month(uint8_t month, uint8_t year) {
  static constexpr uint8_t kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 31;
  if (month == 2 && rtc_is_leap_year(year)) return 29;
  return kDays[month - 1];
}

uint8_t rtc_day_of_week(unsigned year, unsigned month, unsigned day) {
  // Sakamoto's method over the Gregorian calendar; 0 = Sunday.
  static constexpr unsigned kOffsets[12] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
  if (month < 3) year -= 1;
  unsigned dow = (year + year / 4 - year / 100 + year / 400 + kOffsets[(month - 1) % 12] + day) % 7;
  return static_cast<uint8_t>(dow + 1);
}

void rtc_advance_second(uint8_t (&c)[kCmosSize]) {
  if (!step(c, cmos::kSeconds, 59, 0)) return;
  if (!step(c, cmos::kMinutes, 59, 0)) return;
  uint8_t hour = static_cast<uint8_t>(decode_hour(c, c[cmos::kHours]) + 1);
  bool next_day = hour > 23;
  c[cmos::kHours] = encode_hour(c, next_day ? 0 : hour);
  if (!next_day) return;
  step(c, cmos::kDayOfWeek, 7, 1);
  uint8_t month = decode(c, c[cmos::kMonth]);
  uint8_t year = decode(c, c[cmos::kYear]);
  if (!step(c, cmos::kDate, rtc_days_in_month(month, year), 1)) return;
  if (!step(c, cmos::kMonth, 12, 1)) return;
  step(c, cmos::kYear, 99, 0);
}

bool rtc_alarm_matches(const uint8_t (&c)[kCmosSize]) {
  return field_matches(c[cmos::kAlarmSeconds], c[cmos::kSeconds]) &&
         field_matches(c[cmos::kAlarmMinutes], c[cmos::kMinutes]) &&
         field_matches(c[cmos::kAlarmHours], c[cmos::kHours]);
}

// --- the board's side ----------------------------------------------------------------------------

void rtc_boot(Pc& pc) {
  pc.rtc = {};
  uint8_t(&c)[kCmosSize] = pc.rtc.cmos;
  c[cmos::kRegA] = cmos::kABiosValue;
  c[cmos::kRegB] = cmos::kBBiosValue;
  c[cmos::kRegD] = cmos::kDVrt;

  uint32_t hundredths = pc.config.start_time_hundredths % (24u * 3600u * 100u);
  uint32_t seconds = hundredths / 100;
  c[cmos::kSeconds] = rtc_to_bcd(static_cast<uint8_t>(seconds % 60));
  c[cmos::kMinutes] = rtc_to_bcd(static_cast<uint8_t>(seconds / 60 % 60));
  c[cmos::kHours] = rtc_to_bcd(static_cast<uint8_t>(seconds / 3600));
  c[cmos::kDayOfWeek] = rtc_day_of_week(kBootCentury * 100u + kBootYear, kBootMonth, kBootDay);
  c[cmos::kDate] = rtc_to_bcd(kBootDay);
  c[cmos::kMonth] = rtc_to_bcd(kBootMonth);
  c[cmos::kYear] = rtc_to_bcd(kBootYear);
  c[cmos::kCentury] = rtc_to_bcd(kBootCentury);

  // The next second edge falls where the configured time of day completes its second, so the
  // clock and the DOS time read from the same start turn over together.
  Micros into_second_us = static_cast<Micros>(hundredths % 100) * 10 * kMicrosPerMs;
  schedule_update(pc, clock_now(pc) + kMicrosPerSecond - into_second_us);

  machine_set_vector(pc, 0x70, machine_add_routine(pc, kBiosSegment, int70, "INT 70h real-time clock"));
}

void rtc_int1a(Pc& pc, Regs& r) {
  switch (r.ah()) {
    case 0x02:  // read time
      read_time(pc, r);
      break;
    case 0x03:  // set time from CH, CL, DH (BCD), DL daylight saving
      set_time(pc, r.ch(), r.cl(), r.dh(), r.dl());
      r.set_carry(false);
      break;
    case 0x04:  // read date
      read_date(pc, r);
      break;
    case 0x05:  // set date
      set_date(pc, r);
      break;
    case 0x06:  // set alarm
      // A BIOS without the service (some AT BIOSes have none) returns at once: every register
      // and the carry as they came in, nothing armed. A caller that goes by the carry sees an
      // alarm set that never comes.
      if (pc.config.fault == Fault::RtcNoAlarm) break;
      set_alarm(pc, r);
      break;
    case 0x07:  // reset alarm
      reset_alarm(pc, r);
      break;
    default:  // not a function of this BIOS: carry set, registers unchanged
      r.set_carry(true);
      break;
  }
}

void rtc_restart_second(Pc& pc) {
  // The BIOS's write leaves the divider chain alone, so on its own the next update would keep the
  // old phase. The program's alarm window measures one second from its clearing of the clock
  // (set 00:00:00, alarm at 00:00:01): with the second restarted here the window is exactly one
  // second, as on machines whose set time resets the chain, instead of anything from 0 to 1 s.
  if (running(pc)) schedule_update(pc, clock_now(pc) + kMicrosPerSecond);
}

void rtc_timer(Pc& pc) {
  if (!running(pc)) return;
  schedule_update(pc, pc.rtc.next_update_us + kMicrosPerSecond);
  if (halted(pc)) return;  // SET: the chain counts on, the registers stay as written
  uint8_t(&c)[kCmosSize] = pc.rtc.cmos;
  rtc_advance_second(c);
  // The chip sets AF on a match whatever AIE says; AIE decides only whether it interrupts.
  uint8_t flags = cmos::kCUf;
  if (rtc_alarm_matches(c)) flags |= cmos::kCAf;
  c[cmos::kRegC] |= flags;
  update_irq(pc);
}

uint8_t rtc_port_in(Pc& pc, uint16_t port) {
  if (port == 0x70) return 0xFF;  // the index register is write-only on the AT
  return read_register(pc, pc.rtc.index & kIndexAddress);
}

void rtc_port_out(Pc& pc, uint16_t port, uint8_t value) {
  if (port == 0x70) {
    pc.rtc.index = value;  // no NMI source is modelled; the mask bit is kept as written
    return;
  }
  write_register(pc, pc.rtc.index & kIndexAddress, value);
}

void rtc_state(const Pc& pc, std::string& out) {
  const uint8_t(&c)[kCmosSize] = pc.rtc.cmos;
  out += "rtc.time=";
  append_field(out, "", decode_hour(c, c[cmos::kHours]));
  append_field(out, ":", decode(c, c[cmos::kMinutes]));
  append_field(out, ":", decode(c, c[cmos::kSeconds]));
  out += "\nrtc.date=";
  append_field(out, "", rtc_from_bcd(c[cmos::kCentury]));
  append_field(out, "", decode(c, c[cmos::kYear]));
  append_field(out, "-", decode(c, c[cmos::kMonth]));
  append_field(out, "-", decode(c, c[cmos::kDate]));
  out += "\nrtc.alarm=";
  append_alarm_field(c, out, "", cmos::kAlarmHours);
  append_alarm_field(c, out, ":", cmos::kAlarmMinutes);
  append_alarm_field(c, out, ":", cmos::kAlarmSeconds);
  char line[96];
  std::snprintf(line, sizeof line, "\nrtc.aie=%d\nrtc.irq8_masked=%d\nrtc.alarms_fired=%u\n",
                (c[cmos::kRegB] & cmos::kBAie) ? 1 : 0, pic_masked(pc, Irq::Rtc) ? 1 : 0, pc.rtc.alarms_fired);
  out += line;
}
