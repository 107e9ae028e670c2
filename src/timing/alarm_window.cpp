#include "timing/alarm_window.h"

#include "ps2/pointing_service.h"
#include "timing/event_counter.h"

namespace {

constexpr int kDosInterrupt = 0x21;
constexpr int kTimeInterrupt = 0x1A;

constexpr uint8_t kAlarmVector = 0x4A;  // the user alarm interrupt, raised by the BIOS's INT 70h
constexpr uint8_t kDosSetVector = 0x25;
constexpr uint8_t kDosGetVector = 0x35;
constexpr uint8_t kBiosSetAlarm = 0x06;
constexpr uint8_t kBiosResetAlarm = 0x07;

// The BIOS tick count, a dword at 0040:006Ch that INT 08h advances 18.2 times a second.
constexpr uint16_t kBdaSegment = 0x0040;
constexpr uint16_t kTickCountLow = 0x006C;

// The alarm time, BCD: one second after midnight.
constexpr uint8_t kAlarmHourBcd = 0x00;
constexpr uint8_t kAlarmMinuteBcd = 0x00;
constexpr uint8_t kAlarmSecondBcd = 0x01;

// The low byte of the tick count only: one read, which the timer interrupt cannot split, where
// the dword read a byte at a time could pair a low byte from before a carry with a high byte
// from after it. Differences of the byte, modulo 256, are right across its wrap, and the bound
// stays far below 256 ticks.
uint8_t tick_count_low() { return far_peek(FarPtr{kTickCountLow, kBdaSegment}); }

}  // namespace

volatile uint8_t alarm_flag = 0;
FarPtr saved_alarm_vector = {0, 0};

FarPtr dos_get_vector(uint8_t vector) {
  SREGS segs{};
  regs_in.h.ah = kDosGetVector;
  regs_in.h.al = vector;
  int86x(kDosInterrupt, &regs_in, &regs_out, &segs);
  return FarPtr{regs_out.x.bx, segs.es};
}

void dos_set_vector(uint8_t vector, FarPtr handler) {
  SREGS segs{};
  regs_in.h.ah = kDosSetVector;
  regs_in.h.al = vector;
  regs_in.x.dx = handler.off;
  segs.ds = handler.seg;
  int86x(kDosInterrupt, &regs_in, &regs_out, &segs);
}

void save_alarm_vector() { saved_alarm_vector = dos_get_vector(kAlarmVector); }

void hook_alarm_vector() { dos_set_vector(kAlarmVector, interrupt_entry(alarm_isr)); }

void restore_alarm_vector() { dos_set_vector(kAlarmVector, saved_alarm_vector); }

void cancel_alarm() {
  regs_in.h.ah = kBiosResetAlarm;
  int86(kTimeInterrupt, &regs_in, &regs_out);
}

void arm_alarm() {
  regs_in.h.ah = kBiosSetAlarm;
  regs_in.h.ch = kAlarmHourBcd;
  regs_in.h.cl = kAlarmMinuteBcd;
  regs_in.h.dh = kAlarmSecondBcd;
  int86(kTimeInterrupt, &regs_in, &regs_out);
}

void clear_clock() {
  const TimeOfDay midnight = {0, 0, 0, 0};
  dos_set_time(&midnight);
}

// The first reading is taken here, after clear_clock: DOS has just set the tick count to
// midnight's, and a reading from before would be of the old time of day.
uint8_t wait_alarm() {
  uint8_t start_ticks = tick_count_low();
  alarm_flag = 1;
  while (alarm_flag != 0) {
    if (static_cast<uint8_t>(tick_count_low() - start_ticks) >= kAlarmBoundTicks) return 0;
    cpu_relax();
  }
  return 1;
}

// At interrupt time, inside the BIOS's IRQ 8 routine, which sends the end-of-interrupt itself
// once this returns. On the machine it saves every register, loads the program's data segment and
// clears the direction flag around the store.
void alarm_isr() {
  disable();
  alarm_flag = 0;
  enable();
}

void alarm_window_load() {
  alarm_flag = 0;
  saved_alarm_vector = FarPtr{0, 0};
}
