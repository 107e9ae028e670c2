#include "ps2_mouse.h"

#include <cstdio>
#include <cstdlib>

#include "machine.h"

namespace {

constexpr uint8_t kDefaultRateHz = 100;
constexpr uint8_t kDefaultResolution = 2;  // 4 counts per mm
constexpr uint8_t kMaxResolution = 3;      // 8 counts per mm

bool valid_rate(uint8_t rate_hz) {
  switch (rate_hz) {
    case 10: case 20: case 40: case 60: case 80: case 100: case 200: return true;
    default: return false;
  }
}

Micros sample_period_us(const Ps2Mouse& m) { return kMicrosPerSecond / m.rate_hz; }

// A device that takes part in the protocol at all: present, and not faulted to silence.
bool answers(const Pc& pc) { return pc.ps2_mouse.present && pc.config.fault != Fault::Ps2Silent; }

// A device that runs its command set and sends what it samples: present, with none of the
// mouse's own faults (a fault of another device leaves it alone).
bool working(const Pc& pc) {
  return pc.ps2_mouse.present && pc.config.fault != Fault::Ps2Silent && pc.config.fault != Fault::Ps2Resend;
}

// --- the outgoing FIFO and the wire -------------------------------------------------------------

Ps2OutByte& fifo_at(Ps2Mouse& m, int i) { return m.fifo[(m.fifo_head + i) % kPs2FifoSize]; }

void arm(Pc& pc) {
  const Ps2Mouse& m = pc.ps2_mouse;
  Micros due = m.byte_due < m.next_sample ? m.byte_due : m.next_sample;
  if (due == kNever)
    timer_disarm(pc, TimerId::Ps2Mouse);
  else
    timer_arm(pc, TimerId::Ps2Mouse, due);
}

// Puts the head byte on the wire, if there is one and nothing is being sent.
void start_head(Pc& pc) {
  Ps2Mouse& m = pc.ps2_mouse;
  if (m.fifo_count == 0 || m.byte_due != kNever || m.held) return;
  m.byte_due = clock_now(pc) + fifo_at(m, 0).gap_us;
}

void queue(Pc& pc, uint8_t value, Micros gap_us = kPs2ByteMicros, bool packet = false, bool packet_end = false) {
  Ps2Mouse& m = pc.ps2_mouse;
  // Only a host that keeps sending without ever reading fills the FIFO; a real device would have
  // lost those replies on the inhibited wire as well.
  if (m.fifo_count == kPs2FifoSize) return;
  Ps2OutByte& b = m.fifo[(m.fifo_head + m.fifo_count) % kPs2FifoSize];
  b = Ps2OutByte{value, packet, packet_end, gap_us};
  ++m.fifo_count;
  start_head(pc);
}

void pop_head(Ps2Mouse& m) {
  m.fifo_head = (m.fifo_head + 1) % kPs2FifoSize;
  --m.fifo_count;
}

void clear_output(Ps2Mouse& m) {
  m.fifo_head = m.fifo_count = 0;
  m.byte_due = kNever;
  m.held = false;
}

// The host pulled the clock low to send: a stream packet not yet handed to the controller is
// abandoned (its motion went with it: the counters were cleared when it was made). Command
// replies stay, so a reply never follows the rest of a packet.
void drop_packet(Ps2Mouse& m) {
  if (m.fifo_count == 0) return;
  bool head_dropped = fifo_at(m, 0).packet;
  int kept = 0;
  for (int i = 0; i < m.fifo_count; ++i) {
    Ps2OutByte b = fifo_at(m, i);
    if (!b.packet) m.fifo[(m.fifo_head + kept++) % kPs2FifoSize] = b;
  }
  m.fifo_count = kept;
  if (head_dropped) {
    m.byte_due = kNever;
    m.held = false;
  }
}

// The head byte has been clocked out: the controller takes it or holds the clock low.
void finish_head(Pc& pc) {
  Ps2Mouse& m = pc.ps2_mouse;
  m.byte_due = kNever;
  if (m.fifo_count == 0) return;
  const Ps2OutByte b = fifo_at(m, 0);
  if (!kbc_aux_byte(pc, b.value, b.packet ? AuxByteKind::Packet : AuxByteKind::Reply)) {
    m.held = true;  // sent again when the controller says its buffer is free
    return;
  }
  pop_head(m);
  if (b.packet_end) ++m.packets_sent;
  start_head(pc);
}

// --- replies -------------------------------------------------------------------------------------

void set_unit(Ps2Mouse& m, const uint8_t* bytes, int n) {
  for (int i = 0; i < n; ++i) m.unit[i] = bytes[i];
  m.unit_length = n;
}

void ack(Pc& pc) {
  const uint8_t a = ps2_reply::kAck;
  queue(pc, a);
  set_unit(pc.ps2_mouse, &a, 1);
}

// FAh and then the bytes of a multi-byte reply; those bytes are the unit FEh resends.
void ack_with(Pc& pc, const uint8_t* bytes, int n) {
  queue(pc, ps2_reply::kAck);
  for (int i = 0; i < n; ++i) queue(pc, bytes[i]);
  set_unit(pc.ps2_mouse, bytes, n);
}

// The documented answer to an invalid byte: FEh, and FCh when a second one follows in a row,
// after which the device gives up the command it was in. (Emulators commonly ACK any argument
// and store it; a real mouse does not.) Neither reply replaces the unit FEh resends.
void invalid(Pc& pc) {
  Ps2Mouse& m = pc.ps2_mouse;
  if (++m.invalid_run < 2) {
    queue(pc, ps2_reply::kResend);
    return;
  }
  queue(pc, ps2_reply::kError);
  m.invalid_run = 0;
  m.await = Ps2Await::None;
}

void resend(Pc& pc) {
  Ps2Mouse& m = pc.ps2_mouse;
  for (int i = 0; i < m.unit_length; ++i) queue(pc, m.unit[i]);
}

// --- state ---------------------------------------------------------------------------------------

void reset_counters(Ps2Mouse& m) {
  m.x = {};
  m.y = {};
}

void load_defaults(Pc& pc) {
  Ps2Mouse& m = pc.ps2_mouse;
  m.mode = Ps2Mode::Stream;
  m.reporting = false;
  m.scaling_2to1 = false;
  m.resolution_code = kDefaultResolution;
  m.rate_hz = kDefaultRateHz;
  m.await = Ps2Await::None;
  m.invalid_run = 0;
  reset_counters(m);
}

void set_rate(Pc& pc, uint8_t rate_hz) {
  Ps2Mouse& m = pc.ps2_mouse;
  m.rate_hz = rate_hz;
  m.next_sample = clock_now(pc) + sample_period_us(m);
}

uint8_t status_byte(const Ps2Mouse& m) {
  uint8_t s = 0;
  if (m.mode == Ps2Mode::Remote) s |= ps2_status_bit::kRemote;
  if (m.reporting) s |= ps2_status_bit::kReporting;
  if (m.scaling_2to1) s |= ps2_status_bit::kScaling2to1;
  if (m.buttons & hand_button::kLeft) s |= ps2_status_bit::kLeft;
  if (m.buttons & hand_button::kMiddle) s |= ps2_status_bit::kMiddle;
  if (m.buttons & hand_button::kRight) s |= ps2_status_bit::kRight;
  return s;
}

// FFh: the output queue is discarded, FA, the self-test, AA 00; defaults, wrap off.
void reset(Pc& pc) {
  Ps2Mouse& m = pc.ps2_mouse;
  clear_output(m);
  load_defaults(pc);
  m.wrap = false;
  m.reported_buttons = m.buttons;
  set_rate(pc, kDefaultRateHz);
  queue(pc, ps2_reply::kAck);
  queue(pc, ps2_reply::kSelfTestPassed, kPs2SelfTestMicros + kPs2ByteMicros);
  queue(pc, ps2_reply::kDeviceId);
  const uint8_t unit[] = {ps2_reply::kSelfTestPassed, ps2_reply::kDeviceId};
  set_unit(m, unit, 2);
  m.self_test_end = clock_now(pc) + kPs2ByteMicros + kPs2SelfTestMicros;
}

// EBh and stream reports: the packet for the counters, which are then cleared.
std::array<uint8_t, 3> take_packet(Ps2Mouse& m, bool scaled) {
  Ps2Counter x = scaled ? ps2_scale_2to1(m.x) : m.x;
  Ps2Counter y = scaled ? ps2_scale_2to1(m.y) : m.y;
  reset_counters(m);
  m.reported_buttons = m.buttons;
  return ps2_encode_packet(x, y, m.buttons);
}

void argument(Pc& pc, uint8_t byte) {
  Ps2Mouse& m = pc.ps2_mouse;
  bool ok = m.await == Ps2Await::Resolution ? byte <= kMaxResolution : valid_rate(byte);
  if (!ok) {
    invalid(pc);  // the device keeps waiting for a good argument
    return;
  }
  if (m.await == Ps2Await::Resolution)
    m.resolution_code = byte;
  else
    set_rate(pc, byte);
  m.await = Ps2Await::None;
  m.invalid_run = 0;
  reset_counters(m);
  ack(pc);
}

void command(Pc& pc, uint8_t byte) {
  Ps2Mouse& m = pc.ps2_mouse;
  if (byte == ps2_cmd::kResend) {
    // FEh: the last unit again, with no FA; never an FEh of the device's own.
    resend(pc);
    return;
  }
  if (byte == ps2_cmd::kReset) {
    reset(pc);
    return;
  }
  if (m.await != Ps2Await::None) {
    argument(pc, byte);
    return;
  }
  switch (byte) {
    // E6h: scaling 1:1 (the counters are kept)
    case ps2_cmd::kSetScaling1to1: m.scaling_2to1 = false; ack(pc); break;
    // E7h: scaling 2:1, applied to stream reports only
    case ps2_cmd::kSetScaling2to1: m.scaling_2to1 = true; ack(pc); break;
    // E8h: set resolution, argument follows
    case ps2_cmd::kSetResolution: m.await = Ps2Await::Resolution; ack(pc); break;
    // E9h: status request
    case ps2_cmd::kStatusRequest: {
      const uint8_t status[] = {status_byte(m), m.resolution_code, m.rate_hz};
      reset_counters(m);
      ack_with(pc, status, 3);
      break;
    }
    // EAh: stream mode
    case ps2_cmd::kSetStreamMode: m.mode = Ps2Mode::Stream; reset_counters(m); ack(pc); break;
    // EBh: read data, in either mode, always a packet, never scaled
    case ps2_cmd::kReadData: {
      std::array<uint8_t, 3> p = take_packet(m, false);
      ack_with(pc, p.data(), 3);
      break;
    }
    // ECh outside wrap mode: acknowledged, counters cleared, the mode unchanged
    case ps2_cmd::kResetWrapMode: reset_counters(m); ack(pc); break;
    // EEh: wrap (echo) mode; stream or remote is kept for ECh to return to
    case ps2_cmd::kSetWrapMode: m.wrap = true; reset_counters(m); ack(pc); break;
    // F0h: remote mode
    case ps2_cmd::kSetRemoteMode: m.mode = Ps2Mode::Remote; reset_counters(m); ack(pc); break;
    // F2h: device ID
    case ps2_cmd::kGetDeviceId: {
      const uint8_t id = ps2_reply::kDeviceId;
      reset_counters(m);
      ack_with(pc, &id, 1);
      break;
    }
    // F3h: set sample rate, argument follows
    case ps2_cmd::kSetSampleRate: m.await = Ps2Await::SampleRate; ack(pc); break;
    // F4h: enable data reporting (motion and buttons from before it are never reported)
    case ps2_cmd::kEnableReporting:
      m.reporting = true;
      reset_counters(m);
      m.reported_buttons = m.buttons;
      ack(pc);
      break;
    // F5h: disable data reporting; sampling goes on
    case ps2_cmd::kDisableReporting: m.reporting = false; reset_counters(m); ack(pc); break;
    // F6h: set defaults (stream mode, disabled), no self-test
    case ps2_cmd::kSetDefaults: load_defaults(pc); set_rate(pc, kDefaultRateHz); ack(pc); break;
    // anything else is not a mouse command
    default: invalid(pc); return;
  }
  m.invalid_run = 0;
}

// Wrap mode: everything is echoed and not acted upon, except ECh and FFh.
void wrap_byte(Pc& pc, uint8_t byte) {
  Ps2Mouse& m = pc.ps2_mouse;
  if (byte == ps2_cmd::kReset) {
    reset(pc);
  } else if (byte == ps2_cmd::kResetWrapMode) {
    m.wrap = false;
    reset_counters(m);
    ack(pc);
  } else {
    queue(pc, byte);
    set_unit(m, &byte, 1);
  }
}

// --- sampling ------------------------------------------------------------------------------------

bool may_stream(const Ps2Mouse& m) {
  return m.mode == Ps2Mode::Stream && m.reporting && !m.wrap && m.await == Ps2Await::None;
}

void sample(Pc& pc) {
  Ps2Mouse& m = pc.ps2_mouse;
  HandLimits limits;
  limits.max_count = kPs2CounterMax;
  limits.resolution_code = m.resolution_code;
  limits.scaling_2to1 = m.scaling_2to1;
  HandSample s = hand_sample(pc, limits);
  if (!working(pc)) return;  // a faulty mouse is still moved by the hand; nothing comes of it
  ps2_counter_add(m.x, s.dx);
  ps2_counter_add(m.y, -s.dy);  // the hand's +Y is down the screen, the mouse's is away from the user
  m.buttons = s.buttons & (hand_button::kLeft | hand_button::kRight | hand_button::kMiddle);
  if (!may_stream(m) || clock_now(pc) < m.self_test_end) return;
  bool changed = m.x.value != 0 || m.y.value != 0 || m.buttons != m.reported_buttons;
  // Back-pressure: while a byte waits (a packet or a reply), the motion stays in the counters.
  if (!changed || m.fifo_count > 0) return;
  std::array<uint8_t, 3> p = take_packet(m, m.scaling_2to1);
  queue(pc, p[0], kPs2ByteMicros, true);
  queue(pc, p[1], kPs2ByteMicros, true);
  queue(pc, p[2], kPs2ByteMicros, true, true);
  set_unit(m, p.data(), 3);
}

}  // namespace

// --- pure helpers --------------------------------------------------------------------------------

void ps2_counter_add(Ps2Counter& c, int delta) {
  if (c.overflow) return;
  long v = static_cast<long>(c.value) + delta;
  if (v > kPs2CounterMax || v < -kPs2CounterMax) {
    c.value = v > 0 ? kPs2CounterMax : -kPs2CounterMax;
    c.overflow = true;
    return;
  }
  c.value = static_cast<int>(v);
}

Ps2Counter ps2_scale_2to1(Ps2Counter c) {
  static constexpr int kSmall[] = {0, 1, 1, 3, 6, 9};
  int magnitude = std::abs(c.value);
  int scaled = magnitude <= 5 ? kSmall[magnitude] : 2 * magnitude;
  Ps2Counter out;
  out.overflow = c.overflow;
  if (scaled > kPs2CounterMax) {
    scaled = kPs2CounterMax;
    out.overflow = true;
  }
  out.value = c.value < 0 ? -scaled : scaled;
  return out;
}

std::array<uint8_t, 3> ps2_encode_packet(Ps2Counter x, Ps2Counter y, uint8_t buttons) {
  uint8_t b1 = ps2_packet_bit::kAlwaysOne;
  if (buttons & hand_button::kLeft) b1 |= ps2_packet_bit::kLeft;
  if (buttons & hand_button::kRight) b1 |= ps2_packet_bit::kRight;
  if (buttons & hand_button::kMiddle) b1 |= ps2_packet_bit::kMiddle;
  if (x.value < 0) b1 |= ps2_packet_bit::kXNegative;
  if (y.value < 0) b1 |= ps2_packet_bit::kYNegative;
  if (x.overflow) b1 |= ps2_packet_bit::kXOverflow;
  if (y.overflow) b1 |= ps2_packet_bit::kYOverflow;
  return {b1, static_cast<uint8_t>(x.value & 0xFF), static_cast<uint8_t>(y.value & 0xFF)};
}

// --- the device ------------------------------------------------------------------------------------

void ps2_mouse_boot(Pc& pc) {
  pc.ps2_mouse = {};
  Ps2Mouse& m = pc.ps2_mouse;
  m.present = pc.config.mouse == MouseType::Ps2;
  if (m.present) m.next_sample = clock_now(pc) + sample_period_us(m);
  arm(pc);
}

bool ps2_mouse_receive(Pc& pc, uint8_t byte) {
  Ps2Mouse& m = pc.ps2_mouse;
  if (!m.present) return false;
  if (!answers(pc)) return true;  // silent: clocks the byte in and never answers
  if (pc.config.fault == Fault::Ps2Resend) {
    queue(pc, ps2_reply::kResend);
    arm(pc);
    return true;
  }
  // During the self-test after FFh the device takes no notice of what it is sent.
  if (clock_now(pc) < m.self_test_end) return true;
  drop_packet(m);
  if (m.wrap)
    wrap_byte(pc, byte);
  else
    command(pc, byte);
  start_head(pc);
  arm(pc);
  return true;
}

void ps2_mouse_kbc_ready(Pc& pc) {
  Ps2Mouse& m = pc.ps2_mouse;
  if (!m.held) return;
  // The controller released the clock: the held byte goes out again, a byte time from now.
  m.held = false;
  m.byte_due = clock_now(pc) + kPs2ByteMicros;
  arm(pc);
}

void ps2_mouse_timer(Pc& pc) {
  Ps2Mouse& m = pc.ps2_mouse;
  Micros now = clock_now(pc);
  if (m.byte_due <= now) finish_head(pc);
  if (m.next_sample <= now) {
    m.next_sample += sample_period_us(m);
    if (m.next_sample <= now) m.next_sample = now + sample_period_us(m);
    sample(pc);
  }
  arm(pc);
}

void ps2_mouse_state(const Pc& pc, std::string& out) {
  const Ps2Mouse& m = pc.ps2_mouse;
  char text[512];
  std::snprintf(text, sizeof text,
                "ps2.present=%d\nps2.mode=%s\nps2.reporting=%d\nps2.rate=%u\nps2.resolution=%u\n"
                "ps2.scaling=%s\nps2.wrap=%d\nps2.buttons=%u\nps2.counter_x=%d\nps2.counter_y=%d\n"
                "ps2.overflow_x=%d\nps2.overflow_y=%d\nps2.packets=%u\n",
                m.present ? 1 : 0, m.mode == Ps2Mode::Remote ? "remote" : "stream", m.reporting ? 1 : 0,
                m.rate_hz, m.resolution_code, m.scaling_2to1 ? "2:1" : "1:1", m.wrap ? 1 : 0, m.buttons,
                m.x.value, m.y.value, m.x.overflow ? 1 : 0, m.y.overflow ? 1 : 0, m.packets_sent);
  out += text;
}

bool ps2_mouse_motion_pending(const Pc& pc) {
  const Ps2Mouse& m = pc.ps2_mouse;
  if (!m.present) return false;
  bool streams = m.mode == Ps2Mode::Stream && m.reporting && !m.wrap && m.await == Ps2Await::None;
  if (streams && (m.x.value != 0 || m.y.value != 0 || m.x.overflow || m.y.overflow)) return true;
  for (int i = 0; i < m.fifo_count; ++i)
    if (m.fifo[(m.fifo_head + i) % kPs2FifoSize].packet) return true;
  return false;
}
