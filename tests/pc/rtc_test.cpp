/*
 * Runs a simulated PC in microseconds of its own time and checks its real-time clock at three
 * depths: the calendar and alarm compare on a bare register array, the chip through ports 70h and
 * 71h, and the BIOS and DOS calls that set the clock and alarm. An alarm travels from a matching
 * second through IRQ 8 to INT 4Ah, where a hooked routine logs the time and registers into globals
 * for the test to read. Tests that read the log call hook_alarm first, because it clears the log
 * and names the machine. Port accesses take simulated time too, so timing tests wait for absolute
 * times.
 */
#include <gtest/gtest.h>

#include "pc_fixture.h"

namespace {

// --- helpers ---------------------------------------------------------------------------------------

uint8_t cmos_in(TestPc& t, uint8_t r) {
  // The index written to 70h decides which register the next access to 71h reaches, so the order
  // of the two is fixed. The index goes out unmasked, which lets a test pass aliases such as 7Fh.
  t.out(0x70, r);
  return t.in(0x71);
}

void cmos_out(TestPc& t, uint8_t r, uint8_t value) {
  t.out(0x70, r);
  t.out(0x71, value);
}

// AH carries the function number, while AL and BX go in as zero. Results and the carry flag come
// back in the returned registers.
Regs int1a(TestPc& t, uint8_t ah, uint16_t cx = 0, uint16_t dx = 0) {
  return t.interrupt(0x1A, regs_ax(static_cast<uint16_t>(ah << 8), 0, cx, dx));
}

// Arms the alarm through INT 1Ah AH=06h: hh, mm, ss in BCD.
Regs set_alarm(TestPc& t, uint8_t hh, uint8_t mm, uint8_t ss) {
  // 10:00:05 becomes CX=1000h and DX=0500h. A field of FFh is a wildcard, so FFh three times asks
  // for an alarm each second.
  return int1a(t, 0x06, static_cast<uint16_t>(hh << 8 | mm), static_cast<uint16_t>(ss << 8));
}

// DOS set time (INT 21h AH=2Dh), which from version 3.30 on also sets the clock.
void dos_set_time(TestPc& t, uint8_t hour, uint8_t minute, uint8_t second) {
  // Hour, minute and second are plain binary here, unlike the BCD that set_alarm takes: hour 23 is
  // passed as 23, not 0x23. Hundredths are zero.
  Regs r = t.interrupt(
      0x21, regs_ax(0x2D00, 0, static_cast<uint16_t>(hour << 8 | minute), static_cast<uint16_t>(second << 8)));
  // A failed ASSERT leaves only this helper, not the calling test, and it compiles only in a
  // function returning void.
  ASSERT_EQ(r.al(), 0x00);
}

// Bit 0 of the slave controller's request register is IRQ 8. It shows a latched request even while
// the mask keeps it from being delivered.
bool irq8_requested(TestPc& t) { return (t.pc().pic.slave.irr & 0x01) != 0; }

// A program routine hooked on INT 4Ah that records each call.
struct AlarmLog {
  static constexpr int kMax = 8;
  // Goes on counting past kMax, so a test can compare the true total although only the first eight
  // calls have their details stored.
  int calls = 0;
  Micros at_us[kMax] = {};
  uint8_t seconds[kMax] = {};
  uint8_t minutes[kMax] = {};
  bool irq8_in_service[kMax] = {};
};
// Global because the hooked routine takes no arguments and has no other way to reach the test's
// data.
AlarmLog g_log;
// Points into the TestPc last given to hook_alarm and is valid only while that object lives.
Pc* g_pc = nullptr;

// Reads the clock registers straight from the array instead of through the ports, so logging does
// not change the index that the interrupted program may have selected.
void alarm_routine() {
  int i = g_log.calls++;
  if (i >= AlarmLog::kMax) return;
  g_log.at_us[i] = g_pc->clock.now;
  g_log.seconds[i] = g_pc->rtc.cmos[cmos::kSeconds];
  g_log.minutes[i] = g_pc->rtc.cmos[cmos::kMinutes];
  g_log.irq8_in_service[i] = pic_in_service(*g_pc, Irq::Rtc);
}

// Clears what an earlier test logged and sets g_pc before the vector is installed, since
// alarm_routine dereferences g_pc as soon as an alarm arrives.
void hook_alarm(TestPc& t) {
  g_log = {};
  g_pc = &t.pc();
  machine_set_vector(t.pc(), 0x4A, machine_program_entry(t.pc(), alarm_routine, EntryKind::Interrupt));
}

// Takes an absolute time, so the microseconds spent on port accesses before the call do not add
// up. A time already reached is a no-op, so targets have to be given in ascending order.
void run_until(TestPc& t, Micros when_us) {
  if (when_us > t.now()) t.run_us(when_us - t.now());
}

// --- the calendar and the alarm compare -----------------------------------------------------------

struct Fields {
  // Raw register contents in the order used by the table rows. Whether 0x10 means ten or sixteen
  // depends on the reg_b of the row.
  uint8_t sec, min, hour, dow, date, month, year;
};

struct AdvanceCase {
  const char* what;
  // Selects 12-hour or 24-hour and BCD or binary counting for the row. It is loaded into both
  // arrays.
  uint8_t reg_b;
  Fields before, after;
};

void load(uint8_t (&c)[kCmosSize], uint8_t reg_b, const Fields& f) {
  c[cmos::kRegB] = reg_b;
  c[cmos::kSeconds] = f.sec;
  c[cmos::kMinutes] = f.min;
  c[cmos::kHours] = f.hour;
  c[cmos::kDayOfWeek] = f.dow;
  c[cmos::kDate] = f.date;
  c[cmos::kMonth] = f.month;
  c[cmos::kYear] = f.year;
}

TEST(RtcCalendar, EveryRolloverAdvancesTheNextField) {
  constexpr uint8_t kBcd24 = cmos::kB24h;
  // With both mode bits clear the hours are 12-hour BCD with bit 7 marking PM: 0x92 is 12 PM, 0x81
  // is 1 PM and 0x12 is midnight.
  constexpr uint8_t kBcd12 = 0x00;
  constexpr uint8_t kBin24 = cmos::kB24h | cmos::kBDm;
  // The weekday runs from 1 to 7 and wraps on its own, independent of the date. Year 00 counts as
  // a leap year, so 28 February 00 is followed by the 29th. In the 12-hour rows the date moves
  // from 11 PM to 12 AM, not from 12 to 1.
  const AdvanceCase cases[] = {
      {"BCD digit carry", kBcd24, {0x09, 0x00, 0x10, 4, 0x01, 0x06, 0x94}, {0x10, 0x00, 0x10, 4, 0x01, 0x06, 0x94}},
      {"59 s", kBcd24, {0x59, 0x09, 0x10, 4, 0x01, 0x06, 0x94}, {0x00, 0x10, 0x10, 4, 0x01, 0x06, 0x94}},
      {"59 min", kBcd24, {0x59, 0x59, 0x09, 4, 0x01, 0x06, 0x94}, {0x00, 0x00, 0x10, 4, 0x01, 0x06, 0x94}},
      {"23 h", kBcd24, {0x59, 0x59, 0x23, 4, 0x01, 0x06, 0x94}, {0x00, 0x00, 0x00, 5, 0x02, 0x06, 0x94}},
      {"Saturday", kBcd24, {0x59, 0x59, 0x23, 7, 0x04, 0x06, 0x94}, {0x00, 0x00, 0x00, 1, 0x05, 0x06, 0x94}},
      {"not a month end", kBcd24, {0x59, 0x59, 0x23, 1, 0x30, 0x01, 0x94}, {0x00, 0x00, 0x00, 2, 0x31, 0x01, 0x94}},
      {"31 Jan", kBcd24, {0x59, 0x59, 0x23, 1, 0x31, 0x01, 0x94}, {0x00, 0x00, 0x00, 2, 0x01, 0x02, 0x94}},
      {"28 Feb", kBcd24, {0x59, 0x59, 0x23, 1, 0x28, 0x02, 0x93}, {0x00, 0x00, 0x00, 2, 0x01, 0x03, 0x93}},
      {"28 Feb leap", kBcd24, {0x59, 0x59, 0x23, 1, 0x28, 0x02, 0x96}, {0x00, 0x00, 0x00, 2, 0x29, 0x02, 0x96}},
      {"29 Feb leap", kBcd24, {0x59, 0x59, 0x23, 1, 0x29, 0x02, 0x96}, {0x00, 0x00, 0x00, 2, 0x01, 0x03, 0x96}},
      {"28 Feb 00", kBcd24, {0x59, 0x59, 0x23, 1, 0x28, 0x02, 0x00}, {0x00, 0x00, 0x00, 2, 0x29, 0x02, 0x00}},
      {"31 Mar", kBcd24, {0x59, 0x59, 0x23, 1, 0x31, 0x03, 0x94}, {0x00, 0x00, 0x00, 2, 0x01, 0x04, 0x94}},
      {"30 Apr", kBcd24, {0x59, 0x59, 0x23, 1, 0x30, 0x04, 0x94}, {0x00, 0x00, 0x00, 2, 0x01, 0x05, 0x94}},
      {"31 May", kBcd24, {0x59, 0x59, 0x23, 1, 0x31, 0x05, 0x94}, {0x00, 0x00, 0x00, 2, 0x01, 0x06, 0x94}},
      {"30 Jun", kBcd24, {0x59, 0x59, 0x23, 1, 0x30, 0x06, 0x94}, {0x00, 0x00, 0x00, 2, 0x01, 0x07, 0x94}},
      {"31 Jul", kBcd24, {0x59, 0x59, 0x23, 1, 0x31, 0x07, 0x94}, {0x00, 0x00, 0x00, 2, 0x01, 0x08, 0x94}},
      {"31 Aug", kBcd24, {0x59, 0x59, 0x23, 1, 0x31, 0x08, 0x94}, {0x00, 0x00, 0x00, 2, 0x01, 0x09, 0x94}},
      {"30 Sep", kBcd24, {0x59, 0x59, 0x23, 1, 0x30, 0x09, 0x94}, {0x00, 0x00, 0x00, 2, 0x01, 0x10, 0x94}},
      {"31 Oct", kBcd24, {0x59, 0x59, 0x23, 1, 0x31, 0x10, 0x94}, {0x00, 0x00, 0x00, 2, 0x01, 0x11, 0x94}},
      {"30 Nov", kBcd24, {0x59, 0x59, 0x23, 1, 0x30, 0x11, 0x94}, {0x00, 0x00, 0x00, 2, 0x01, 0x12, 0x94}},
      {"31 Dec", kBcd24, {0x59, 0x59, 0x23, 1, 0x31, 0x12, 0x94}, {0x00, 0x00, 0x00, 2, 0x01, 0x01, 0x95}},
      {"31 Dec 99", kBcd24, {0x59, 0x59, 0x23, 1, 0x31, 0x12, 0x99}, {0x00, 0x00, 0x00, 2, 0x01, 0x01, 0x00}},
      {"12-hour 11 AM", kBcd12, {0x59, 0x59, 0x11, 1, 0x01, 0x06, 0x94}, {0x00, 0x00, 0x92, 1, 0x01, 0x06, 0x94}},
      {"12-hour 12 PM", kBcd12, {0x59, 0x59, 0x92, 1, 0x01, 0x06, 0x94}, {0x00, 0x00, 0x81, 1, 0x01, 0x06, 0x94}},
      {"12-hour 11 PM", kBcd12, {0x59, 0x59, 0x91, 1, 0x01, 0x06, 0x94}, {0x00, 0x00, 0x12, 2, 0x02, 0x06, 0x94}},
      {"12-hour 12 AM", kBcd12, {0x59, 0x59, 0x12, 1, 0x01, 0x06, 0x94}, {0x00, 0x00, 0x01, 1, 0x01, 0x06, 0x94}},
      {"binary 9 s", kBin24, {9, 0, 10, 4, 1, 6, 94}, {10, 0, 10, 4, 1, 6, 94}},
      {"binary 31 Dec 99", kBin24, {59, 59, 23, 1, 31, 12, 99}, {0, 0, 0, 2, 1, 1, 0}},
  };
  for (const AdvanceCase& k : cases) {
    SCOPED_TRACE(k.what);
    uint8_t c[kCmosSize] = {};
    uint8_t want[kCmosSize] = {};
    load(c, k.reg_b, k.before);
    load(want, k.reg_b, k.after);
    rtc_advance_second(c);
    // The range from 0 to the year also takes in the alarm registers that lie between the time
    // registers. They are zero in both arrays, so an advance that touched them would fail here.
    for (int r = 0; r <= cmos::kYear; ++r) EXPECT_EQ(c[r], want[r]) << "register " << r;
  }
}

TEST(RtcCalendar, AlarmFieldsOfC0hToFFhMatchAnything) {
  struct Case {
    uint8_t ah, am, as, h, m, s;
    bool match;
  };
  // A field is a wildcard when its top two bits are both set, tested separately for hours, minutes
  // and seconds. That is why 0xC0 matches 23 while 0x80 and 0x40 are compared as ordinary values
  // and miss 0x00.
  const Case cases[] = {
      {0x10, 0x00, 0x02, 0x10, 0x00, 0x02, true},
      {0x10, 0x00, 0x02, 0x10, 0x00, 0x03, false},
      {0x10, 0x00, 0x02, 0x11, 0x00, 0x02, false},
      {0xFF, 0xFF, 0x00, 0x17, 0x42, 0x00, true},   // once a minute
      {0xFF, 0xFF, 0x00, 0x17, 0x42, 0x01, false},
      {0xC0, 0xC0, 0xC0, 0x23, 0x59, 0x59, true},   // every second
      {0xC0, 0x30, 0x00, 0x05, 0x30, 0x00, true},   // once an hour
      {0x10, 0xFF, 0x30, 0x10, 0x07, 0x30, true},
      {0x80, 0x00, 0x00, 0x00, 0x00, 0x00, false},  // one top bit only: a value, not a wildcard
      {0x40, 0x00, 0x00, 0x00, 0x00, 0x00, false},
  };
  for (const Case& k : cases) {
    uint8_t c[kCmosSize] = {};
    c[cmos::kAlarmHours] = k.ah;
    c[cmos::kAlarmMinutes] = k.am;
    c[cmos::kAlarmSeconds] = k.as;
    c[cmos::kHours] = k.h;
    c[cmos::kMinutes] = k.m;
    c[cmos::kSeconds] = k.s;
    // The casts to int make the stream print numbers; a uint8_t would be printed as a character.
    EXPECT_EQ(rtc_alarm_matches(c), k.match) << std::hex << int(k.ah) << ":" << int(k.am) << ":" << int(k.as)
                                             << " at " << int(k.h) << ":" << int(k.m) << ":" << int(k.s);
  }
}

// Sunday is 1 and Saturday is 7, the same numbering as the chip's weekday register. 29 February
// 2000 exists because 2000 is divisible by 400.
TEST(RtcCalendar, DayOfWeek) {
  EXPECT_EQ(rtc_day_of_week(1994, 6, 1), 4);   // Wednesday
  EXPECT_EQ(rtc_day_of_week(2000, 1, 1), 7);   // Saturday
  EXPECT_EQ(rtc_day_of_week(2000, 2, 29), 3);  // Tuesday
  EXPECT_EQ(rtc_day_of_week(1980, 1, 6), 1);   // Sunday
}

// --- the chip at power-on and through its ports ------------------------------------------------

TEST(Rtc, BootsAtTheConfiguredTimeWithTheBiosSetup) {
  PcConfig config;
  // The configuration counts hundredths of a second since midnight: 49530 seconds times 100, plus
  // 25, is 4953025.
  config.start_time_hundredths = ((13 * 60 + 45) * 60 + 30) * 100 + 25;  // 13:45:30.25
  TestPc t(config);
  Regs r = int1a(t, 0x02);
  EXPECT_FALSE(r.carry());
  EXPECT_EQ(r.ch(), 0x13);
  EXPECT_EQ(r.cl(), 0x45);
  EXPECT_EQ(r.dh(), 0x30);
  EXPECT_EQ(r.dl(), 0x00);
  r = int1a(t, 0x04);
  EXPECT_FALSE(r.carry());
  EXPECT_EQ(r.cx, 0x1994);
  EXPECT_EQ(r.dx, 0x0601);
  EXPECT_EQ(cmos_in(t, cmos::kDayOfWeek), 4);
  EXPECT_EQ(cmos_in(t, cmos::kRegA), 0x26);
  EXPECT_EQ(cmos_in(t, cmos::kRegB), 0x02);
  EXPECT_EQ(cmos_in(t, cmos::kRegD), 0x80);
  EXPECT_TRUE(pic_masked(t.pc(), Irq::Rtc));
  // Vector 70h must lead to a handler of its own, not the shared default. Wrapping the literal in
  // std::string compares the text and not two pointers.
  EXPECT_NE(machine_routine_at(t.pc(), machine_vector(t.pc(), 0x70))->name, std::string("unclaimed IRQ 8-15"));

  // The second turns over where the configured time completes it, 0.75 s after power-on.
  run_until(t, 749 * kMicrosPerMs);
  EXPECT_EQ(cmos_in(t, cmos::kSeconds), 0x30);
  run_until(t, 751 * kMicrosPerMs);
  EXPECT_EQ(cmos_in(t, cmos::kSeconds), 0x31);

  std::string state;
  rtc_state(t.pc(), state);
  EXPECT_TRUE(has_state_line(state, "rtc.time=13:45:31\n"));
  EXPECT_TRUE(has_state_line(state, "rtc.date=1994-06-01\n"));
  EXPECT_TRUE(has_state_line(state, "rtc.aie=0\nrtc.irq8_masked=1\nrtc.alarms_fired=0\n"));
}

TEST(Rtc, UipLeadsEachUpdateBy244us) {
  TestPc t;  // 10:00:00.00: second edges at 1 s, 2 s, ...
  struct Case {
    Micros at_us;
    bool uip;
  };
  // Rows are in ascending time because the machine cannot run backwards. The flag is still clear
  // 246 us before an edge, set at 244 us, and clear again once the update is done.
  const Case cases[] = {
      {kMicrosPerSecond - 300, false}, {kMicrosPerSecond - 200, true},  {kMicrosPerSecond + 100, false},
      {2 * kMicrosPerSecond - 246, false}, {2 * kMicrosPerSecond - 244, true},
  };
  for (const Case& k : cases) {
    run_until(t, k.at_us - 1);  // the index write costs 1 us
    t.out(0x70, cmos::kRegA);
    ASSERT_EQ(t.now(), k.at_us);
    EXPECT_EQ((machine_in(t.pc(), 0x71) & cmos::kAUip) != 0, k.uip) << k.at_us;
  }

  // A read of the time inside the window waits for the update and returns the new second.
  run_until(t, 3 * kMicrosPerSecond - 100 - 40);
  // The call starts 140 us before the edge, inside the window. It has to come back at the edge
  // itself with second 3, not with the second 2 that was still in the register.
  Regs r = int1a(t, 0x02);
  EXPECT_EQ(r.dh(), 0x03);
  EXPECT_EQ(t.now(), 3 * kMicrosPerSecond);
}

TEST(Rtc, RegisterCReadClearsItAndReleasesIrq8) {
  TestPc t;
  // Every second matches; AF is set on a match even with AIE off, and then nothing interrupts.
  cmos_out(t, cmos::kAlarmHours, 0xFF);
  cmos_out(t, cmos::kAlarmMinutes, 0xFF);
  cmos_out(t, cmos::kAlarmSeconds, 0xFF);
  run_until(t, kMicrosPerSecond);
  EXPECT_FALSE(irq8_requested(t));
  EXPECT_FALSE(irq_line(t.pc(), Irq::Rtc));
  // An enable set while its flag is pending asserts IRQ 8 at once.
  cmos_out(t, cmos::kRegB, cmos::kB24h | cmos::kBAie);
  EXPECT_TRUE(irq_line(t.pc(), Irq::Rtc));
  EXPECT_TRUE(irq8_requested(t));  // latched, still masked at A1h
  // The update flag is there although its interrupt was never enabled: flags record events, and
  // the enable bits only decide whether they reach the IRQ line. This one read returns the flags,
  // clears them and drops the line.
  EXPECT_EQ(cmos_in(t, cmos::kRegC), cmos::kCIrqf | cmos::kCAf | cmos::kCUf);
  EXPECT_FALSE(irq_line(t.pc(), Irq::Rtc));
  // The request was masked and so never acknowledged, which is why it disappears from the
  // controller together with the line.
  EXPECT_FALSE(irq8_requested(t));
  EXPECT_EQ(cmos_in(t, cmos::kRegC), 0x00);
  // C and D are read-only.
  cmos_out(t, cmos::kRegC, 0xF0);
  cmos_out(t, cmos::kRegD, 0x00);
  EXPECT_EQ(cmos_in(t, cmos::kRegC), 0x00);
  EXPECT_EQ(cmos_in(t, cmos::kRegD), 0x80);
}

TEST(Rtc, PortsDecodeSixAddressBitsAndKeepTheNmiMask) {
  TestPc t;
  EXPECT_EQ(t.in(0x70), 0xFF);  // write-only index
  // Bit 7 of the index is the NMI mask and not part of the address: the century is still read, and
  // the bit stays in the stored index.
  t.out(0x70, 0x80 | cmos::kCentury);
  EXPECT_EQ(t.in(0x71), 0x19);
  EXPECT_EQ(t.pc().rtc.index & 0x80, 0x80);
  cmos_out(t, 0x3F, 0x5A);  // battery-backed RAM
  // 7Fh and 3Fh differ only in bit 6, which is not decoded, so the byte written through one is
  // read through the other.
  EXPECT_EQ(cmos_in(t, 0x7F), 0x5A);
  cmos_out(t, 0x4A, 0x70);  // aliases register A: the divider held in reset
  // The BIOS refuses to read a stopped clock, so the carry proves that the write to 4Ah arrived in
  // register A.
  Regs r = int1a(t, 0x02);
  EXPECT_TRUE(r.carry());
}

// Updates are halted from 0.3 s to 2.5 s. The next one comes at 3.0 s, on the old grid of whole
// seconds, and not one second after the release at 3.5 s.
TEST(Rtc, SetHaltsUpdatesAndThePhaseIsKept) {
  TestPc t;
  run_until(t, 300 * kMicrosPerMs);
  cmos_out(t, cmos::kRegB, cmos::kBSet | cmos::kB24h | cmos::kBUie);
  EXPECT_EQ(cmos_in(t, cmos::kRegB), cmos::kBSet | cmos::kB24h);  // SET clears UIE
  cmos_out(t, cmos::kSeconds, 0x58);
  run_until(t, 2500 * kMicrosPerMs);
  EXPECT_EQ(cmos_in(t, cmos::kSeconds), 0x58);
  cmos_out(t, cmos::kRegB, cmos::kB24h);
  run_until(t, 2999 * kMicrosPerMs);
  EXPECT_EQ(cmos_in(t, cmos::kSeconds), 0x58);
  run_until(t, 3000 * kMicrosPerMs);
  EXPECT_EQ(cmos_in(t, cmos::kSeconds), 0x59);
}

TEST(Rtc, AStoppedDividerStopsTheClockAndTheBiosRefuses) {
  TestPc t;
  cmos_out(t, cmos::kRegA, 0x70);  // divider chain held in reset
  run_until(t, 3 * kMicrosPerSecond);
  EXPECT_EQ(cmos_in(t, cmos::kSeconds), 0x00);
  EXPECT_TRUE(int1a(t, 0x02).carry());
  EXPECT_TRUE(int1a(t, 0x04).carry());
  EXPECT_TRUE(set_alarm(t, 0x10, 0x00, 0x05).carry());
  EXPECT_EQ(cmos_in(t, cmos::kRegB) & cmos::kBAie, 0);

  // Released, the chain makes its first update half a second later.
  cmos_out(t, cmos::kRegA, 0x26);
  // Taken after the port write, since the half second is counted from the moment the divider is
  // released.
  Micros released = t.now();
  // The 10 us leave room for the port accesses of the following check, which take time themselves
  // and must be over before the edge.
  run_until(t, released + kRtcDividerStartMicros - 10);
  EXPECT_EQ(cmos_in(t, cmos::kSeconds), 0x00);
  run_until(t, released + kRtcDividerStartMicros);
  EXPECT_EQ(cmos_in(t, cmos::kSeconds), 0x01);

  // Setting the time starts a stopped clock again, as the BIOS does.
  cmos_out(t, cmos::kRegA, 0x70);
  Regs r = int1a(t, 0x03, 0x2359, 0x5900);
  EXPECT_FALSE(r.carry());
  r = int1a(t, 0x02);
  EXPECT_FALSE(r.carry());
  EXPECT_EQ(r.cx, 0x2359);
  EXPECT_EQ(r.dh(), 0x59);
}

// --- INT 1Ah ----------------------------------------------------------------------------------------

TEST(RtcBios, SetTimeAndDateReadBackAndTheCalendarRuns) {
  // Both settings are made within the first second, so the edge at 1 s carries 23:59:59 on 31
  // December 1999 through seconds, hours, date, month and year at once.
  TestPc t;
  EXPECT_FALSE(int1a(t, 0x05, 0x1999, 0x1231).carry());
  EXPECT_FALSE(int1a(t, 0x03, 0x2359, 0x5901).carry());  // DL bit 0: daylight saving
  Regs r = int1a(t, 0x02);
  EXPECT_EQ(r.cx, 0x2359);
  EXPECT_EQ(r.dx, 0x5901);
  run_until(t, kMicrosPerSecond);  // the phase of power-on is kept
  r = int1a(t, 0x04);
  EXPECT_EQ(r.cx, 0x1900);  // the chip knows no century
  EXPECT_EQ(r.dx, 0x0101);
  EXPECT_EQ(int1a(t, 0x02).cx, 0x0000);
  EXPECT_TRUE(int1a(t, 0x08).carry());  // no such function
}

TEST(RtcBios, SetAlarmIsRefusedWhileOneIsSet) {
  TestPc t;
  Regs r = set_alarm(t, 0x10, 0x00, 0x05);
  EXPECT_FALSE(r.carry());
  // Setting an alarm also unmasks IRQ 8, which is masked after power-on.
  EXPECT_FALSE(pic_masked(t.pc(), Irq::Rtc));
  EXPECT_EQ(cmos_in(t, cmos::kRegB), cmos::kB24h | cmos::kBAie);

  r = set_alarm(t, 0x11, 0x22, 0x33);
  // The refusal depends on the alarm enable bit being set already. The first alarm's registers
  // must come through untouched.
  EXPECT_TRUE(r.carry());
  EXPECT_EQ(cmos_in(t, cmos::kAlarmHours), 0x10);
  EXPECT_EQ(cmos_in(t, cmos::kAlarmMinutes), 0x00);
  EXPECT_EQ(cmos_in(t, cmos::kAlarmSeconds), 0x05);

  r = int1a(t, 0x07);
  EXPECT_FALSE(r.carry());
  // AL holds register B as it was before the cancel, with the alarm enable still set, while the
  // register itself has lost that bit.
  EXPECT_EQ(r.al(), cmos::kB24h | cmos::kBAie);
  EXPECT_EQ(cmos_in(t, cmos::kRegB), cmos::kB24h);
  EXPECT_FALSE(pic_masked(t.pc(), Irq::Rtc));  // not masked again

  r = set_alarm(t, 0x11, 0x22, 0x33);
  EXPECT_FALSE(r.carry());
  EXPECT_EQ(cmos_in(t, cmos::kAlarmHours), 0x11);
}

TEST(RtcBios, FaultyClockRefusesEveryAlarm) {
  PcConfig config;
  config.fault = Fault::RtcAlarm;
  TestPc t(config);
  hook_alarm(t);
  // Wildcards in all three fields would match each second, so an alarm armed by mistake would show
  // up in the three seconds run below.
  EXPECT_TRUE(set_alarm(t, 0xFF, 0xFF, 0xFF).carry());
  EXPECT_FALSE(int1a(t, 0x07).carry());
  EXPECT_TRUE(set_alarm(t, 0xFF, 0xFF, 0xFF).carry());
  EXPECT_FALSE(int1a(t, 0x02).carry());  // the clock itself runs
  t.run_ms(3000);
  EXPECT_EQ(g_log.calls, 0);
  EXPECT_EQ(cmos_in(t, cmos::kRegB) & cmos::kBAie, 0);
  EXPECT_TRUE(pic_masked(t.pc(), Irq::Rtc));
}

// A BIOS without the alarm service: the call comes back as it went in, whichever way the carry
// was, and no alarm is set, not even one that would match every second.
TEST(RtcBios, BiosWithoutTheAlarmReturnsAsTheCallCameAndArmsNothing) {
  PcConfig config;
  config.fault = Fault::RtcNoAlarm;
  TestPc t(config);
  hook_alarm(t);
  for (bool carry : {false, true}) {
    SCOPED_TRACE(carry ? "carry set" : "carry clear");
    // Each register gets a different value, so one that was changed or swapped is noticed. CX and
    // DX again ask for an alarm each second.
    Regs in = regs_ax(0x0600, 0x1234, 0xFFFF, 0xFF00);
    in.si = 0x5678;
    in.di = 0x9ABC;
    in.ds = 0x1111;
    in.es = 0x2222;
    in.set_carry(carry);
    Regs out = t.interrupt(0x1A, in);
    EXPECT_EQ(out.carry(), carry);
    EXPECT_EQ(out.flags, in.flags);
    for (auto field : {&Regs::ax, &Regs::bx, &Regs::cx, &Regs::dx, &Regs::si, &Regs::di, &Regs::ds, &Regs::es})
      EXPECT_EQ(out.*field, in.*field);
  }
  EXPECT_EQ(cmos_in(t, cmos::kRegB) & cmos::kBAie, 0);
  // Still the power-on zero and not FFh: the call did not even store the requested time.
  EXPECT_EQ(cmos_in(t, cmos::kAlarmSeconds), 0x00);
  EXPECT_TRUE(pic_masked(t.pc(), Irq::Rtc));
  t.run_ms(3000);
  EXPECT_EQ(g_log.calls, 0);
  EXPECT_EQ(t.pc().rtc.alarms_fired, 0u);
  EXPECT_FALSE(int1a(t, 0x07).carry());  // the other clock services are there
  EXPECT_FALSE(int1a(t, 0x02).carry());
}

// --- the alarm interrupt ----------------------------------------------------------------------------

TEST(RtcAlarm, FiresOnceWhenTheSecondsReachTheTarget) {
  TestPc t;  // 10:00:00
  hook_alarm(t);
  ASSERT_FALSE(set_alarm(t, 0x10, 0x00, 0x02).carry());
  run_until(t, 2 * kMicrosPerSecond - 1);
  EXPECT_EQ(g_log.calls, 0);
  run_until(t, 2 * kMicrosPerSecond);
  // ASSERT and not EXPECT, because entry 0 of the log means nothing unless the routine has run.
  ASSERT_EQ(g_log.calls, 1);
  EXPECT_EQ(g_log.at_us[0], 2 * kMicrosPerSecond);
  EXPECT_EQ(g_log.seconds[0], 0x02);
  EXPECT_TRUE(g_log.irq8_in_service[0]);  // INT 4Ah runs inside IRQ 8, before the EOI
  t.run_ms(10000);
  // The alarm names an exact hour, minute and second, so the next match would be a day later.
  EXPECT_EQ(g_log.calls, 1);
  EXPECT_FALSE(pic_in_service(t.pc(), Irq::Rtc));
  EXPECT_TRUE(t.faults().empty());
}

TEST(RtcAlarm, WildcardsFireOnceAMinuteAtZeroSeconds) {
  TestPc t;
  hook_alarm(t);
  ASSERT_FALSE(set_alarm(t, 0xFF, 0xFF, 0x00).carry());
  // 180.5 s take in the minute edges at 60, 120 and 180 s. The clock already stands at 10:00:00
  // when the alarm is set, yet that gives no call: the compare is made when the second changes.
  t.run_ms(180500);
  ASSERT_EQ(g_log.calls, 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(g_log.seconds[i], 0x00);
    // The register is BCD, which equals the plain number as long as the minute is below ten.
    EXPECT_EQ(g_log.minutes[i], i + 1);
    EXPECT_EQ(g_log.at_us[i], (i + 1) * 60 * kMicrosPerSecond);
  }
}

TEST(RtcAlarm, DefaultVectorIretsAndIrq8GetsItsEoi) {
  TestPc t;
  ASSERT_FALSE(set_alarm(t, 0xFF, 0xFF, 0xFF).carry());
  t.run_ms(3500);
  // INT 4Ah is left unhooked here. Without an EOI the first IRQ 8 would stay in service and block
  // the next ones, so a count of three shows that each was finished.
  EXPECT_EQ(t.pc().rtc.alarms_fired, 3u);  // one per second: each IRQ 8 was ended
  EXPECT_FALSE(pic_in_service(t.pc(), Irq::Rtc));
  // IRQ 8 arrives through the slave controller, so the master's cascade input needs an EOI of its
  // own.
  EXPECT_FALSE(pic_in_service(t.pc(), Irq::Cascade));
  EXPECT_TRUE(t.faults().empty());
  std::string state;
  rtc_state(t.pc(), state);
  EXPECT_TRUE(has_state_line(state, "rtc.alarm=FF:FF:FF\nrtc.aie=1\nrtc.irq8_masked=0\nrtc.alarms_fired=3\n"));
}

TEST(RtcAlarm, EachClockClearingGivesAWindowOfExactlyOneSecond) {
  // The program's window: DOS clears the clock, the alarm is cancelled and set for 00:00:01.
  TestPc t;
  hook_alarm(t);
  run_until(t, 1234567);  // anywhere in a second
  for (int window = 0; window < 3; ++window) {
    SCOPED_TRACE(window);
    int before = g_log.calls;
    dos_set_time(t, 0, 0, 0);
    Micros cleared = t.now();
    // From the second pass on the previous alarm is still enabled, and set_alarm would be refused
    // without this cancel.
    int1a(t, 0x07);
    ASSERT_FALSE(set_alarm(t, 0x00, 0x00, 0x01).carry());
    t.run_ms(1000);
    ASSERT_EQ(g_log.calls, before + 1);
    // The call comes a full second after the clearing, although the first pass starts 234567 us
    // into a second. Setting the time through DOS therefore restarts the phase of the clock, while
    // INT 1Ah AH=03h keeps it.
    EXPECT_EQ(g_log.at_us[before], cleared + kMicrosPerSecond);
    t.run_ms(37);  // the program shows the count before the next clearing
    EXPECT_EQ(g_log.calls, before + 1);
  }
}

TEST(RtcAlarm, DosSetTimePastTheAlarmLeavesItArmedButSilent) {
  TestPc t;
  hook_alarm(t);
  dos_set_time(t, 0, 0, 0);
  ASSERT_FALSE(set_alarm(t, 0x00, 0x00, 0x01).carry());
  // Jumps from 00:00:00 to 00:00:05 without passing through second 1. The alarm compares for
  // equality, so a target that was skipped does not fire late.
  dos_set_time(t, 0, 0, 5);
  t.run_ms(10000);
  EXPECT_EQ(g_log.calls, 0);
  EXPECT_EQ(cmos_in(t, cmos::kRegB) & cmos::kBAie, cmos::kBAie);
  // Five seconds plus the ten that were run, in BCD.
  EXPECT_EQ(cmos_in(t, cmos::kSeconds), 0x15);
  // Hour 24: DOS refuses it, and the clock is not written.
  EXPECT_EQ(t.interrupt(0x21, regs_ax(0x2D00, 0, 0x1800, 0x0000)).al(), 0xFF);
  EXPECT_EQ(cmos_in(t, cmos::kHours), 0x00);
}

TEST(RtcAlarm, BiosSetTimeKeepsThePhase) {
  // INT 1Ah AH=03h leaves the divider chain alone: the next update comes at the old edge.
  TestPc t;
  hook_alarm(t);
  run_until(t, 300 * kMicrosPerMs);
  int1a(t, 0x03, 0x0000, 0x0000);
  ASSERT_FALSE(set_alarm(t, 0x00, 0x00, 0x01).carry());
  t.run_ms(1000);
  ASSERT_EQ(g_log.calls, 1);
  // The clock is set to midnight at 0.3 s, yet second 1 begins at 1.0 s and not at 1.3 s, so the
  // first second after this call lasts only about 0.7 s.
  EXPECT_EQ(g_log.at_us[0], kMicrosPerSecond);
}

}  // namespace
