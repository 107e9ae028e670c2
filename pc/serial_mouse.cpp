#include "serial_mouse.h"

#include <cstdio>

#include "hand.h"
#include "machine.h"

namespace {

using namespace serial_report;

uint8_t device_buttons(const SerialMouse& m, uint8_t hand) {
  uint8_t mask = hand_button::kLeft | hand_button::kRight;
  if (m.five_byte) mask |= hand_button::kMiddle;
  return static_cast<uint8_t>(hand & mask);
}

void encode_3byte(SerialMouse& m, int dx, int dy, uint8_t buttons) {
  uint8_t x = static_cast<uint8_t>(dx);
  uint8_t y = static_cast<uint8_t>(dy);
  uint8_t first = kSync3Byte;
  if (buttons & hand_button::kLeft) first |= kLeft3Byte;
  if (buttons & hand_button::kRight) first |= kRight3Byte;
  first = static_cast<uint8_t>(first | ((y >> 6) << 2) | (x >> 6));
  m.report[0] = first;
  m.report[1] = x & kLow6Bits;
  m.report[2] = y & kLow6Bits;
  m.report_length = 3;
}

// The motion is split over the two pairs as it would have been sampled, half before the first
// pair went out and half after; the protocol counts +Y up.
void encode_5byte(SerialMouse& m, int dx, int dy, uint8_t buttons) {
  uint8_t pressed = 0;
  if (buttons & hand_button::kLeft) pressed |= kLeft5Byte;
  if (buttons & hand_button::kMiddle) pressed |= kMiddle5Byte;
  if (buttons & hand_button::kRight) pressed |= kRight5Byte;
  int up = -dy;
  int x1 = dx - dx / 2, y1 = up - up / 2;
  m.report[0] = static_cast<uint8_t>(kSync5Byte | (~pressed & kButtons5Byte));
  m.report[1] = static_cast<uint8_t>(x1);
  m.report[2] = static_cast<uint8_t>(y1);
  m.report[3] = static_cast<uint8_t>(dx - x1);
  m.report[4] = static_cast<uint8_t>(up - y1);
  m.report_length = 5;
}

// Samples the hand (which keeps each axis within what one report carries and owes the rest to
// the next); builds a report when it moved or a button changed.
bool start_report(Pc& pc) {
  SerialMouse& m = pc.serial_mouse;
  HandLimits limits;
  limits.max_count = m.five_byte ? kSerialMaxCount5Byte : kSerialMaxCount3Byte;
  HandSample s = hand_sample(pc, limits);
  uint8_t buttons = device_buttons(m, s.buttons);
  if (s.dx == 0 && s.dy == 0 && buttons == m.last_buttons) return false;
  if (m.five_byte)
    encode_5byte(m, s.dx, s.dy, buttons);
  else
    encode_3byte(m, s.dx, s.dy, buttons);
  m.report_sent = 0;
  m.last_buttons = buttons;
  ++m.reports;
  return true;
}

// A character as this mouse puts it on the line: 7N1 or 8N1 at 1200 baud.
LineChar mouse_char(const SerialMouse& m, uint8_t byte) {
  int data_bits = m.five_byte ? 8 : 7;
  return line_char(byte, data_bits, 1, m.byte_micros * kNanosPerMicro / (data_bits + 2));
}

bool power_on(const Pc& pc) { return uart_dtr_rts_on(pc) && !uart_break(pc); }

}  // namespace

void serial_mouse_boot(Pc& pc) {
  pc.serial_mouse = {};
  SerialMouse& m = pc.serial_mouse;
  uart_boot(pc);
  m.present = pc.config.mouse == MouseType::Serial || pc.config.mouse == MouseType::PcMouse;
  m.five_byte = pc.config.mouse == MouseType::PcMouse;
  m.byte_micros = m.five_byte ? kSerialByte8N1Micros : kSerialByte7N1Micros;
  if (m.present) timer_arm_in(pc, TimerId::SerialMouse, m.byte_micros);
}

// Power comes: the mouse starts afresh, its byte clock with it; the 3-byte mouse's first
// character is its identification. Power goes: the report on its way is cut off.
void serial_mouse_lines_changed(Pc& pc) {
  SerialMouse& m = pc.serial_mouse;
  if (!m.present) return;
  bool on = power_on(pc);
  if (on == m.powered) return;
  uart_line(pc, clock_now(pc), nullptr);  // the line stayed idle up to now
  m.powered = on;
  m.report_length = m.report_sent = 0;
  m.last_buttons = 0;
  m.identify = false;
  if (!on) return;
  ++m.power_ups;
  m.identify = !m.five_byte;
  timer_arm_in(pc, TimerId::SerialMouse, m.identify ? kSerialIdentificationMicros : m.byte_micros);
}

// Once a character time: the character that has just gone out on the line (the identification,
// or the next byte of the report, or, between reports, the first byte of a new one after the
// mouse sampled the hand), or an idle line. Unpowered, the mouse sends nothing and the hand's
// motion goes nowhere.
void serial_mouse_timer(Pc& pc) {
  SerialMouse& m = pc.serial_mouse;
  if (!m.present) return;
  timer_arm_in(pc, TimerId::SerialMouse, m.byte_micros);
  LineChar ch;
  bool sending = false;
  if (!m.powered) {
    HandLimits limits;
    limits.max_count = m.five_byte ? kSerialMaxCount5Byte : kSerialMaxCount3Byte;
    hand_sample(pc, limits);
  } else if (m.identify) {
    m.identify = false;
    ch = mouse_char(m, kSerialIdentification);
    sending = true;
  } else if (m.report_sent < m.report_length || start_report(pc)) {
    ch = mouse_char(m, m.report[m.report_sent++]);
    sending = true;
  }
  uart_line(pc, clock_now(pc), sending ? &ch : nullptr);
}

uint8_t serial_port_in(Pc& pc, uint16_t port) { return uart_port_in(pc, port); }
void serial_port_out(Pc& pc, uint16_t port, uint8_t value) { uart_port_out(pc, port, value); }

void serial_mouse_state(const Pc& pc, std::string& out) {
  const SerialMouse& m = pc.serial_mouse;
  char text[200];
  std::snprintf(text, sizeof text,
                "serial.present=%d\nserial.protocol=%s\nserial.powered=%d\nserial.reports=%u\nserial.buttons=%u\n",
                m.present ? 1 : 0, m.five_byte ? "5-byte" : "3-byte", m.powered ? 1 : 0, m.reports, m.last_buttons);
  out += text;
  uart_state(pc, out);
}

bool serial_mouse_motion_pending(const Pc& pc) {
  const SerialMouse& s = pc.serial_mouse;
  const Uart& u = s.uart;
  const bool interrupts = (u.ier & uart::kIerReceive) && (u.mcr & uart::kMcrOut2);
  return s.present && interrupts && ((s.powered && s.report_sent < s.report_length) || u.data_ready);
}
