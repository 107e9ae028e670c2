#include "kbc.h"

#include <cstdio>

#include "machine.h"

namespace {

constexpr uint8_t kAuxTimeoutByte = 0xFE;  // what the controller puts in the buffer when no device answers D4h

void update_irq_lines(Pc& pc);

// The output buffer takes a byte: IRQ 1 for keyboard data, IRQ 12 for auxiliary data, as the
// command byte allows. The line was low while the buffer was empty, so every byte is a new edge.
void load(Pc& pc, uint8_t byte, bool aux) {
  Kbc& k = pc.kbc;
  k.output = byte;
  k.output_full = true;
  k.output_aux = aux;
  update_irq_lines(pc);
}

// The 8042 drives IRQ 1 and IRQ 12 from "output buffer full" and the source of the byte, gated by
// command byte bits 0 and 1: a command byte that opens a gate for a waiting byte raises the line
// at once, one that closes it drops the line.
void update_irq_lines(Pc& pc) {
  const Kbc& k = pc.kbc;
  bool keyboard = k.output_full && !k.output_aux && (k.command_byte & kbc_command_byte::kKeyboardIrq);
  bool aux = k.output_full && k.output_aux && (k.command_byte & kbc_command_byte::kAuxIrq);
  if (keyboard)
    pic_raise(pc, Irq::Keyboard);
  else
    pic_lower(pc, Irq::Keyboard);
  if (aux)
    pic_raise(pc, Irq::Aux);
  else
    pic_lower(pc, Irq::Aux);
}

// A byte the controller itself produces (a command's result, a D2h/D3h echo). Replies go before
// any device byte. A reply while the buffer is still full waits for the CPU to read it: the byte
// already there is never overwritten (some controllers do overwrite it; waiting loses nothing
// and a program that flushes first, as it should, sees no difference). A program that stacks
// more replies than the slots hold without reading any loses the newest.
void reply(Pc& pc, uint8_t byte, bool aux) {
  Kbc& k = pc.kbc;
  if (!k.output_full) {
    load(pc, byte, aux);
    return;
  }
  if (k.reply_count < kKbcReplySlots) k.replies[k.reply_count++] = KbcReply{byte, aux};
}

// The buffer is free: a waiting reply first, then the devices, keyboard before mouse (each keeps
// its own bytes until the controller takes them).
void refill(Pc& pc) {
  Kbc& k = pc.kbc;
  if (k.output_full) return;
  if (k.reply_count > 0) {
    KbcReply r = k.replies[0];
    for (int i = 1; i < k.reply_count; ++i) k.replies[i - 1] = k.replies[i];
    --k.reply_count;
    load(pc, r.byte, r.aux);
    return;
  }
  keyboard_kbc_ready(pc);
  if (!k.output_full) ps2_mouse_kbc_ready(pc);
}

void set_command_byte(Pc& pc, uint8_t value) {
  pc.kbc.command_byte = value;
  // The keyboard is modelled after the controller's translation: its bytes are always set 1.
  if (!(value & kbc_command_byte::kTranslate))
    machine_fault(pc, "8042: scan code translation switched off (the keyboard speaks set 1 only)");
  update_irq_lines(pc);
  refill(pc);  // an interface just enabled may have a byte waiting
}

uint8_t read_data(Pc& pc) {
  Kbc& k = pc.kbc;
  uint8_t value = k.output;
  if (!k.output_full) return value;  // an empty buffer reads as the last byte again
  k.output_full = false;
  k.output_aux = false;
  update_irq_lines(pc);
  refill(pc);
  return value;
}

// D4h: the byte goes out on the auxiliary clock and data lines, which are released for the
// device's answer. With no device there the transfer times out: FEh as auxiliary data and the
// timeout bit.
void send_to_aux(Pc& pc, uint8_t value) {
  Kbc& k = pc.kbc;
  k.aux_answer_open = true;
  if (ps2_mouse_receive(pc, value)) return;
  k.aux_answer_open = false;
  k.timeout = true;
  reply(pc, kAuxTimeoutByte, true);
}

void write_data(Pc& pc, uint8_t value) {
  Kbc& k = pc.kbc;
  k.last_write_command = false;
  k.timeout = false;
  uint8_t command = k.pending_command;
  k.pending_command = 0;
  switch (command) {
    case kbc_command::kWriteCommandByte:  // 60h: the byte is the new command byte
      set_command_byte(pc, value);
      break;
    case kbc_command::kWriteKeyboardOutput:  // D2h: the byte comes back as keyboard data
      reply(pc, value, false);
      break;
    case kbc_command::kWriteAuxOutput:  // D3h: the byte comes back as auxiliary data
      reply(pc, value, true);
      break;
    case kbc_command::kWriteAux:  // D4h: the byte goes to the auxiliary device
      send_to_aux(pc, value);
      break;
    default:  // no command waits for data: the byte goes to the keyboard
      keyboard_receive(pc, value);
      break;
  }
}

void write_command(Pc& pc, uint8_t command) {
  Kbc& k = pc.kbc;
  k.last_write_command = true;
  k.timeout = false;
  k.pending_command = 0;  // a new command abandons one still waiting for its data
  if (command != kbc_command::kWriteAux) k.aux_answer_open = false;
  switch (command) {
    case kbc_command::kReadCommandByte:  // 20h: read the command byte, as keyboard data
      reply(pc, k.command_byte, false);
      break;
    case kbc_command::kWriteCommandByte:  // 60h: write the command byte (data follows)
    case kbc_command::kWriteKeyboardOutput:  // D2h: write keyboard output buffer (data follows)
    case kbc_command::kWriteAuxOutput:  // D3h: write auxiliary output buffer (data follows)
    case kbc_command::kWriteAux:  // D4h: write to the auxiliary device (data follows)
      k.pending_command = command;
      break;
    case kbc_command::kDisableAux:  // A7h: disable the auxiliary interface
      set_command_byte(pc, static_cast<uint8_t>(k.command_byte | kbc_command_byte::kAuxDisabled));
      break;
    case kbc_command::kEnableAux:  // A8h: enable the auxiliary interface
      set_command_byte(pc, static_cast<uint8_t>(k.command_byte & ~kbc_command_byte::kAuxDisabled));
      break;
    case kbc_command::kTestAux:  // A9h: auxiliary interface test, 00h = lines fine
      reply(pc, 0x00, false);
      break;
    case kbc_command::kSelfTest:  // AAh: controller self-test, 55h, system flag set
      k.command_byte |= kbc_command_byte::kSystem;
      reply(pc, kKbcSelfTestOk, false);
      break;
    case kbc_command::kTestKeyboard:  // ABh: keyboard interface test, 00h = lines fine
      reply(pc, 0x00, false);
      break;
    case kbc_command::kDisableKeyboard:  // ADh: disable the keyboard interface
      set_command_byte(pc, static_cast<uint8_t>(k.command_byte | kbc_command_byte::kKeyboardDisabled));
      break;
    case kbc_command::kEnableKeyboard:  // AEh: enable the keyboard interface
      set_command_byte(pc, static_cast<uint8_t>(k.command_byte & ~kbc_command_byte::kKeyboardDisabled));
      break;
    default: {
      char what[64];
      std::snprintf(what, sizeof what, "8042: command %02Xh is not emulated", command);
      machine_fault(pc, what);
      break;
    }
  }
}

}  // namespace

void kbc_boot(Pc& pc) { pc.kbc = {}; }

uint8_t kbc_status_byte(const Pc& pc) {
  const Kbc& k = pc.kbc;
  uint8_t s = kbc_status::kNotInhibited;
  if (k.output_full) s |= kbc_status::kOutputFull;
  if (k.output_full && k.output_aux) s |= kbc_status::kAuxData;
  if (k.command_byte & kbc_command_byte::kSystem) s |= kbc_status::kSystem;
  if (k.last_write_command) s |= kbc_status::kCommand;
  if (k.timeout) s |= kbc_status::kTimeout;
  return s;
}

uint8_t kbc_port_in(Pc& pc, uint16_t port) {
  if (port == 0x60) return read_data(pc);
  return kbc_status_byte(pc);
}

void kbc_port_out(Pc& pc, uint16_t port, uint8_t value) {
  if (port == 0x60)
    write_data(pc, value);
  else
    write_command(pc, value);
}

bool kbc_keyboard_byte(Pc& pc, uint8_t byte) {
  const Kbc& k = pc.kbc;
  if (k.output_full || (k.command_byte & kbc_command_byte::kKeyboardDisabled)) return false;
  load(pc, byte, false);
  return true;
}

bool kbc_aux_byte(Pc& pc, uint8_t byte, AuxByteKind kind) {
  const Kbc& k = pc.kbc;
  if (k.output_full) return false;
  bool clock_released = kind == AuxByteKind::Reply && k.aux_answer_open;
  if ((k.command_byte & kbc_command_byte::kAuxDisabled) && !clock_released) return false;
  load(pc, byte, true);
  return true;
}

void kbc_state(const Pc& pc, std::string& out) {
  char line[96];
  std::snprintf(line, sizeof line, "kbc.command_byte=%02X\nkbc.status=%02X\nkbc.output=%02X\n", pc.kbc.command_byte,
                kbc_status_byte(pc), pc.kbc.output);
  out += line;
}

bool kbc_aux_interrupts_on(const Pc& pc) {
  const uint8_t command = pc.kbc.command_byte;
  return (command & kbc_command_byte::kAuxIrq) && !(command & kbc_command_byte::kAuxDisabled);
}

bool kbc_aux_byte_waiting(const Pc& pc) { return pc.kbc.output_full && pc.kbc.output_aux; }
