#include "hand.h"

#include "machine.h"

void hand_reset(Pc& pc) { pc.hand = {}; }
void hand_move(Pc&, int, int, Micros) {}
void hand_buttons(Pc& pc, uint8_t b) { pc.hand.buttons = b; }
void hand_point_at(Pc&, int, int, int) {}
void hand_stop_pointing(Pc&) {}
bool hand_busy(const Pc&) { return false; }
HandSample hand_sample(Pc& pc, const HandLimits&) { HandSample s; s.buttons = pc.hand.buttons; return s; }
void hand_state(const Pc&, std::string&) {}
