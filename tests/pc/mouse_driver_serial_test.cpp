// The driver on the serial line: how it finds the mouse at load (a setup that would fail on a
// real UART and mouse fails here too), and how its decoder survives lost bytes, line errors and
// gaps. Also: the buttons the driver follows are the ones its reset answers, on every mouse.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "pc_fixture.h"

namespace {

constexpr int64_t kBit1200Ns = 833333;

struct FindCase {
  const char* name;
  MouseType mouse;
  SerialSetup setup;
  bool moving;  // the hand moves the mouse while the driver looks
  SerialFound expected;
};
void PrintTo(const FindCase& c, std::ostream* os) { *os << c.name; }

SerialSetup setup_with(void (*change)(SerialSetup&)) {
  SerialSetup s;
  change(s);
  return s;
}

class FindSerial : public ::testing::TestWithParam<FindCase> {};

TEST_P(FindSerial, FindsTheMouseOnlyWithTheRightSetup) {
  const FindCase& c = GetParam();
  TestPc t(pc_config(c.mouse, DriverKind::None));
  if (c.moving) hand_move(t.pc(), 3000, 0, 3 * kMicrosPerSecond);
  EXPECT_EQ(mouse_driver_find_serial(t.pc(), c.setup), c.expected);
  expect_no_faults(t);
}

INSTANTIATE_TEST_SUITE_P(
    Setups, FindSerial,
    ::testing::Values(
        FindCase{"identification", MouseType::Serial, {}, false, SerialFound::Microsoft},
        FindCase{"identification while moving", MouseType::Serial, {}, true, SerialFound::Microsoft},
        FindCase{"forgets DTR", MouseType::Serial,
                 setup_with([](SerialSetup& s) { s.power_mcr = uart::kMcrRts | uart::kMcrOut2; }), false,
                 SerialFound::None},
        FindCase{"forgets RTS", MouseType::Serial,
                 setup_with([](SerialSetup& s) { s.power_mcr = uart::kMcrDtr | uart::kMcrOut2; }), false,
                 SerialFound::None},
        FindCase{"8N1 for the 3-byte mouse", MouseType::Serial,
                 setup_with([](SerialSetup& s) { s.identify_lcr = uart::kLcr8N1; }), false, SerialFound::None},
        FindCase{"2400 baud", MouseType::Serial, setup_with([](SerialSetup& s) { s.divisor = 48; }), false,
                 SerialFound::None},
        FindCase{"600 baud", MouseType::Serial, setup_with([](SerialSetup& s) { s.divisor = 192; }), false,
                 SerialFound::None},
        FindCase{"PC Mouse by its reports", MouseType::PcMouse, {}, true, SerialFound::PcMouse},
        FindCase{"PC Mouse at rest answers nothing", MouseType::PcMouse, {}, false, SerialFound::None},
        FindCase{"PC Mouse watched at 7N1", MouseType::PcMouse,
                 setup_with([](SerialSetup& s) { s.pc_mouse_lcr = uart::kLcr7N1; }), true, SerialFound::None},
        FindCase{"PC Mouse at 2400 baud", MouseType::PcMouse, setup_with([](SerialSetup& s) { s.divisor = 48; }),
                 true, SerialFound::None},
        FindCase{"PC Mouse by the option", MouseType::PcMouse,
                 setup_with([](SerialSetup& s) { s.pc_mouse = true; }), false, SerialFound::PcMouse},
        FindCase{"the 3-byte mouse is no PC Mouse", MouseType::Serial,
                 setup_with([](SerialSetup& s) { s.identify_lcr = uart::kLcr8N1; }), true, SerialFound::None}),
    [](const ::testing::TestParamInfo<FindCase>& info) {
      std::string name;
      for (const char* p = info.param.name; *p; ++p)
        if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
      return name;
    });

TEST(SerialDriverLoad, ResidentOnlyWithAMouse) {
  for (MouseType mouse : {MouseType::Serial, MouseType::PcMouse}) {
    TestPc t(pc_config(mouse));
    const MouseDriver& d = t.pc().mouse_driver;
    EXPECT_TRUE(d.installed);
    EXPECT_EQ(d.mode, mouse == MouseType::Serial ? 2 : 3);
    EXPECT_EQ(d.packets, 0u) << "the identification is no report";
    EXPECT_EQ(t.pc().serial_mouse.power_ups, 1u);
    EXPECT_TRUE(t.pc().serial_mouse.powered);
    expect_no_faults(t);
  }
}

// --- the decoder --------------------------------------------------------------------------------

// A board with the driver resident and its mouse at rest: the test puts characters on the line
// itself, as the mouse would, after the line went quiet.
class SerialDecoder : public ::testing::Test {
 protected:
  explicit SerialDecoder(MouseType mouse = MouseType::PcMouse) : t_(pc_config(mouse)) { t_.run_ms(100); }
  void TearDown() override { expect_no_faults(t_); }
  const MouseDriver& driver() { return t_.pc().mouse_driver; }

  // One character ending one character time from now (or after the line already known).
  void put(uint8_t byte, int data_bits = 8, bool low_stop = false) {
    LineChar c = line_char(byte, data_bits, 1, kBit1200Ns);
    if (low_stop) c.bits = static_cast<uint16_t>(c.bits & ~(1u << (c.bit_count - 1)));
    Micros known = t_.pc().serial_mouse.uart.line_ns / 1000 + 1;
    Micros from = std::max(t_.now(), known);
    uart_line(t_.pc(), from + c.bit_count * c.bit_ns / 1000 + 1, &c);
  }
  // Characters back to back, the driver's interrupt served after each.
  void send(const std::vector<uint8_t>& bytes, int data_bits = 8) {
    for (uint8_t b : bytes) {
      put(b, data_bits);
      t_.run_us(200);
    }
  }
  void pause_ms(int ms) { t_.run_ms(ms); }
  TestPc t_;
};

// The fault this pins down: a sync byte lost to an overrun made the next data byte, 81h, a sync
// byte (left and middle "pressed") and the following report's sync byte its last Y (+248 jump).
TEST_F(SerialDecoder, OverrunDropsTheByteItCameWith) {
  put(0x87);
  put(0x81);  // the driver had no time for the first: it is lost
  t_.run_us(200);
  send({0x00, 0x05, 0x00});
  send({0x87, 0x02, 0x00, 0x03, 0x00});
  EXPECT_EQ(driver().packets, 1u);
  EXPECT_EQ(driver().buttons, 0);
  EXPECT_EQ(driver().motion_x, 5);
  EXPECT_EQ(driver().motion_y, 0);
  EXPECT_EQ(driver().line_errors, 1u);
}

// A partial report is dropped after a gap of more than a tick; within one it is kept.
TEST_F(SerialDecoder, GapRule) {
  send({0x87, 0x40});
  pause_ms(150);  // the rest of that report never came
  send({0x87, 0x02, 0x00, 0x03, 0x00});
  EXPECT_EQ(driver().packets, 1u);
  EXPECT_EQ(driver().motion_x, 5);
  EXPECT_EQ(driver().motion_y, 0);

  send({0x87, 0x01, 0x00});
  pause_ms(20);
  send({0x01, 0x00});
  EXPECT_EQ(driver().packets, 2u);
  EXPECT_EQ(driver().motion_x, 7);
}

TEST_F(SerialDecoder, FramingErrorRestartsTheReport) {
  send({0x83, 0x10});  // left pressed, then a byte the line garbled
  put(0x00, 8, true);
  pause_ms(30);  // the receiver, one bit out of step after the error, finds the line idle
  send({0x00, 0x10, 0x00});  // the rest of the garbled report
  EXPECT_EQ(driver().packets, 0u);
  EXPECT_EQ(driver().line_errors, 1u);
  send({0x83, 0x01, 0x00, 0x01, 0x00});
  EXPECT_EQ(driver().packets, 1u);
  EXPECT_EQ(driver().buttons, mouse_button::kLeft);
  EXPECT_EQ(driver().motion_x, 2);
}

class SerialDecoder3Byte : public SerialDecoder {
 protected:
  SerialDecoder3Byte() : SerialDecoder(MouseType::Serial) {}
};

// In the 3-byte protocol a first byte is unmistakable: after an overrun the byte kept is taken
// when it is one; a framing error drops the report in progress.
TEST_F(SerialDecoder3Byte, ErrorsAndResync) {
  put(0x40, 7);
  put(0x60, 7);  // overrun: the first 40h is lost, 60h (left pressed) starts the report
  t_.run_us(200);
  send({0x05, 0x00}, 7);
  EXPECT_EQ(driver().packets, 1u);
  EXPECT_EQ(driver().buttons, mouse_button::kLeft);
  EXPECT_EQ(driver().motion_x, 5);
  send({0x40, 0x03}, 7);
  put(0x00, 7, true);  // the line garbled the last byte
  t_.run_us(200);
  EXPECT_EQ(driver().packets, 1u);
  EXPECT_EQ(driver().buttons, mouse_button::kLeft);
}

// --- the buttons ------------------------------------------------------------------------------

// The driver follows the buttons its reset answers: a middle button in a report reaches the
// functions and the handler only from a three-button driver, whichever mouse path it came by.
TEST(DriverButtons, MiddleOnlyWhereResetAnswersThree) {
  for (MouseType mouse : {MouseType::Ps2, MouseType::Serial, MouseType::PcMouse}) {
    TestPc t(pc_config(mouse));
    Regs reset = int33(t, 0x00);
    bool three = reset.bx == 3;
    EXPECT_EQ(three, mouse == MouseType::PcMouse) << mouse_name(mouse);
    hand_buttons(t.pc(), hand_button::kMiddle | hand_button::kLeft);
    t.run_ms(150);
    EXPECT_EQ(int33(t, 0x03).bx, three ? 0x05 : 0x01) << mouse_name(mouse);
    hand_buttons(t.pc(), 0);
    t.run_ms(150);
    EXPECT_EQ(int33(t, 0x05, 2).bx, three ? 1 : 0) << mouse_name(mouse);
    EXPECT_EQ(int33(t, 0x06, 2).bx, three ? 1 : 0) << mouse_name(mouse);
    EXPECT_EQ(int33(t, 0x05, 0).bx, 1) << mouse_name(mouse);
    // Straight into the pipeline, as the PS/2 handler passes its status bit 2.
    mouse_driver_report(t.pc(), 0, 0, mouse_button::kMiddle);
    EXPECT_EQ(t.pc().mouse_driver.buttons, three ? mouse_button::kMiddle : 0) << mouse_name(mouse);
    expect_no_faults(t);
  }
}

}  // namespace
