// The UART's receiver against the line (what each line setting makes of a mouse's characters),
// and the mice's power and identification as the port's control lines give them.
#include <gtest/gtest.h>

#include <vector>

#include "pc_fixture.h"

namespace {

constexpr uint16_t kData = 0x3F8, kIer = 0x3F9, kIir = 0x3FA, kLcr = 0x3FB, kMcr = 0x3FC, kLsr = 0x3FD, kMsr = 0x3FE;
constexpr int64_t kBit1200Ns = 833333;

struct Received {
  uint8_t byte;
  uint8_t errors;  // LSR bits 4-1: break, framing, parity, overrun
  bool operator==(const Received&) const = default;
};
void PrintTo(const Received& r, std::ostream* os) { *os << std::hex << "{" << int(r.byte) << "," << int(r.errors) << "}"; }

void set_line(TestPc& t, uint8_t lcr, uint16_t divisor) {
  t.out(kLcr, 0x80);
  t.out(kData, static_cast<uint8_t>(divisor));
  t.out(kIer, static_cast<uint8_t>(divisor >> 8));
  t.out(kLcr, lcr);
}

void take(TestPc& t, std::vector<Received>& out) {
  uint8_t lsr = t.in(kLsr);
  if (lsr & 0x01) out.push_back({t.in(kData), static_cast<uint8_t>(lsr & 0x1E)});
}

// Characters sent back to back at 1200 baud onto a board without a serial mouse, then an idle
// line; what the receiver made of them, read after each character.
std::vector<Received> receive(uint8_t lcr, uint16_t divisor, const std::vector<LineChar>& chars) {
  TestPc t(pc_config(MouseType::Ps2, DriverKind::None));
  set_line(t, lcr, divisor);
  std::vector<Received> out;
  Micros at = t.now() + 1000;
  for (const LineChar& c : chars) {
    at += c.bit_count * c.bit_ns / 1000 + 1;
    uart_line(t.pc(), at, &c);
    take(t, out);
  }
  uart_line(t.pc(), at + 50 * kMicrosPerMs, nullptr);
  take(t, out);
  return out;
}

LineChar c7(uint8_t b) { return line_char(b, 7, 1, kBit1200Ns); }
LineChar c8(uint8_t b) { return line_char(b, 8, 1, kBit1200Ns); }

TEST(UartReceiver, WhatEachLineSettingMakesOfTheCharacters) {
  constexpr uint8_t kFe = 0x08, kPe = 0x04, kBi = 0x10;
  LineChar low_stop = c8(0x5A);
  low_stop.bits &= 0x1FF;  // the stop bit low
  LineChar all_low;
  all_low.bits = 0, all_low.bit_count = 12, all_low.bit_ns = kBit1200Ns;
  struct Case {
    const char* name;
    uint8_t lcr;
    uint16_t divisor;
    std::vector<LineChar> chars;
    std::vector<Received> expected;
  };
  const Case cases[] = {
      {"7N1 as 7N1", 0x02, 96, {c7('M'), c7(0x6C)}, {{'M', 0}, {0x6C, 0}}},
      {"7N1 as 7N2: one stop bit is checked", 0x06, 96, {c7(0x6C)}, {{0x6C, 0}}},
      {"8N1 as 8N1", 0x03, 96, {c8(0x83), c8(0x03)}, {{0x83, 0}, {0x03, 0}}},
      // The mouse's stop bit becomes bit 7; the next start bit falls on the receiver's stop bit.
      {"7N1 as 8N1", 0x03, 96, {c7(0x6C), c7(0x05), c7(0x3D)}, {{0xEC, kFe}, {0x85, kFe}, {0xBD, 0}}},
      // Bit 7 is lost; a low bit 7 is a low stop bit, and the receiver then runs out of step.
      {"8N1 as 7N1, bit 7 high", 0x02, 96, {c8(0x83)}, {{0x03, 0}}},
      {"8N1 as 7N1, bit 7 low", 0x02, 96, {c8(0x03)}, {{0x03, kFe}, {0x7F, 0}}},
      // The low stop bit is taken for the next start bit: the idle line after it reads FFh.
      {"low stop bit", 0x03, 96, {low_stop}, {{0x5A, kFe}, {0xFF, 0}}},
      {"even parity kept", 0x1A, 96, {c8(0x41)}, {{0x41, 0}}},
      {"even parity broken", 0x1A, 96, {c8(0xC1)}, {{0x41, kPe}}},
      // A break is one zero character; the receiver waits for the line to rise before the next.
      {"break", 0x03, 96, {all_low, c8(0x21)}, {{0x00, kBi | kFe}, {0x21, 0}}},
  };
  for (const Case& c : cases) EXPECT_EQ(receive(c.lcr, c.divisor, c.chars), c.expected) << c.name;
}

// At another speed the receiver builds garbage: never the identification, and framing errors.
TEST(UartReceiver, WrongDivisorGarblesTheIdentification) {
  for (uint16_t divisor : {12, 48, 192, 384}) {
    std::vector<Received> got = receive(0x02, divisor, {c7('M'), c7(0x6C), c7(0x05), c7(0x3D)});
    bool framing = false;
    for (const Received& r : got) {
      EXPECT_NE(r, (Received{'M', 0})) << "divisor " << divisor;
      framing |= (r.errors & 0x18) != 0;
    }
    EXPECT_TRUE(framing || got.size() < 4) << "divisor " << divisor << ": " << got.size() << " bytes";
  }
}

TEST(Uart, InterruptPriorityAndLineStatus) {
  TestPc t(pc_config(MouseType::Ps2, DriverKind::None));
  set_line(t, 0x03, 96);
  t.out(kMcr, 0x08);
  t.out(kIer, 0x02);  // THR empty: pending at once, ended by reading IIR
  EXPECT_TRUE(irq_line(t.pc(), Irq::Com1));
  EXPECT_EQ(t.in(kIir), 0x02);
  EXPECT_EQ(t.in(kIir), 0x01);
  t.out(kIer, 0x07);
  LineChar bad = c8(0x11);
  bad.bits &= 0x1FF;
  uart_line(t.pc(), t.now() + 10 * kMicrosPerMs, &bad);
  EXPECT_EQ(t.in(kIir), 0x06) << "line status comes before received data";
  EXPECT_EQ(t.in(kLsr) & 0x09, 0x09);
  EXPECT_EQ(t.in(kIir), 0x04);
  t.in(kData);
  t.out(kData, 0x00);  // a write to THR raises THR empty again
  EXPECT_EQ(t.in(kIir), 0x02);
}

TEST(Uart, LoopbackFeedsTheOutputsBack) {
  TestPc t(pc_config(MouseType::Serial, DriverKind::None));
  set_line(t, 0x03, 96);
  t.out(kMcr, 0x1F);
  EXPECT_EQ(t.in(kMsr) & 0xF0, 0xF0);
  t.out(kMcr, 0x11);  // DTR only
  EXPECT_EQ(t.in(kMsr) & 0xF0, 0x20);
  t.out(kData, 0xA5);
  EXPECT_EQ(t.in(kLsr) & 0x01, 0x01);
  EXPECT_EQ(t.in(kData), 0xA5);
  t.out(kMcr, 0x13);  // DTR and RTS, but in loopback: the mouse stays unpowered
  hand_buttons(t.pc(), hand_button::kLeft);
  t.run_ms(100);
  EXPECT_EQ(t.in(kLsr) & 0x01, 0);
  EXPECT_FALSE(t.pc().serial_mouse.powered);
}

// --- power and identification -----------------------------------------------------------------

// Every byte the line brings within ms, with the time it was read.
struct Heard {
  std::vector<uint8_t> bytes;
  std::vector<Micros> at;
};
Heard listen(TestPc& t, int ms) {
  Heard h;
  Micros end = t.now() + ms * kMicrosPerMs;
  Micros start = t.now();
  while (t.now() < end) {
    if (t.in(kLsr) & 0x01) {
      h.bytes.push_back(t.in(kData));
      h.at.push_back(t.now() - start);
    } else {
      t.run_us(200);
    }
  }
  return h;
}

TEST(SerialPower, TheThreeByteMouseSaysMAfterPowerUp) {
  TestPc t(pc_config(MouseType::Serial, DriverKind::None));
  set_line(t, 0x02, 96);
  t.out(kMcr, 0x03);
  Heard h = listen(t, 100);
  ASSERT_EQ(h.bytes, std::vector<uint8_t>{'M'});
  EXPECT_GE(h.at[0], 14 * kMicrosPerMs);
  EXPECT_LE(h.at[0], 15 * kMicrosPerMs);
  // Every power-up: dropping RTS resets the mouse.
  t.out(kMcr, 0x01);
  t.run_ms(20);
  t.out(kMcr, 0x03);
  EXPECT_EQ(listen(t, 100).bytes, std::vector<uint8_t>{'M'});
  EXPECT_EQ(t.pc().serial_mouse.power_ups, 2u);
}

TEST(SerialPower, ThePcMouseSaysNothing) {
  TestPc t(pc_config(MouseType::PcMouse, DriverKind::None));
  set_line(t, 0x03, 96);
  t.out(kMcr, 0x03);
  EXPECT_TRUE(listen(t, 200).bytes.empty());
  hand_move(t.pc(), 4, 0, 0);
  EXPECT_EQ(listen(t, 100).bytes.size(), 5u);
}

// Without DTR and RTS, or with the line held in break, a mouse sends nothing, and what the hand
// did meanwhile is lost: power brings the identification only.
TEST(SerialPower, NoPowerNoBytesAndNoMotionKept) {
  struct Case {
    const char* name;
    uint8_t mcr, lcr;
  };
  const Case cases[] = {
      {"nothing on", 0x08, 0x02}, {"DTR only", 0x09, 0x02}, {"RTS only", 0x0A, 0x02}, {"break", 0x0B, 0x42},
  };
  for (MouseType mouse : {MouseType::Serial, MouseType::PcMouse}) {
    for (const Case& c : cases) {
      TestPc t(pc_config(mouse, DriverKind::None));
      set_line(t, c.lcr, 96);
      t.out(kMcr, c.mcr);
      hand_buttons(t.pc(), hand_button::kLeft);
      hand_move(t.pc(), 50, 50, 100 * kMicrosPerMs);
      EXPECT_TRUE(listen(t, 300).bytes.empty()) << c.name << " " << mouse_name(mouse);
      EXPECT_FALSE(t.pc().serial_mouse.powered);
      hand_buttons(t.pc(), 0);
      t.out(kLcr, static_cast<uint8_t>(c.lcr & ~0x40));
      t.out(kMcr, 0x0B);
      std::vector<uint8_t> expected;
      if (mouse == MouseType::Serial) expected.push_back('M');
      EXPECT_EQ(listen(t, 200).bytes, expected) << c.name << " " << mouse_name(mouse);
    }
  }
}

// Power lost in the middle of a report cuts it off; the next power-up starts afresh.
TEST(SerialPower, LosingPowerCutsTheReport) {
  TestPc t(pc_config(MouseType::Serial, DriverKind::None));
  set_line(t, 0x02, 96);
  t.out(kMcr, 0x03);
  listen(t, 30);
  hand_move(t.pc(), 10, 0, 0);
  Heard first = listen(t, 10);
  ASSERT_EQ(first.bytes.size(), 1u);
  EXPECT_EQ(first.bytes[0] & 0x40, 0x40);
  t.out(kMcr, 0x00);
  EXPECT_TRUE(listen(t, 50).bytes.empty());
  t.out(kMcr, 0x03);
  EXPECT_EQ(listen(t, 100).bytes, std::vector<uint8_t>{'M'});
}

}  // namespace
