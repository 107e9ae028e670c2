#include <gtest/gtest.h>

#include <string>

#include "kbc.h"
#include "keyboard.h"
#include "pc_fixture.h"

namespace {

constexpr uint16_t kData = 0x60;
constexpr uint16_t kStatus = 0x64;
constexpr uint8_t kFull = kbc_status::kOutputFull;
constexpr uint8_t kAux = kbc_status::kAuxData;

int g_keyboard_irqs = 0;
int g_aux_irqs = 0;
// Stand-ins for the BIOS routines: they count the interrupt and send the EOI, and leave the
// byte in the controller for the test to read.
void count_keyboard_irq(Pc& pc, Regs&) {
  ++g_keyboard_irqs;
  machine_bios_eoi(pc, Irq::Keyboard);
}
void count_aux_irq(Pc& pc, Regs&) {
  ++g_aux_irqs;
  machine_bios_eoi(pc, Irq::Aux);
}

class KbcTest : public ::testing::Test {
 protected:
  explicit KbcTest(const PcConfig& config = {}) : tp(config) {
    g_keyboard_irqs = g_aux_irqs = 0;
    machine_set_vector(pc(), 0x09, machine_add_routine(pc(), kBiosSegment, count_keyboard_irq, "test IRQ 1"));
    machine_set_vector(pc(), 0x74, machine_add_routine(pc(), kBiosSegment, count_aux_irq, "test IRQ 12"));
    tp.out(0xA1, static_cast<uint8_t>(tp.in(0xA1) & ~0x10));  // IRQ 12 open
  }

  Pc& pc() { return tp.pc(); }
  void command(uint8_t c) {
    tp.out(kStatus, c);
    tp.run_us(20);  // any interrupt has been delivered
  }
  void command(uint8_t c, uint8_t d) {
    tp.out(kStatus, c);
    tp.out(kData, d);
    tp.run_us(20);
  }
  uint8_t status() { return tp.in(kStatus); }
  uint8_t read() { return tp.in(kData); }

  TestPc tp;
};

TEST_F(KbcTest, BootsWithCommandByte47AndStatusNotInhibited) {
  EXPECT_EQ(pc().kbc.command_byte, 0x47);
  EXPECT_EQ(status(), kbc_status::kNotInhibited | kbc_status::kSystem);
  command(kbc_command::kWriteKeyboardOutput, 0x42);
  EXPECT_TRUE(has_state_line(machine_state(pc()), "kbc.command_byte=47\nkbc.status=15\nkbc.output=42\n"));
}

// The controller's own answers come as keyboard data, on IRQ 1 (the reply of 20h included).
TEST_F(KbcTest, ControllerRepliesAreKeyboardDataOnIrq1) {
  struct Case {
    uint8_t command;
    uint8_t reply;
  };
  const Case cases[] = {{0x20, 0x47}, {0xA9, 0x00}, {0xAA, 0x55}, {0xAB, 0x00}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    g_keyboard_irqs = g_aux_irqs = 0;
    command(c.command);
    EXPECT_EQ(status(), kFull | kbc_status::kSystem | kbc_status::kCommand | kbc_status::kNotInhibited);
    EXPECT_EQ(g_keyboard_irqs, 1);
    EXPECT_EQ(g_aux_irqs, 0);
    EXPECT_EQ(read(), c.reply);
    EXPECT_FALSE(status() & kFull);
    EXPECT_FALSE(irq_line(pc(), Irq::Keyboard));
  }
}

TEST_F(KbcTest, D2hAndD3hEchoWithTheirSourceAndOneIrqPerByte) {
  command(kbc_command::kWriteAuxOutput, 0x5A);
  EXPECT_EQ(status() & (kFull | kAux), kFull | kAux);
  tp.run_ms(5);
  EXPECT_EQ(g_aux_irqs, 1);  // one edge per byte, however long it waits
  EXPECT_EQ(g_keyboard_irqs, 0);
  EXPECT_EQ(read(), 0x5A);
  EXPECT_EQ(status() & (kFull | kAux), 0);
  EXPECT_FALSE(irq_line(pc(), Irq::Aux));

  command(kbc_command::kWriteAuxOutput, 0x5B);
  EXPECT_EQ(g_aux_irqs, 2);
  EXPECT_EQ(read(), 0x5B);

  command(kbc_command::kWriteKeyboardOutput, 0xA5);
  EXPECT_EQ(status() & (kFull | kAux), kFull);
  EXPECT_EQ(g_keyboard_irqs, 1);
  EXPECT_EQ(g_aux_irqs, 2);
  EXPECT_EQ(read(), 0xA5);
}

// With command byte bit 1 clear an aux byte raises nothing and waits to be polled; a command
// byte that opens the gate raises the line for it at once, one that closes it drops the line.
TEST_F(KbcTest, CommandByteGatesTheInterruptOfAWaitingByte) {
  command(kbc_command::kWriteCommandByte, 0x44);
  command(kbc_command::kWriteAuxOutput, 0xFA);
  EXPECT_EQ(status() & (kFull | kAux), kFull | kAux);
  EXPECT_EQ(g_aux_irqs, 0);
  command(kbc_command::kWriteCommandByte, 0x47);
  EXPECT_EQ(g_aux_irqs, 1);
  command(kbc_command::kWriteCommandByte, 0x45);
  EXPECT_FALSE(irq_line(pc(), Irq::Aux));
  EXPECT_EQ(read(), 0xFA);
  EXPECT_EQ(status() & (kFull | kAux), 0);
  EXPECT_EQ(g_aux_irqs, 1);
}

TEST_F(KbcTest, ReadingTwiceReturnsTheSameByteAndLeavesTheBufferEmpty) {
  command(kbc_command::kWriteKeyboardOutput, 0x42);
  EXPECT_EQ(read(), 0x42);
  EXPECT_EQ(read(), 0x42);
  EXPECT_FALSE(status() & kFull);
  EXPECT_EQ(g_keyboard_irqs, 1);
}

// A reply for a full buffer waits behind the unread byte; nothing is overwritten.
TEST_F(KbcTest, ReplyWaitsBehindAnUnreadByte) {
  command(kbc_command::kWriteAuxOutput, 0x11);
  command(kbc_command::kReadCommandByte);
  EXPECT_EQ(status() & (kFull | kAux), kFull | kAux);
  EXPECT_EQ(read(), 0x11);
  EXPECT_EQ(status() & (kFull | kAux), kFull);
  EXPECT_EQ(read(), 0x47);
  EXPECT_FALSE(status() & kFull);
}

// One output byte for both devices: while an aux byte sits unread the keyboard keeps its
// bytes; after the read they follow one at a time, each with its own source bit.
TEST_F(KbcTest, KeyboardBytesWaitWhileAnAuxByteSitsUnread) {
  command(kbc_command::kWriteAuxOutput, 0x08);
  keyboard_press(pc(), PcKey{'a', 0x1E});
  tp.run_ms(5);
  EXPECT_EQ(status() & (kFull | kAux), kFull | kAux);
  EXPECT_FALSE(keyboard_idle(pc()));
  EXPECT_EQ(g_keyboard_irqs, 0);

  EXPECT_EQ(read(), 0x08);
  Micros released = tp.now();
  EXPECT_EQ(status() & (kFull | kAux), kFull);  // the held byte comes at once
  EXPECT_EQ(read(), 0x1E);
  while (!(status() & kFull)) ASSERT_LT(tp.now(), released + 10 * kMicrosPerMs);
  EXPECT_GE(tp.now() - released, kKeyboardByteMicros);  // the next one a byte time later
  EXPECT_EQ(status() & kAux, 0);
  EXPECT_EQ(read(), 0x9E);
  EXPECT_EQ(g_keyboard_irqs, 2);
  EXPECT_TRUE(keyboard_idle(pc()));
}

// A7h/ADh hold the devices' bytes (the test plays the auxiliary device); A8h/AEh let them flow.
TEST_F(KbcTest, DisabledInterfacesHoldTheirBytes) {
  command(kbc_command::kDisableAux);
  command(kbc_command::kReadCommandByte);
  EXPECT_EQ(read(), 0x67);
  EXPECT_FALSE(kbc_aux_byte(pc(), 0x08));
  EXPECT_FALSE(kbc_aux_byte(pc(), 0x08, AuxByteKind::Packet));
  command(kbc_command::kEnableAux);
  EXPECT_TRUE(kbc_aux_byte(pc(), 0x08, AuxByteKind::Packet));
  EXPECT_EQ(read(), 0x08);

  command(kbc_command::kDisableKeyboard);
  keyboard_press(pc(), keys::kEnter);
  tp.run_ms(5);
  EXPECT_FALSE(status() & kFull);
  command(kbc_command::kEnableKeyboard);
  EXPECT_TRUE(status() & kFull);
  EXPECT_EQ(read(), 0x1C);
}

// With the interface disabled (command byte 65h) a D4h exchange still gets the device's answer
// through, for polling; stream packets wait; the next controller command inhibits the clock
// again. Direct port calls: no time passes, so only the test plays the device here.
TEST_F(KbcTest, D4hExchangeReleasesTheAuxClockForTheAnswer) {
  kbc_port_out(pc(), kStatus, kbc_command::kWriteCommandByte);
  kbc_port_out(pc(), kData, 0x65);
  EXPECT_FALSE(kbc_aux_byte(pc(), 0xFA));
  kbc_port_out(pc(), kStatus, kbc_command::kWriteAux);
  kbc_port_out(pc(), kData, 0xF5);
  EXPECT_FALSE(kbc_aux_byte(pc(), 0x08, AuxByteKind::Packet));
  EXPECT_TRUE(kbc_aux_byte(pc(), 0xFA));
  EXPECT_EQ(kbc_port_in(pc(), kStatus) & (kFull | kAux), kFull | kAux);
  EXPECT_FALSE(irq_line(pc(), Irq::Aux));
  EXPECT_EQ(kbc_port_in(pc(), kData), 0xFA);
  kbc_port_out(pc(), kStatus, kbc_command::kWriteCommandByte);
  kbc_port_out(pc(), kData, 0x65);
  EXPECT_FALSE(kbc_aux_byte(pc(), 0xFA));
}

// The exchange a program polls with the auxiliary interrupt and interface off, against the
// board's mouse: its FAh and ID arrive as aux data, and no IRQ 12 fires.
TEST_F(KbcTest, PolledExchangeAtCommandByte65hReadsTheDeviceAnswer) {
  command(kbc_command::kWriteCommandByte, 0x65);
  command(kbc_command::kWriteAux, 0xF2);
  for (uint8_t expected : {0xFA, 0x00}) {
    Micros end = tp.now() + 100 * kMicrosPerMs;
    while ((status() & (kFull | kAux)) != (kFull | kAux)) ASSERT_LT(tp.now(), end) << "no answer byte";
    EXPECT_EQ(read(), expected);
  }
  EXPECT_EQ(g_aux_irqs, 0);
}

class KbcWithoutMouseTest : public KbcTest {
 protected:
  KbcWithoutMouseTest() : KbcTest(pc_config(MouseType::Serial)) {}
};

TEST_F(KbcWithoutMouseTest, D4hTimesOutWithFEhAsAuxData) {
  command(kbc_command::kWriteAux, 0xF4);
  EXPECT_EQ(status() & (kFull | kAux | kbc_status::kTimeout), kFull | kAux | kbc_status::kTimeout);
  EXPECT_EQ(g_aux_irqs, 1);
  EXPECT_EQ(read(), 0xFE);
  command(kbc_command::kReadCommandByte);
  EXPECT_FALSE(status() & kbc_status::kTimeout);
}

TEST_F(KbcTest, UnsupportedRequestsAreReported) {
  command(0xD1);
  command(kbc_command::kWriteCommandByte, 0x07);  // translation off
  ASSERT_EQ(tp.faults().size(), 2u);
  EXPECT_NE(tp.faults()[0].find("D1h"), std::string::npos);
  EXPECT_NE(tp.faults()[1].find("translation"), std::string::npos);
}

}  // namespace
