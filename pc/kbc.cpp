#include "kbc.h"

#include "machine.h"

void kbc_boot(Pc& pc) { pc.kbc = {}; }
uint8_t kbc_port_in(Pc&, uint16_t) { return 0; }
void kbc_port_out(Pc&, uint16_t, uint8_t) {}
bool kbc_keyboard_byte(Pc&, uint8_t) { return false; }
bool kbc_aux_byte(Pc&, uint8_t) { return false; }
bool kbc_output_empty(const Pc&) { return true; }
void kbc_timer(Pc&) {}
void kbc_state(const Pc&, std::string&) {}
