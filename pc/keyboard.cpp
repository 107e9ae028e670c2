#include "keyboard.h"

#include "machine.h"

PcKey keyboard_key_for_char(uint8_t) { return {}; }
void keyboard_boot(Pc& pc) { pc.keyboard = {}; }
void keyboard_press(Pc&, PcKey) {}
void keyboard_timer(Pc&) {}
void keyboard_kbc_ready(Pc&) {}
bool keyboard_idle(const Pc&) { return true; }
void keyboard_state(const Pc&, std::string&) {}
