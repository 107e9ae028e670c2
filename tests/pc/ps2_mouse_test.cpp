// The PS/2 mouse against the wire: bytes sent through the 8042 (D4h) and read back from 60h with
// the aux interrupt off, on virtual time.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <vector>

#include "pc_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Packet = std::array<uint8_t, 3>;

constexpr uint8_t kAuxFull = kbc_status::kOutputFull | kbc_status::kAuxData;
constexpr Micros kReplyWindowUs = 30 * kMicrosPerMs;  // long enough for FF's FA AA 00

// A PC whose test code is the only reader of the controller: command byte 45h (aux interface on,
// aux interrupt off), so every device byte waits at 60h.
class MouseWire {
 public:
  // No driver: nobody else talks to the device.
  explicit MouseWire(Fault fault = Fault::None)
      : t(pc_config(MouseType::Ps2, DriverKind::None, DisplayType::Color, fault)) {
    t.out(0x64, 0x60);
    t.out(0x60, 0x45);
    collect(kReplyWindowUs);
  }

  Pc& pc() { return t.pc(); }

  void send(uint8_t byte) {
    t.out(0x64, 0xD4);
    t.out(0x60, byte);
  }

  bool aux_waiting() { return (t.in(0x64) & kAuxFull) == kAuxFull; }

  // Runs span_us, reading every device byte as soon as the controller has it.
  Bytes collect(Micros span_us) {
    Bytes bytes;
    Micros end = t.now() + span_us;
    for (;;) {
      while (aux_waiting()) bytes.push_back(t.in(0x60));
      if (t.now() >= end) return bytes;
      Micros next = clock_next_due(pc());
      t.run_us((next < end ? next : end) - t.now() + 1);
    }
  }

  // Each byte sent, then its replies collected.
  Bytes talk(const Bytes& sent) {
    Bytes back;
    for (uint8_t b : sent) {
      send(b);
      Bytes r = collect(kReplyWindowUs);
      back.insert(back.end(), r.begin(), r.end());
    }
    return back;
  }

  // Runs until just after the device's next sample, so that motion given now lands in one sample.
  void align_to_sample() {
    Micros next = pc().ps2_mouse.next_sample;
    if (next > t.now()) t.run_us(next - t.now() + 1);
  }

  TestPc t;
};

std::vector<Packet> packets_of(const Bytes& bytes) {
  std::vector<Packet> out;
  for (size_t i = 0; i + 2 < bytes.size(); i += 3) out.push_back({bytes[i], bytes[i + 1], bytes[i + 2]});
  return out;
}

int packet_dx(const Packet& p) { return (p[0] & 0x10) ? p[1] - 256 : p[1]; }

// --- T1: command / response ----------------------------------------------------------------------

struct CommandCase {
  const char* name;
  Bytes sent;
  Bytes expected;
  uint8_t buttons = 0;
};

TEST(Ps2Mouse, CommandReplies) {
  const CommandCase cases[] = {
      {"reset", {0xFF}, {0xFA, 0xAA, 0x00}},
      {"defaults in the status", {0xE9}, {0xFA, 0x00, 0x02, 0x64}},
      {"remote, enable, 2:1 bits", {0xF0, 0xF4, 0xE7, 0xE9}, {0xFA, 0xFA, 0xFA, 0xFA, 0x70, 0x02, 0x64}},
      {"arguments: code, not counts/mm", {0xE8, 0x03, 0xF3, 0xC8, 0xE9},
       {0xFA, 0xFA, 0xFA, 0xFA, 0xFA, 0x00, 0x03, 0xC8}},
      {"status button order", {0xE9}, {0xFA, 0x05, 0x02, 0x64}, hand_button::kLeft | hand_button::kRight},
      {"middle button in status bit 1", {0xE9}, {0xFA, 0x02, 0x02, 0x64}, hand_button::kMiddle},
      {"invalid rate: FE, then FC", {0xF3, 0x07, 0x07}, {0xFA, 0xFE, 0xFC}},
      {"invalid resolution keeps the argument awaited", {0xE8, 0x04, 0x01, 0xE9},
       {0xFA, 0xFE, 0xFA, 0xFA, 0x00, 0x01, 0x64}},
      {"unknown commands: FE, then FC", {0xE1, 0xED}, {0xFE, 0xFC}},
      {"wrap echoes, ECh returns", {0xEE, 0xE9, 0xF4, 0x55, 0xFE, 0xEC, 0xE9},
       {0xFA, 0xE9, 0xF4, 0x55, 0xFE, 0xFA, 0xFA, 0x00, 0x02, 0x64}},
      {"ECh returns to remote", {0xF0, 0xEE, 0xEC, 0xE9}, {0xFA, 0xFA, 0xFA, 0xFA, 0x40, 0x02, 0x64}},
      {"FFh honoured in wrap mode", {0xEE, 0xFF, 0xE9}, {0xFA, 0xFA, 0xAA, 0x00, 0xFA, 0x00, 0x02, 0x64}},
      {"ECh outside wrap: ACK, no mode change", {0xEC, 0xE9}, {0xFA, 0xFA, 0x00, 0x02, 0x64}},
      {"F6h reloads defaults", {0xF3, 0x28, 0xF0, 0xF4, 0xF6, 0xE9},
       {0xFA, 0xFA, 0xFA, 0xFA, 0xFA, 0xFA, 0x00, 0x02, 0x64}},
      {"FFh while an argument is awaited", {0xF3, 0xFF}, {0xFA, 0xFA, 0xAA, 0x00}},
      {"ID", {0xF2}, {0xFA, 0x00}},
      {"resend: the status bytes, no FA, never FE", {0xE9, 0xFE, 0xFE},
       {0xFA, 0x00, 0x02, 0x64, 0x00, 0x02, 0x64, 0x00, 0x02, 0x64}},
      {"resend after a lone FA", {0xF5, 0xFE}, {0xFA, 0xFA}},
      {"resend after an invalid byte: the unit before it", {0xF2, 0xE1, 0xFE}, {0xFA, 0x00, 0xFE, 0x00}},
      {"resend after reset", {0xFF, 0xFE}, {0xFA, 0xAA, 0x00, 0xAA, 0x00}},
  };
  for (const CommandCase& c : cases) {
    SCOPED_TRACE(c.name);
    MouseWire w;
    ASSERT_EQ(w.talk({0xFF}), (Bytes{0xFA, 0xAA, 0x00}));
    if (c.buttons) {
      hand_buttons(w.pc(), c.buttons);
      w.collect(kReplyWindowUs);
    }
    EXPECT_EQ(w.talk(c.sent), c.expected);
  }
}

TEST(Ps2Mouse, SelfTestResultComesAfterTheAck) {
  MouseWire w;
  w.send(0xFF);
  EXPECT_EQ(w.collect(3 * kMicrosPerMs), (Bytes{0xFA}));
  EXPECT_EQ(w.collect(kReplyWindowUs), (Bytes{0xAA, 0x00}));
}

TEST(Ps2Mouse, FaultsSilenceOrResend) {
  MouseWire silent(Fault::Ps2Silent);
  EXPECT_TRUE(silent.talk({0xFF, 0xE9, 0xF4}).empty());

  MouseWire resend(Fault::Ps2Resend);
  EXPECT_EQ(resend.talk({0xFF, 0xE9, 0xF4, 0xFE}), (Bytes{0xFE, 0xFE, 0xFE, 0xFE}));
  // The hand still moves a faulty mouse: its motion is taken (and goes nowhere).
  for (MouseWire* w : {&silent, &resend}) {
    hand_move(w->pc(), 100, 0, 100 * kMicrosPerMs);
    EXPECT_TRUE(w->collect(200 * kMicrosPerMs).empty());
    EXPECT_FALSE(hand_busy(w->pc()));
  }
}

// A fault of another device (the clock refusing its alarm) once left the mouse answering but
// never reporting motion.
TEST(Ps2Mouse, AnotherDevicesFaultLeavesTheMouseWorking) {
  MouseWire w(Fault::RtcAlarm);
  ASSERT_EQ(w.talk({0xF4}), (Bytes{0xFA}));
  hand_move(w.pc(), 30, 0, 0);
  std::vector<Packet> p = packets_of(w.collect(kReplyWindowUs));
  ASSERT_EQ(p.size(), 1u);
  EXPECT_EQ(packet_dx(p[0]), 30);
}

// --- T2: packet encoding -------------------------------------------------------------------------

struct PacketCase {
  int dx, dy;  // +Y up, before saturation
  uint8_t buttons;
  Packet bytes;
};

TEST(Ps2Mouse, PacketEncoding) {
  const PacketCase cases[] = {
      {0, 0, hand_button::kLeft, {0x09, 0x00, 0x00}},
      {1, 0, 0, {0x08, 0x01, 0x00}},
      {-1, 0, 0, {0x18, 0xFF, 0x00}},
      {0, 1, 0, {0x08, 0x00, 0x01}},
      {0, -1, 0, {0x28, 0x00, 0xFF}},
      {255, -255, hand_button::kMiddle | hand_button::kRight, {0x2E, 0xFF, 0x01}},
      {300, 0, 0, {0x48, 0xFF, 0x00}},
      {-300, -300, 0, {0xF8, 0x01, 0x01}},
  };
  for (const PacketCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.dx << "," << c.dy);
    Ps2Counter x, y;
    ps2_counter_add(x, c.dx);
    ps2_counter_add(y, c.dy);
    EXPECT_EQ(ps2_encode_packet(x, y, c.buttons), c.bytes);
  }
}

TEST(Ps2Mouse, OverflowedCounterStopsUntilReset) {
  Ps2Counter c;
  ps2_counter_add(c, 200);
  ps2_counter_add(c, 100);
  ps2_counter_add(c, -100);
  EXPECT_EQ(c, (Ps2Counter{255, true}));
}

// Motion through the hand and the counters, read with EBh in remote mode (+Y up on the wire,
// down for the hand).
TEST(Ps2Mouse, ReadDataReportsTheCounters) {
  struct Case {
    int hand_dx, hand_dy;
    Packet bytes;
  };
  const Case cases[] = {
      {0, -1, {0x08, 0x00, 0x01}},
      {300, 0, {0x48, 0xFF, 0x00}},
      {-300, 300, {0xF8, 0x01, 0x01}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.hand_dx << "," << c.hand_dy);
    MouseWire w;
    ASSERT_EQ(w.talk({0xF0}), (Bytes{0xFA}));
    hand_move(w.pc(), c.hand_dx, c.hand_dy, 20 * kMicrosPerMs);
    w.collect(50 * kMicrosPerMs);
    EXPECT_EQ(w.talk({0xEB}), (Bytes{0xFA, c.bytes[0], c.bytes[1], c.bytes[2]}));
    // The counters were cleared by the read; FEh gives the same packet again.
    EXPECT_EQ(w.talk({0xEB, 0xFE}), (Bytes{0xFA, 0x08, 0x00, 0x00, 0x08, 0x00, 0x00}));
  }
}

TEST(Ps2Mouse, CountersClearedByCommandsThatResetThem) {
  struct Case {
    Bytes commands;
    int left;  // what EBh then reports of 40 counts
  };
  const Case cases[] = {
      {{}, 40},           {{0xE6}, 40},       {{0xE7}, 40},       {{0xE8, 0x02}, 0}, {{0xE9}, 0},
      {{0xEA}, 0},        {{0xEC}, 0},        {{0xF0}, 0},        {{0xF2}, 0},       {{0xF3, 0x64}, 0},
      {{0xF4}, 0},        {{0xF5}, 0},        {{0xF6}, 0},        {{0xEE, 0xEC}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << (c.commands.empty() ? 0 : int{c.commands[0]}));
    MouseWire w;
    ASSERT_EQ(w.talk({0xF0}), (Bytes{0xFA}));
    hand_move(w.pc(), 40, 0, 10 * kMicrosPerMs);
    w.collect(50 * kMicrosPerMs);
    w.talk(c.commands);
    Bytes r = w.talk({0xEB});
    ASSERT_EQ(r.size(), 4u);
    EXPECT_EQ(r[2], c.left);
  }
}

// --- T3: 2:1 scaling ----------------------------------------------------------------------------

TEST(Ps2Mouse, ScalingTable) {
  const int in[] = {0, 1, 2, 3, 4, 5, 6, 100, 127, 128, -1, -4, -6};
  const int out[] = {0, 1, 1, 3, 6, 9, 12, 200, 254, 255, -1, -6, -12};
  for (size_t i = 0; i < sizeof in / sizeof in[0]; ++i) {
    SCOPED_TRACE(in[i]);
    Ps2Counter s = ps2_scale_2to1(Ps2Counter{in[i], false});
    EXPECT_EQ(s.value, out[i]);
    EXPECT_EQ(s.overflow, in[i] == 128);
  }
}

// The same motion seen as a 2:1 stream report and as an EBh read.
TEST(Ps2Mouse, ScalingAppliesToStreamReportsOnly) {
  struct Case {
    int counter;
    int stream;
    bool overflow;
  };
  const Case cases[] = {{1, 1, false}, {2, 1, false}, {3, 3, false}, {4, 6, false},   {5, 9, false},
                        {6, 12, false}, {-4, -6, false}, {200, 255, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.counter);
    MouseWire w;
    ASSERT_EQ(w.talk({0xE7, 0xF4}), (Bytes{0xFA, 0xFA}));
    w.align_to_sample();
    hand_move(w.pc(), c.counter, 0, 100);
    std::vector<Packet> p = packets_of(w.collect(kReplyWindowUs));
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(packet_dx(p[0]), c.stream);
    EXPECT_EQ((p[0][0] & 0x40) != 0, c.overflow);

    ASSERT_EQ(w.talk({0xF0}), (Bytes{0xFA}));
    hand_move(w.pc(), c.counter, 0, 100);
    w.collect(kReplyWindowUs);
    Bytes r = w.talk({0xEB});
    ASSERT_EQ(r.size(), 4u);
    EXPECT_EQ(packet_dx({r[1], r[2], r[3]}), c.counter);
  }
}

// --- T4: stream pacing ----------------------------------------------------------------------------

struct PacingCase {
  const char* name;
  Bytes setup;
  bool moving;
  uint8_t buttons;
  int packets;
  int tolerance;
};

TEST(Ps2Mouse, StreamPacing) {
  const PacingCase cases[] = {
      {"rate 100, moving", {0xF4}, true, 0, 100, 1},
      {"rate 200, moving", {0xF3, 0xC8, 0xF4}, true, 0, 200, 1},
      {"rate 10, moving", {0xF3, 0x0A, 0xF4}, true, 0, 10, 1},
      {"still", {0xF4}, false, 0, 0, 0},
      {"one button press", {0xF4}, false, hand_button::kLeft, 1, 0},
      {"reporting disabled", {}, true, 0, 0, 0},
      {"remote mode", {0xF0, 0xF4}, true, 0, 0, 0},
      {"wrap mode", {0xF4, 0xEE}, true, 0, 0, 0},
  };
  for (const PacingCase& c : cases) {
    SCOPED_TRACE(c.name);
    MouseWire w;
    w.talk(c.setup);
    if (c.moving) hand_move(w.pc(), 3000, -1500, 2 * kMicrosPerSecond);
    if (c.buttons) hand_buttons(w.pc(), c.buttons);
    Bytes bytes = w.collect(kMicrosPerSecond);
    ASSERT_EQ(bytes.size() % 3, 0u);
    std::vector<Packet> p = packets_of(bytes);
    EXPECT_NEAR(static_cast<int>(p.size()), c.packets, c.tolerance);
    for (const Packet& q : p) EXPECT_TRUE(q[0] & 0x08);
    if (c.buttons) {
      ASSERT_EQ(p.size(), 1u);
      EXPECT_EQ(p[0], (Packet{0x09, 0x00, 0x00}));
    }
  }
}

TEST(Ps2Mouse, MotionBeforeEnableIsNeverReported) {
  MouseWire w;
  hand_move(w.pc(), 50, 50, 50 * kMicrosPerMs);
  w.collect(100 * kMicrosPerMs);
  w.talk({0xF4});
  EXPECT_TRUE(w.collect(kMicrosPerSecond).empty());
}

// While the host leaves a byte unread, the device holds at most the packet it is sending and the
// motion piles up in the counters: nothing is lost, the next packet carries the sum.
TEST(Ps2Mouse, BackPressureAccumulatesMotion) {
  MouseWire w;
  w.talk({0xF4});
  hand_move(w.pc(), 200, 0, 200 * kMicrosPerMs);
  Bytes before = w.collect(50 * kMicrosPerMs);
  w.t.run_ms(100);  // nobody reads 60h
  EXPECT_LE(w.pc().ps2_mouse.fifo_count, 3);
  Bytes after = w.collect(300 * kMicrosPerMs);
  before.insert(before.end(), after.begin(), after.end());
  ASSERT_EQ(before.size() % 3, 0u);
  int total = 0, largest = 0;
  for (const Packet& p : packets_of(before)) {
    total += packet_dx(p);
    largest = std::max(largest, packet_dx(p));
  }
  EXPECT_EQ(total, 200);
  EXPECT_GE(largest, 80);  // the 100 ms of motion the stall held back, in one or two packets
}

// A command that comes while a packet is half sent gets its reply at once: the rest of the packet
// is abandoned, and the stream resumes with whole packets.
TEST(Ps2Mouse, NoPacketBytesBetweenCommandAndReply) {
  MouseWire w;
  w.talk({0xF4});
  hand_move(w.pc(), 1000, 0, kMicrosPerSecond);
  Bytes first;
  while (first.empty()) first = w.collect(100);
  ASSERT_EQ(first, (Bytes{0x08}));  // the first byte of a packet; two more are on their way
  w.send(0xE9);
  Bytes r = w.collect(kReplyWindowUs);
  ASSERT_GE(r.size(), 4u);
  EXPECT_EQ(Bytes(r.begin(), r.begin() + 4), (Bytes{0xFA, 0x20, 0x02, 0x64}));
  Bytes rest(r.begin() + 4, r.end());
  Bytes more = w.collect(100 * kMicrosPerMs);
  rest.insert(rest.end(), more.begin(), more.end());
  std::vector<Packet> p = packets_of(rest);  // a packet cut by the end of the window is left out
  EXPECT_GE(p.size(), 9u);
  for (const Packet& q : p) EXPECT_EQ(q[0], 0x08);
}

// The program's Resend reads back the device's last packet.
TEST(Ps2Mouse, ResendRepeatsTheLastStreamPacket) {
  MouseWire w;
  w.talk({0xF4});
  w.align_to_sample();
  hand_move(w.pc(), 7, 3, 100);
  Bytes packet = w.collect(kReplyWindowUs);
  ASSERT_EQ(packet, (Bytes{0x28, 0x07, 0xFD}));
  EXPECT_EQ(w.talk({0xFE}), packet);
}

TEST(Ps2Mouse, StateNamesTheSettings) {
  MouseWire w;
  w.talk({0xF0, 0xE7, 0xF3, 0x28});
  std::string s;
  ps2_mouse_state(w.pc(), s);
  EXPECT_TRUE(has_state_line(s, "ps2.mode=remote\n"));
  EXPECT_TRUE(has_state_line(s, "ps2.rate=40\n"));
  EXPECT_TRUE(has_state_line(s, "ps2.scaling=2:1\n"));
}

}  // namespace
