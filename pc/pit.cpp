#include "pit.h"

#include <cstdio>

#include "bda.h"
#include "dos.h"
#include "machine.h"
#include "rtc.h"

namespace {

constexpr uint64_t kPitHz = 1193180;
constexpr uint64_t kPitDivisor = 65536;

void set_tick_count(Pc& pc, uint32_t ticks) {
  mem_write16(pc, kBdaSegment, bda::kTickCount, static_cast<uint16_t>(ticks));
  mem_write16(pc, kBdaSegment, bda::kTickCount + 2, static_cast<uint16_t>(ticks >> 16));
}

void arm_next_tick(Pc& pc) { timer_arm(pc, TimerId::PitTick, pc.pit.origin + pit_tick_time(pc.pit.ticks + 1)); }

// INT 08h, the BIOS timer routine: count the tick, roll over at midnight, call the user tick.
void int08(Pc& pc, Regs&) {
  uint32_t ticks = bios_tick_count(pc) + 1;
  if (ticks >= kTicksPerDay) {
    ticks = 0;
    mem_write8(pc, kBdaSegment, bda::kMidnightFlag, 1);
  }
  set_tick_count(pc, ticks);
  Regs r;
  machine_int(pc, 0x1C, r);
  machine_bios_eoi(pc, Irq::Timer);
}

// INT 1Ah: 00h and 01h are the tick count; the rest is the real-time clock's.
void int1a(Pc& pc, Regs& r) {
  switch (r.ah()) {
    case 0x00: {  // read tick count: CX:DX, AL = midnight flag (cleared)
      uint32_t ticks = bios_tick_count(pc);
      r.cx = static_cast<uint16_t>(ticks >> 16);
      r.dx = static_cast<uint16_t>(ticks);
      r.set_al(mem_read8(pc, kBdaSegment, bda::kMidnightFlag));
      mem_write8(pc, kBdaSegment, bda::kMidnightFlag, 0);
      break;
    }
    case 0x01:  // set tick count from CX:DX
      set_tick_count(pc, (static_cast<uint32_t>(r.cx) << 16) | r.dx);
      mem_write8(pc, kBdaSegment, bda::kMidnightFlag, 0);
      break;
    default:  // 02h and up: the real-time clock's services
      rtc_int1a(pc, r);
      break;
  }
}

}  // namespace

uint32_t bios_tick_count(const Pc& pc) {
  return static_cast<uint32_t>(mem_read16(pc, kBdaSegment, bda::kTickCount)) |
         (static_cast<uint32_t>(mem_read16(pc, kBdaSegment, bda::kTickCount + 2)) << 16);
}

Micros pit_tick_time(uint64_t n) {
  // 128-bit: the product outgrows 64 bits after some hours of ticks.
  unsigned __int128 t = static_cast<unsigned __int128>(n) * kPitDivisor * static_cast<uint64_t>(kMicrosPerSecond);
  return static_cast<Micros>(t / kPitHz);
}

void pit_boot(Pc& pc) {
  pc.pit = {};
  pc.pit.origin = clock_now(pc);
  set_tick_count(pc, dos_hundredths_to_ticks(pc.config.start_time_hundredths % 8640000u));
  machine_set_vector(pc, 0x08, machine_add_routine(pc, kBiosSegment, int08, "INT 08h timer tick"));
  machine_set_vector(pc, 0x1A, machine_add_routine(pc, kBiosSegment, int1a, "INT 1Ah time of day"));
  arm_next_tick(pc);
}

void pit_tick(Pc& pc) {
  ++pc.pit.ticks;
  pic_pulse(pc, Irq::Timer);
  arm_next_tick(pc);
}

void pit_state(const Pc& pc, std::string& out) {
  char line[64];
  std::snprintf(line, sizeof line, "pit.ticks=%llu\nbios.tick_count=%u\n", static_cast<unsigned long long>(pc.pit.ticks),
                bios_tick_count(pc));
  out += line;
}
