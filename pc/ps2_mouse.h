// The PS/2 mouse on the 8042's auxiliary port: the command set E6h-FFh with its replies (FAh
// acknowledge, FEh resend, FCh error), stream / remote / wrap modes, sample rate, resolution,
// 2:1 scaling on stream reports, saturating counters with overflow bits, 3-byte packets at most
// once per sample period and only on motion or a button change.
//
// Provides: ps2_mouse_boot, ps2_mouse_receive (a byte from the controller), the sample timer.
// Needs: kbc_aux_byte to send a byte; hand_sample.
#pragma once

#include <cstdint>
#include <string>

struct Pc;

struct Ps2Mouse {
  bool present = false;  // this board has a PS/2 mouse
};

void ps2_mouse_boot(Pc& pc);
void ps2_mouse_receive(Pc& pc, uint8_t byte);  // a byte the controller sent to the device (D4h)
void ps2_mouse_kbc_ready(Pc& pc);              // the controller's output buffer emptied
void ps2_mouse_timer(Pc& pc);                  // TimerId::Ps2Mouse
void ps2_mouse_state(const Pc& pc, std::string& out);
