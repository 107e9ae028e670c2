#include "rtc.h"

#include "machine.h"

void rtc_boot(Pc& pc) { pc.rtc = {}; }

// No real-time clock services yet: carry set, as a BIOS without them answers.
void rtc_int1a(Pc&, Regs& r) { r.set_carry(true); }

void rtc_set_time(Pc&, uint8_t, uint8_t, uint8_t) {}
void rtc_timer(Pc&) {}
uint8_t rtc_port_in(Pc&, uint16_t) { return 0xFF; }
void rtc_port_out(Pc&, uint16_t, uint8_t) {}
void rtc_state(const Pc&, std::string&) {}
