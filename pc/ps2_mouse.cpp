#include "ps2_mouse.h"

#include "machine.h"

void ps2_mouse_boot(Pc& pc) { pc.ps2_mouse = {}; pc.ps2_mouse.present = pc.config.mouse == MouseType::Ps2; }
void ps2_mouse_receive(Pc&, uint8_t) {}
void ps2_mouse_kbc_ready(Pc&) {}
void ps2_mouse_timer(Pc&) {}
void ps2_mouse_state(const Pc&, std::string&) {}
