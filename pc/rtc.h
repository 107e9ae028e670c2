// The MC146818-style real-time clock of an AT: time of day in BCD, the alarm (INT 1Ah AH=06h set,
// AH=07h reset; carry when refused), the once-a-second update cycle that raises IRQ 8 on an
// alarm match, the BIOS INT 70h routine that issues INT 4Ah (whose default is a bare IRET) and
// INT 1Ah AH=02h..07h.
//
// Provides: rtc_boot, rtc_int1a (INT 1Ah from AH=02h on, dispatched by pit.cpp), rtc_set_time
// for DOS's set-time service, the update timer.
// Needs: IRQ 8.
#pragma once

#include <cstdint>
#include <string>

struct Pc;
struct Regs;

struct Rtc {
  bool present = false;
};

void rtc_boot(Pc& pc);
void rtc_int1a(Pc& pc, Regs& r);  // INT 1Ah, AH = 02h and above
void rtc_set_time(Pc& pc, uint8_t hour, uint8_t minute, uint8_t second);  // binary values
void rtc_timer(Pc& pc);           // TimerId::Rtc
uint8_t rtc_port_in(Pc& pc, uint16_t port);   // 70h index, 71h data
void rtc_port_out(Pc& pc, uint16_t port, uint8_t value);
void rtc_state(const Pc& pc, std::string& out);
