#include "serial_mouse.h"

#include "machine.h"

void serial_mouse_boot(Pc& pc) { pc.serial_mouse = {}; }
void serial_mouse_timer(Pc&) {}
uint8_t serial_port_in(Pc&, uint16_t) { return 0xFF; }
void serial_port_out(Pc&, uint16_t, uint8_t) {}
void serial_mouse_state(const Pc&, std::string&) {}
