#include "uart.h"

#include <cstdio>

#include "machine.h"

namespace {

// The port card sits with the mice it serves (the board has one serial port).
Uart& com1(Pc& pc) { return pc.serial_mouse.uart; }
const Uart& com1(const Pc& pc) { return pc.serial_mouse.uart; }

bool dlab(const Uart& u) { return (u.lcr & uart::kLcrDlab) != 0; }
bool loopback(const Uart& u) { return (u.mcr & uart::kMcrLoop) != 0; }

// The cause the interrupt identification register names, highest priority first.
uint8_t pending_cause(const Uart& u) {
  if ((u.ier & uart::kIerLineStatus) && (u.errors & uart::kLsrErrors)) return uart::kIirLineStatus;
  if ((u.ier & uart::kIerReceive) && u.data_ready) return uart::kIirReceive;
  if ((u.ier & uart::kIerThrEmpty) && u.thr_interrupt) return uart::kIirThrEmpty;
  return uart::kIirNone;  // no modem status changes: a mouse drives none of those lines
}

void update_irq(Pc& pc) {
  Uart& u = com1(pc);
  bool level = pending_cause(u) != uart::kIirNone && (u.mcr & uart::kMcrOut2);
  if (level == u.irq_line) return;
  u.irq_line = level;
  if (level)
    pic_raise(pc, Irq::Com1);
  else
    pic_lower(pc, Irq::Com1);
}

// A character completes in the receiver: an unread one before it is lost (overrun).
void receive(Pc& pc, uint8_t byte, uint8_t errors) {
  Uart& u = com1(pc);
  if (u.data_ready) u.errors |= uart::kLsrOverrun;
  u.rbr = byte;
  u.data_ready = true;
  u.errors |= errors;
  if (errors & (uart::kLsrFramingError | uart::kLsrBreak)) ++u.framing_errors;
  update_irq(pc);
}

// The line as the receiver sees it over one span: high, but where the character lies.
struct LineSpan {
  const LineChar* ch = nullptr;
  int64_t ch_start_ns = 0;

  int level(int64_t t) const {
    if (!ch || t < ch_start_ns) return 1;
    int64_t bit = (t - ch_start_ns) / ch->bit_ns;
    if (bit >= ch->bit_count) return 1;
    return (ch->bits >> bit) & 1;
  }
  // The first moment in [from, to) with the line at level, or -1.
  int64_t first(int level_wanted, int64_t from, int64_t to) const {
    if (level(from) == level_wanted) return from;
    if (!ch) return -1;
    int64_t bit = from < ch_start_ns ? 0 : (from - ch_start_ns) / ch->bit_ns + 1;
    for (; bit <= ch->bit_count; ++bit) {
      int64_t t = ch_start_ns + bit * ch->bit_ns;
      if (t >= to) return -1;
      int here = bit == ch->bit_count ? 1 : (ch->bits >> bit) & 1;
      if (here == level_wanted) return t;
    }
    return -1;
  }
};

int data_bits(const Uart& u) { return 5 + (u.lcr & uart::kLcrWordLength); }
bool has_parity(const Uart& u) { return (u.lcr & uart::kLcrParity) != 0; }

// The parity bit the receiver expects after data of the given width.
int expected_parity(const Uart& u, uint8_t data) {
  bool even = (u.lcr & uart::kLcrEvenParity) != 0;
  if (u.lcr & uart::kLcrStickParity) return even ? 0 : 1;
  int ones = __builtin_popcount(data);
  return even ? ones & 1 : (ones & 1) ^ 1;
}

// The character sampled whole (start, data, parity, one stop bit): into the receive buffer.
void complete_char(Pc& pc, int64_t stop_sample_ns) {
  Uart& u = com1(pc);
  int width = data_bits(u);
  uint8_t data = static_cast<uint8_t>((u.sample_bits >> 1) & ((1u << width) - 1));
  int stop = (u.sample_bits >> (u.sampled - 1)) & 1;
  uint8_t errors = 0;
  if (has_parity(u) && ((u.sample_bits >> (1 + width)) & 1) != expected_parity(u, data)) errors |= uart::kLsrParityError;
  if (!stop) errors |= uart::kLsrFramingError;
  bool line_break = u.sample_bits == 0;
  if (line_break) errors |= uart::kLsrBreak;
  receive(pc, data, errors);
  if (line_break) {
    u.phase = RxPhase::WaitMark;
  } else if (!stop) {
    // The low stop bit is taken for the start bit of the next character, already checked.
    u.phase = RxPhase::Char;
    u.char_start_ns = stop_sample_ns - uart_bit_ns(u) / 2;
    u.sampled = 1;
    u.sample_bits = 0;
  } else {
    u.phase = RxPhase::Hunt;
  }
}

// Runs the receiver over [u.line_ns, to) of the line.
void run_receiver(Pc& pc, const LineSpan& line, int64_t to) {
  Uart& u = com1(pc);
  int64_t pos = u.line_ns;
  for (;;) {
    if (u.phase == RxPhase::WaitMark) {
      int64_t t = line.first(1, pos, to);
      if (t < 0) break;
      pos = t;
      u.phase = RxPhase::Hunt;
    }
    if (u.phase == RxPhase::Hunt) {
      int64_t t = line.first(0, pos, to);
      if (t < 0) break;
      u.phase = RxPhase::Char;
      u.char_start_ns = t;
      u.sampled = 0;
      u.sample_bits = 0;
    }
    int64_t bit_ns = uart_bit_ns(u);
    int64_t sample_ns = u.char_start_ns + u.sampled * bit_ns + bit_ns / 2;
    if (sample_ns >= to) break;
    pos = sample_ns;
    int level = line.level(sample_ns);
    if (u.sampled == 0 && level) {  // a glitch, not a start bit
      u.phase = RxPhase::Hunt;
      continue;
    }
    u.sample_bits = static_cast<uint16_t>(u.sample_bits | (level << u.sampled));
    ++u.sampled;
    if (u.sampled == 1 + data_bits(u) + (has_parity(u) ? 1 : 0) + 1) complete_char(pc, sample_ns);
  }
  u.line_ns = to;
}

}  // namespace

LineChar line_char(uint8_t data, int data_bits, int stop_bits, int64_t bit_ns) {
  LineChar c;
  uint16_t stops = static_cast<uint16_t>((1u << stop_bits) - 1);
  c.bits = static_cast<uint16_t>(((data & ((1u << data_bits) - 1)) << 1) | (stops << (1 + data_bits)));
  c.bit_count = 1 + data_bits + stop_bits;
  c.bit_ns = bit_ns;
  return c;
}

// A divisor of 0 counts like 65536: the latch reloads the 16-bit counter as it runs out.
int64_t uart_bit_ns(const Uart& u) {
  int64_t divisor = u.divisor_hi << 8 | u.divisor_lo;
  if (divisor == 0) divisor = 0x10000;
  return divisor * 1000000000 / uart::kBaudClockHz;
}

// The 8250's master reset clears the line control, the interrupt enables and the modem control;
// the divisor latch is not reset: ours holds 0 until a driver programs it.
void uart_boot(Pc& pc) {
  com1(pc) = {};
  Uart& u = com1(pc);
  u.line_ns = clock_now(pc) * kNanosPerMicro;
}

void uart_line(Pc& pc, Micros until, const LineChar* ch) {
  Uart& u = com1(pc);
  int64_t to = until * kNanosPerMicro;
  if (to <= u.line_ns) return;
  LineSpan line;
  // In loopback the receiver hears the transmitter, not the line.
  if (ch && !loopback(u)) {
    line.ch = ch;
    line.ch_start_ns = to - ch->bit_count * ch->bit_ns;
  }
  run_receiver(pc, line, to);
}

bool uart_dtr_rts_on(const Pc& pc) {
  const Uart& u = com1(pc);
  return !loopback(u) && (u.mcr & uart::kMcrDtr) && (u.mcr & uart::kMcrRts);
}

bool uart_break(const Pc& pc) {
  const Uart& u = com1(pc);
  return !loopback(u) && (u.lcr & uart::kLcrBreak);
}

bool uart_receive_ready(const Pc& pc) {
  const Uart& u = com1(pc);
  return u.data_ready && (u.ier & uart::kIerReceive) && (u.mcr & uart::kMcrOut2);
}

uint8_t uart_port_in(Pc& pc, uint16_t port) {
  Uart& u = com1(pc);
  switch (port - uart::kCom1Base) {
    case uart::kData: {  // receive buffer (or divisor low byte)
      if (dlab(u)) return u.divisor_lo;
      uint8_t value = u.rbr;
      u.data_ready = false;
      update_irq(pc);
      return value;
    }
    case uart::kInterruptEnable:  // interrupt enable (or divisor high byte)
      return dlab(u) ? u.divisor_hi : u.ier;
    case uart::kInterruptId: {  // interrupt identification: reading it ends a THR-empty interrupt
      uint8_t cause = pending_cause(u);
      if (cause == uart::kIirThrEmpty) {
        u.thr_interrupt = false;
        update_irq(pc);
      }
      return cause;
    }
    case uart::kLineControl:  // line control
      return u.lcr;
    case uart::kModemControl:  // modem control
      return u.mcr;
    case uart::kLineStatus: {  // line status: the error bits clear when read
      uint8_t value = static_cast<uint8_t>(uart::kLsrThrEmpty | uart::kLsrTxEmpty | u.errors);
      if (u.data_ready) value |= uart::kLsrDataReady;
      u.errors = 0;
      update_irq(pc);
      return value;
    }
    case uart::kModemStatus: {  // modem status: the mouse drives no input; loopback reads the outputs
      if (!loopback(u)) return 0x00;
      uint8_t value = 0;
      if (u.mcr & uart::kMcrRts) value |= uart::kMsrCts;
      if (u.mcr & uart::kMcrDtr) value |= uart::kMsrDsr;
      if (u.mcr & uart::kMcrOut1) value |= uart::kMsrRi;
      if (u.mcr & uart::kMcrOut2) value |= uart::kMsrDcd;
      return value;
    }
    case uart::kScratch:  // scratch
      return u.scratch;
    default:
      return 0xFF;
  }
}

void uart_port_out(Pc& pc, uint16_t port, uint8_t value) {
  Uart& u = com1(pc);
  switch (port - uart::kCom1Base) {
    case uart::kData:  // transmit holding (or divisor low byte)
      if (dlab(u)) {
        u.divisor_lo = value;
        break;
      }
      // The mouse has no receiver; in loopback the byte comes back (at once: the character
      // time is not modelled). The holding register is empty again straight away.
      if (loopback(u)) receive(pc, value, 0);
      u.thr_interrupt = true;
      update_irq(pc);
      break;
    case uart::kInterruptEnable:  // interrupt enable (or divisor high byte)
      if (dlab(u)) {
        u.divisor_hi = value;
        break;
      }
      // Enabling the THR-empty interrupt while the register is empty raises it at once.
      if ((value & uart::kIerThrEmpty) && !(u.ier & uart::kIerThrEmpty)) u.thr_interrupt = true;
      u.ier = value & uart::kIerWritable;
      update_irq(pc);
      break;
    case uart::kLineControl:  // line control: word length, stop bits, parity, break, DLAB
      u.lcr = value;
      serial_mouse_lines_changed(pc);
      break;
    case uart::kModemControl:  // modem control: DTR, RTS, OUT1, OUT2, loop
      u.mcr = value & uart::kMcrWritable;
      update_irq(pc);
      serial_mouse_lines_changed(pc);
      break;
    case uart::kScratch:  // scratch
      u.scratch = value;
      break;
    default:  // FIFO control (3FAh) and the status registers: nothing to do on an 8250
      break;
  }
}

void uart_state(const Pc& pc, std::string& out) {
  const Uart& u = com1(pc);
  char text[256];
  std::snprintf(text, sizeof text,
                "serial.ier=%02X\nserial.lcr=%02X\nserial.mcr=%02X\nserial.divisor=%u\n"
                "serial.data_ready=%d\nserial.overrun=%d\nserial.framing_errors=%u\nserial.irq=%d\n",
                u.ier, u.lcr, u.mcr, static_cast<unsigned>(u.divisor_hi << 8 | u.divisor_lo), u.data_ready ? 1 : 0,
                (u.errors & uart::kLsrOverrun) ? 1 : 0, u.framing_errors, u.irq_line ? 1 : 0);
  out += text;
}
