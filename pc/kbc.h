// The 8042 keyboard controller as seen from ports 60h (data) and 64h (status / command): one
// output byte shared by the keyboard and the auxiliary (PS/2 mouse) device, the next byte taken
// only after the CPU has read 60h; the command byte (20h read, 60h write) gating IRQ 1 and
// IRQ 12 and the two interfaces; A7h/A8h, A9h, AAh, ABh, ADh/AEh, D2h, D3h, D4h.
//
// Provides: the port handlers; kbc_keyboard_byte and kbc_aux_byte for the devices to offer a
// byte (refused while the buffer is full or the interface disabled: the device keeps it and
// tries again when told the buffer is free).
// Needs: IRQ 1 and IRQ 12 into the PIC; keyboard_kbc_ready and ps2_mouse_kbc_ready to tell the
// devices the buffer is free; ps2_mouse_receive for bytes sent to the auxiliary device.
#pragma once

#include <cstdint>
#include <string>

struct Pc;

namespace kbc_status {
constexpr uint8_t kOutputFull = 0x01;  // a byte waits at 60h
constexpr uint8_t kInputFull = 0x02;   // the controller has not taken the last write (never: writes act at once)
constexpr uint8_t kSystem = 0x04;      // copy of command byte bit 2
constexpr uint8_t kCommand = 0x08;     // the last write went to 64h
constexpr uint8_t kNotInhibited = 0x10;
constexpr uint8_t kAuxData = 0x20;     // the byte at 60h came from the auxiliary device
constexpr uint8_t kTimeout = 0x40;
constexpr uint8_t kParity = 0x80;
}  // namespace kbc_status

namespace kbc_command_byte {
constexpr uint8_t kKeyboardIrq = 0x01;
constexpr uint8_t kAuxIrq = 0x02;
constexpr uint8_t kSystem = 0x04;
constexpr uint8_t kKeyboardDisabled = 0x10;
constexpr uint8_t kAuxDisabled = 0x20;
constexpr uint8_t kTranslate = 0x40;
}  // namespace kbc_command_byte

struct Kbc {
  uint8_t output = 0;        // the output buffer (also what a read of an empty buffer returns)
  bool output_full = false;
  bool output_aux = false;
  uint8_t command_byte = 0x47;
  uint8_t pending_command = 0;  // a controller command waiting for its data byte at 60h
  bool last_write_command = false;
  uint8_t reply = 0;            // a controller reply waiting for the buffer
  bool reply_pending = false;
  bool reply_aux = false;
};

void kbc_boot(Pc& pc);
uint8_t kbc_port_in(Pc& pc, uint16_t port);
void kbc_port_out(Pc& pc, uint16_t port, uint8_t value);
bool kbc_keyboard_byte(Pc& pc, uint8_t byte);  // false: buffer busy or keyboard disabled
bool kbc_aux_byte(Pc& pc, uint8_t byte);       // false: buffer busy or aux interface disabled
bool kbc_output_empty(const Pc& pc);
void kbc_timer(Pc& pc);                        // TimerId::Kbc
void kbc_state(const Pc& pc, std::string& out);
