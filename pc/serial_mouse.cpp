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

void update_irq(Pc& pc) {
  SerialMouse& m = pc.serial_mouse;
  bool level = (m.ier & uart::kIerReceive) && m.data_ready && (m.mcr & uart::kMcrOut2);
  if (level == m.irq_line) return;
  m.irq_line = level;
  if (level)
    pic_raise(pc, Irq::Com1);
  else
    pic_lower(pc, Irq::Com1);
}

// A character completes in the receiver: an unread one before it is lost (overrun).
void receive(Pc& pc, uint8_t byte) {
  SerialMouse& m = pc.serial_mouse;
  if (m.data_ready) m.overrun = true;
  m.rbr = byte;
  m.data_ready = true;
  update_irq(pc);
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

bool dlab(const SerialMouse& m) { return (m.lcr & uart::kLcrDlab) != 0; }

}  // namespace

void serial_mouse_boot(Pc& pc) {
  pc.serial_mouse = {};
  SerialMouse& m = pc.serial_mouse;
  m.present = pc.config.mouse == MouseType::Serial || pc.config.mouse == MouseType::PcMouse;
  m.five_byte = pc.config.mouse == MouseType::PcMouse;
  m.byte_micros = m.five_byte ? kSerialByte8N1Micros : kSerialByte7N1Micros;
  if (m.present) timer_arm_in(pc, TimerId::SerialMouse, m.byte_micros);
}

// Once a byte time: the next byte of the report lands in the receiver, or, between reports, the
// mouse samples the hand and the first byte of a new report lands.
void serial_mouse_timer(Pc& pc) {
  SerialMouse& m = pc.serial_mouse;
  if (!m.present) return;
  timer_arm_in(pc, TimerId::SerialMouse, m.byte_micros);
  if (m.report_sent >= m.report_length && !start_report(pc)) return;
  receive(pc, m.report[m.report_sent++]);
}

uint8_t serial_port_in(Pc& pc, uint16_t port) {
  SerialMouse& m = pc.serial_mouse;
  switch (port - uart::kCom1Base) {
    case uart::kData: {  // receive buffer (or divisor low byte)
      if (dlab(m)) return m.divisor_lo;
      uint8_t value = m.rbr;
      m.data_ready = false;
      update_irq(pc);
      return value;
    }
    case uart::kInterruptEnable:  // interrupt enable (or divisor high byte)
      return dlab(m) ? m.divisor_hi : m.ier;
    case uart::kInterruptId:  // interrupt identification: only the receive interrupt is modelled
      return ((m.ier & uart::kIerReceive) && m.data_ready) ? uart::kIirReceive : uart::kIirNone;
    case uart::kLineControl:  // line control
      return m.lcr;
    case uart::kModemControl:  // modem control
      return m.mcr;
    case uart::kLineStatus: {  // line status: the overrun bit clears when read
      uint8_t value = uart::kLsrThrEmpty | uart::kLsrTxEmpty;
      if (m.data_ready) value |= uart::kLsrDataReady;
      if (m.overrun) value |= uart::kLsrOverrun;
      m.overrun = false;
      return value;
    }
    case uart::kModemStatus:  // modem status: no line changes are modelled
      return 0x00;
    case uart::kScratch:  // scratch
      return m.scratch;
    default:
      return 0xFF;
  }
}

void serial_port_out(Pc& pc, uint16_t port, uint8_t value) {
  SerialMouse& m = pc.serial_mouse;
  switch (port - uart::kCom1Base) {
    case uart::kData:  // transmit holding (or divisor low byte): the mouse has no receiver
      if (dlab(m)) m.divisor_lo = value;
      break;
    case uart::kInterruptEnable:  // interrupt enable (or divisor high byte)
      if (dlab(m)) {
        m.divisor_hi = value;
      } else {
        m.ier = value & uart::kIerWritable;
        update_irq(pc);
      }
      break;
    case uart::kLineControl:  // line control: word length, DLAB
      m.lcr = value;
      break;
    case uart::kModemControl:  // modem control: DTR, RTS, OUT1, OUT2, loop
      m.mcr = value & uart::kMcrWritable;
      update_irq(pc);
      break;
    case uart::kScratch:  // scratch
      m.scratch = value;
      break;
    default:  // FIFO control (3FAh) and the status registers: nothing to do on an 8250
      break;
  }
}

void serial_mouse_state(const Pc& pc, std::string& out) {
  const SerialMouse& m = pc.serial_mouse;
  char text[320];
  std::snprintf(text, sizeof text,
                "serial.present=%d\nserial.protocol=%s\nserial.reports=%u\nserial.buttons=%u\n"
                "serial.ier=%02X\nserial.lcr=%02X\nserial.mcr=%02X\nserial.divisor=%u\n"
                "serial.data_ready=%d\nserial.overrun=%d\nserial.irq=%d\n",
                m.present ? 1 : 0, m.five_byte ? "5-byte" : "3-byte", m.reports, m.last_buttons, m.ier, m.lcr,
                m.mcr, static_cast<unsigned>(m.divisor_hi << 8 | m.divisor_lo), m.data_ready ? 1 : 0,
                m.overrun ? 1 : 0, m.irq_line ? 1 : 0);
  out += text;
}

bool serial_mouse_motion_pending(const Pc& pc) {
  const SerialMouse& s = pc.serial_mouse;
  const bool interrupts = (s.ier & uart::kIerReceive) && (s.mcr & uart::kMcrOut2);
  return s.present && interrupts && (s.report_sent < s.report_length || s.data_ready);
}
