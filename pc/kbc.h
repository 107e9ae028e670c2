// The 8042 keyboard controller as seen from ports 60h (data) and 64h (status / command): one
// output byte shared by the keyboard and the auxiliary (PS/2 mouse) device, the next byte taken
// only after the CPU has read 60h; the command byte (20h read, 60h write) gating IRQ 1 and
// IRQ 12 and the two interfaces; A7h/A8h, A9h, AAh, ABh, ADh/AEh, D2h, D3h, D4h.
//
// Provides: the port handlers; kbc_keyboard_byte and kbc_aux_byte for the devices to offer a
// byte (refused while the buffer is full or the interface disabled: the device keeps it and
// tries again when told the buffer is free).
// Needs: IRQ 1 and IRQ 12 into the PIC; keyboard_kbc_ready and ps2_mouse_kbc_ready to tell the
// devices the buffer is free; keyboard_receive and ps2_mouse_receive for bytes sent to the
// devices.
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

// Controller commands written to port 64h.
namespace kbc_command {
constexpr uint8_t kReadCommandByte = 0x20;
constexpr uint8_t kWriteCommandByte = 0x60;
constexpr uint8_t kDisableAux = 0xA7;
constexpr uint8_t kEnableAux = 0xA8;
constexpr uint8_t kTestAux = 0xA9;
constexpr uint8_t kSelfTest = 0xAA;
constexpr uint8_t kTestKeyboard = 0xAB;
constexpr uint8_t kDisableKeyboard = 0xAD;
constexpr uint8_t kEnableKeyboard = 0xAE;
constexpr uint8_t kWriteKeyboardOutput = 0xD2;
constexpr uint8_t kWriteAuxOutput = 0xD3;
constexpr uint8_t kWriteAux = 0xD4;
}  // namespace kbc_command

constexpr uint8_t kKbcBootCommandByte = 0x47;  // both IRQs, system flag, both interfaces, translation
constexpr uint8_t kKbcSelfTestOk = 0x55;

// A byte the controller itself produced (a command's result, a D2h/D3h echo), waiting for the
// output buffer.
struct KbcReply {
  uint8_t byte = 0;
  bool aux = false;
};
constexpr int kKbcReplySlots = 4;

struct Kbc {
  uint8_t output = 0;        // the output buffer (also what a read of an empty buffer returns)
  bool output_full = false;
  bool output_aux = false;
  uint8_t command_byte = kKbcBootCommandByte;
  uint8_t pending_command = 0;  // a controller command waiting for its data byte at 60h
  bool last_write_command = false;
  bool timeout = false;         // the last byte sent to the auxiliary device found no device
  // A D4h transfer releases the auxiliary clock for the device's answer even while the command
  // byte holds the interface disabled; the next other controller command inhibits it again.
  bool aux_answer_open = false;
  KbcReply replies[kKbcReplySlots] = {};
  int reply_count = 0;
};

// What an auxiliary byte is: the answer to a command, or part of a stream packet. While command
// byte bit 5 holds the interface disabled, packets wait in the device; answers to a D4h transfer
// still come through (a program that polls with the command byte at 65h reads them), as the
// controller lets the clock go for the exchange.
enum class AuxByteKind : uint8_t { Reply, Packet };

void kbc_boot(Pc& pc);
uint8_t kbc_port_in(Pc& pc, uint16_t port);
void kbc_port_out(Pc& pc, uint16_t port, uint8_t value);
bool kbc_keyboard_byte(Pc& pc, uint8_t byte);  // false: buffer busy or keyboard disabled
// false: buffer busy, or the aux interface disabled (and, for a reply, no D4h exchange open)
bool kbc_aux_byte(Pc& pc, uint8_t byte, AuxByteKind kind = AuxByteKind::Reply);
uint8_t kbc_status_byte(const Pc& pc);         // what a read of 64h returns, without side effects
// The auxiliary device's bytes reach the host by IRQ 12: enabled in the command byte, the
// auxiliary interface not disabled.
bool kbc_aux_interrupts_on(const Pc& pc);
bool kbc_aux_byte_waiting(const Pc& pc);       // an auxiliary byte in the output buffer
void kbc_state(const Pc& pc, std::string& out);
