// The keyboard-controller device channel on its own: the program's routine called on a powered-on
// PS/2 machine (the runtime pointed at it from the test), each function code against what the
// device, the controller and the BIOS's flag bytes show afterwards, the statuses of refused
// calls, and the bounded waits of a device that does not answer.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "bios_mouse.h"
#include "hand.h"
#include "host.h"
#include "kbc.h"
#include "keyboard.h"
#include "machine.h"
#include "mouse_driver.h"
#include "ps2/device_channel.h"
#include "ps2_mouse.h"
#include "runtime.h"
#include "runtime_host.h"

namespace {

// No frames, no pacing; a call still running after a minute of virtual time has hung, and the PC
// is powered off under it (PowerOff fails the test).
struct QuietHost : Host {
  Micros pace(Pc& pc, Micros target) override {
    if (target >= 60 * kMicrosPerSecond) pc.power_off = true;
    return target;
  }
};

// One write of a byte to port 60h: the channel's fixed delay of 65280 loop steps.
constexpr Micros kDataWriteUs = 65280 * 3 / 4;
// One wait for an answer byte that never comes: 15 x 65536 polls of the status port.
constexpr Micros kReadTimeoutUs = 15 * 65536;
// The time an unpolled command's answer is given to reach the BIOS: as long as one write.
constexpr Micros kAnswerWaitUs = kDataWriteUs;

struct Cells {
  uint8_t code, param, reply1, reply2, reply3;
  Micros took_us;
};

class ChannelTest : public ::testing::Test {
 protected:
  void boot(Fault fault = Fault::None) {
    PcConfig config;
    config.mouse = MouseType::Ps2;
    config.fault = fault;
    pc_ = std::make_unique<Pc>();
    machine_boot(*pc_, config, &host_);
    runtime_attach(pc_.get());
  }
  void TearDown() override {
    runtime_attach(nullptr);
    if (pc_)
      for (const std::string& f : pc_->faults) ADD_FAILURE() << "PC fault: " << f;
  }

  // The channel called with code and param; the reply cells start as EEh to show which are
  // written. Interrupts are on again afterwards, whatever happened.
  Cells call(uint8_t code, uint8_t param = 0) {
    Cells c{code, param, 0xEE, 0xEE, 0xEE, 0};
    Micros started = pc_->clock.now;
    device_channel(&c.code, &c.param, &c.reply1, &c.reply2, &c.reply3);
    c.took_us = pc_->clock.now - started;
    EXPECT_TRUE(pc_->interrupt_flag) << "after code " << int(code);
    return c;
  }
  void run_ms(int ms) { machine_spin(*pc_, static_cast<Micros>(ms) * kMicrosPerMs); }

  // INT 15h C206h BH=00h, the status request the Mouse Commands screen makes after a command:
  // the BIOS's exchange throws away whatever waits in the controller.
  void bios_status_request() {
    REGS r{};
    r.x.ax = 0xC206;
    int86(0x15, &r, &r);
  }

  // The driver gets the packets the device sends: a motion whose counts are FAh and FEh (-6, -2:
  // the answers the BIOS's IRQ 12 routine takes from a marked command), then the right button
  // pressed and released, each seen by the driver as it is. A packet shifted by a byte would
  // read its buttons from a motion byte.
  ::testing::AssertionResult packets_reach_the_driver_whole() {
    hand_move(*pc_, -60, 20, 100 * kMicrosPerMs);
    run_ms(150);
    hand_buttons(*pc_, hand_button::kRight);
    run_ms(50);
    uint8_t held = pc_->mouse_driver.buttons;
    hand_buttons(*pc_, 0);
    run_ms(50);
    uint8_t released = pc_->mouse_driver.buttons;
    if (held == mouse_button::kRight && released == 0 && (flags1() & pd_flags1::kIndexMask) == 0)
      return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the driver's buttons: " << int(held) << " held, " << int(released)
                                         << " released; BIOS flags1 " << std::hex << int(flags1());
  }

  uint16_t ebda() const { return mem_read16(*pc_, 0x40, 0x0E); }
  uint8_t flags1() const { return mem_read8(*pc_, ebda(), ebda::kFlags1); }
  uint8_t flags2() const { return mem_read8(*pc_, ebda(), ebda::kFlags2); }
  void set_flags1(uint8_t v) { mem_write8(*pc_, ebda(), ebda::kFlags1, v); }
  void set_flags2(uint8_t v) { mem_write8(*pc_, ebda(), ebda::kFlags2, v); }
  uint8_t command_byte() const { return pc_->kbc.command_byte; }
  const Ps2Mouse& mouse() const { return pc_->ps2_mouse; }
  // The CPU's own access to a port, as the program makes it.
  void out(uint16_t port, uint8_t value) { outp(port, value); }
  uint8_t in(uint16_t port) { return inp(port); }

  QuietHost host_;
  std::unique_ptr<Pc> pc_;
};

TEST_F(ChannelTest, RefusedCallsSendNothing) {
  struct Case {
    uint8_t code, param, status;
  };
  const Case cases[] = {
      {0x10, 0x00, 0x01}, {0xFF, 0x00, 0x01}, {0x00, 0x02, 0x01}, {0x06, 0x03, 0x01}, {0x06, 0xFF, 0x01},
      {0x02, 0x07, 0x02}, {0x02, 0xFF, 0x02}, {0x03, 0x04, 0x02}, {0x05, 0x00, 0x02}, {0x05, 0x09, 0x02},
  };
  boot();
  run_ms(50);
  for (const Case& c : cases) {
    Cells r = call(c.code, c.param);
    EXPECT_EQ(r.code, 0xFF) << int(c.code) << "/" << int(c.param);
    EXPECT_EQ(r.param, c.status) << int(c.code) << "/" << int(c.param);
    EXPECT_EQ(r.reply1, 0xEE);
    EXPECT_LT(r.took_us, 10) << "no byte went out";
  }
  // Enable with no handler installed.
  set_flags2(static_cast<uint8_t>(flags2() & ~pd_flags2::kHandlerInstalled));
  Cells r = call(0x00, 0x01);
  EXPECT_EQ(r.code, 0xFF);
  EXPECT_EQ(r.param, 0x05);
  EXPECT_LT(r.took_us, 10);
}

TEST_F(ChannelTest, SampleRateCodesAndTheirMarkedAcknowledgement) {
  const uint8_t rates[] = {10, 20, 40, 60, 80, 100, 200};
  boot();
  for (uint8_t code = 0; code < 7; ++code) {
    Cells r = call(0x02, code);
    EXPECT_EQ(r.code, 0x00);
    EXPECT_EQ(r.param, code) << "unchanged on success";
    run_ms(5);
    EXPECT_EQ(mouse().rate_hz, rates[code]) << "code " << int(code);
    // The BIOS's IRQ 12 routine took the answer as the acknowledgement of a marked command.
    EXPECT_EQ(flags1() & (pd_flags1::kCommandInProgress | pd_flags1::kAcknowledge), pd_flags1::kAcknowledge);
    EXPECT_EQ(command_byte(), 0x47) << "unpolled commands leave the command byte";
  }
}

TEST_F(ChannelTest, UnpolledCommandsReachTheDevice) {
  boot();
  ASSERT_EQ(call(0x03, 0x01).code, 0x00);
  run_ms(5);
  EXPECT_EQ(mouse().resolution_code, 1);
  ASSERT_EQ(call(0x06, 0x02).code, 0x00);
  run_ms(5);
  EXPECT_TRUE(mouse().scaling_2to1);
  ASSERT_EQ(call(0x06, 0x01).code, 0x00);
  run_ms(5);
  EXPECT_FALSE(mouse().scaling_2to1);
  ASSERT_EQ(call(0x00, 0x00).code, 0x00);
  run_ms(5);
  EXPECT_FALSE(mouse().reporting);
  ASSERT_EQ(call(0x00, 0x01).code, 0x00);
  run_ms(5);
  EXPECT_TRUE(mouse().reporting);
  for (uint8_t stream : {0x07, 0x0D, 0x0F}) {
    ASSERT_EQ(call(0x0A).code, 0x00);
    run_ms(5);
    ASSERT_EQ(mouse().mode, Ps2Mode::Remote);
    ASSERT_EQ(call(stream).code, 0x00);
    run_ms(5);
    EXPECT_EQ(mouse().mode, Ps2Mode::Stream) << "code " << int(stream);
  }
  ASSERT_EQ(call(0x02, 0x00).code, 0x00);
  ASSERT_EQ(call(0x09).code, 0x00);
  run_ms(5);
  EXPECT_EQ(mouse().rate_hz, 100) << "set defaults";
  ASSERT_EQ(call(0x0B, 0xFF).code, 0x00);
  run_ms(5);
  EXPECT_TRUE(mouse().wrap);
  ASSERT_EQ(call(0x0C).code, 0x00);
  run_ms(5);
  EXPECT_FALSE(mouse().wrap);
}

TEST_F(ChannelTest, PolledExchangesAnswerInTheReplyCells) {
  boot();
  Cells reset = call(0x01);
  EXPECT_EQ(reset.code, 0x00);
  EXPECT_EQ(reset.reply1, 0xAA) << "self-test passed";
  EXPECT_EQ(reset.reply2, 0x00) << "the identification";
  EXPECT_EQ(flags1(), 0x00);
  EXPECT_EQ(command_byte(), 0x47) << "back to 47h: the device is in use";

  Cells type = call(0x04);
  EXPECT_EQ(type.code, 0x00);
  EXPECT_EQ(type.param, 0x00) << "the identification in the parameter cell";

  ASSERT_EQ(call(0x02, 0x06).code, 0x00);
  ASSERT_EQ(call(0x03, 0x03).code, 0x00);
  Cells status = call(0x06, 0x00);
  EXPECT_EQ(status.code, 0x00);
  EXPECT_EQ(status.reply1, 0x00) << "disabled by the reset, stream, 1:1";
  EXPECT_EQ(status.reply2, 0x03);
  EXPECT_EQ(status.reply3, 0xC8);

  // Resend: the same three bytes again, with no FAh before them.
  Cells resend = call(0x08);
  EXPECT_EQ(resend.code, 0x00);
  EXPECT_EQ(resend.reply1, 0x00);
  EXPECT_EQ(resend.reply2, 0x03);
  EXPECT_EQ(resend.reply3, 0xC8);

  Cells data = call(0x0E);
  EXPECT_EQ(data.code, 0x00);
  EXPECT_EQ(data.reply1, 0x08) << "no motion, no buttons";
  EXPECT_EQ(data.reply2, 0x00);
  EXPECT_EQ(data.reply3, 0x00);
  EXPECT_EQ(command_byte(), 0x47);
}

TEST_F(ChannelTest, WrapEchoReturnsTheTestByteAndLeavesWrapMode) {
  boot();
  set_flags1(0x03);
  for (uint8_t t : {0x41, 0x01, 0xC8, 0xEB}) {
    Cells r = call(0x0B, t);
    EXPECT_EQ(r.code, 0x00);
    EXPECT_EQ(r.reply1, t);
    EXPECT_EQ(flags1(), 0x00);
    run_ms(5);
    EXPECT_FALSE(mouse().wrap);
    EXPECT_EQ(flags1(), 0x00) << "the FAh of ECh is no packet byte";
  }
  EXPECT_EQ(command_byte(), 0x47);
}

// Regression: the unpolled commands other than those of codes 00h, 02h, 03h and 06h went out
// unmarked, so the BIOS's IRQ 12 routine stored their FAh as a packet byte, and every later packet
// reached the driver shifted by a byte. Each sequence runs twice: with a BIOS status request
// straight after each command, as the Mouse Commands screen makes after most of them (the BIOS's
// exchange throws away an answer still on its way), and without. In wrap mode the device answers
// with an echo, which the IRQ 12 routine takes for a packet byte.
TEST_F(ChannelTest, UnpolledCommandsHaveTheirAnswerTakenAndLaterPacketsStayWhole) {
  struct Call {
    uint8_t code, param;
  };
  struct Case {
    const char* name;
    std::vector<Call> calls;  // the device is back in stream mode, reporting, after the last
  };
  const Case cases[] = {
      {"Stream07", {{0x07, 0}}},
      {"Stream0D", {{0x0D, 0}}},
      {"Stream0F", {{0x0F, 0}}},
      {"RemoteThenStream", {{0x0A, 0}, {0x0F, 0}}},
      {"DefaultsThenEnable", {{0x09, 0}, {0x00, 0x01}}},
      {"WrapThenReset", {{0x0B, 0xFF}, {0x0C, 0}}},
      {"CommandsEchoedInWrapMode", {{0x0B, 0xFF}, {0x09, 0}, {0x0A, 0}, {0x0F, 0}, {0x0B, 0xFF}, {0x0C, 0}}},
      {"EchoTest", {{0x0B, 0x41}}},
      {"SampleRate", {{0x02, 0x06}}},
  };
  for (const Case& c : cases)
    for (bool status_request : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (status_request ? ", each followed by a status request" : ""));
      boot();
      run_ms(50);
      ASSERT_TRUE(packets_reach_the_driver_whole());
      uint32_t handler_calls = pc_->bios_mouse.handler_calls;
      for (const Call& k : c.calls) {
        ASSERT_EQ(call(k.code, k.param).code, 0x00) << int(k.code);
        EXPECT_EQ(flags1() & pd_flags1::kCommandInProgress, 0) << int(k.code);
        if (status_request) bios_status_request();
        run_ms(5);
        EXPECT_EQ(flags1() & pd_flags1::kIndexMask, 0) << int(k.code);
      }
      EXPECT_EQ(pc_->bios_mouse.handler_calls, handler_calls) << "no packet was made of the answers";
      EXPECT_TRUE(packets_reach_the_driver_whole());
    }
}

TEST_F(ChannelTest, InitialiseStoresThePackageSizeAndUnmasksIrq12) {
  boot();
  out(0xA1, static_cast<uint8_t>(in(0xA1) | 0x10));
  set_flags2(static_cast<uint8_t>(flags2() & ~pd_flags2::kInUse));
  Cells r = call(0x05, 0x03);
  EXPECT_EQ(r.code, 0x00);
  EXPECT_EQ(flags2() & pd_flags2::kSizeMinusOneMask, 2);
  EXPECT_TRUE(flags2() & pd_flags2::kInUse);
  EXPECT_TRUE(flags2() & pd_flags2::kHandlerInstalled);
  EXPECT_EQ(in(0xA1) & 0x10, 0) << "IRQ 12 unmasked";
  EXPECT_EQ(command_byte(), 0x47);
}

TEST_F(ChannelTest, TheFlagBytesAreThoseOfTheDataAreaTheBiosDataAreaNames) {
  boot();
  // The extended BIOS data area moved down to 9000h: the channel follows the word at 0040:000Eh.
  uint16_t old_segment = ebda();
  for (uint16_t off = 0; off < 0x400; ++off) mem_write8(*pc_, 0x9000, off, mem_read8(*pc_, old_segment, off));
  mem_write16(*pc_, 0x40, 0x0E, 0x9000);
  uint8_t old_flags2 = mem_read8(*pc_, old_segment, ebda::kFlags2);
  ASSERT_EQ(call(0x05, 0x08).code, 0x00);
  EXPECT_EQ(mem_read8(*pc_, 0x9000, ebda::kFlags2) & pd_flags2::kSizeMinusOneMask, 7);
  EXPECT_EQ(mem_read8(*pc_, old_segment, ebda::kFlags2), old_flags2);
}

TEST_F(ChannelTest, AWaitingDeviceByteIsThrownAwayAndThePacketIndexCleared) {
  boot();
  ASSERT_EQ(call(0x02, 0x00).code, 0x00);
  run_ms(5);
  // The aux interrupt off, and a byte from the device waiting in the output buffer.
  out(0x64, 0x60);
  out(0x60, 0x65);
  out(0x64, 0xD3);
  out(0x60, 0x55);
  ASSERT_EQ(in(0x64) & 0x21, 0x21);
  set_flags1(0x02);
  ASSERT_EQ(call(0x09).code, 0x00);
  EXPECT_EQ(flags1() & pd_flags1::kIndexMask, 0);
  run_ms(5);
  EXPECT_EQ(mouse().rate_hz, 100) << "the command got through";
  EXPECT_EQ(in(0x60), 0xFA) << "the 55h was read and thrown away; the device's answer waits";
}

TEST_F(ChannelTest, AKeyArrivingDuringAWriteIsLeftToTheBiosAndTheWriteRepeated) {
  boot();
  run_ms(50);
  keyboard_press(*pc_, keyboard_key_for_char('a'));
  Cells r = call(0x0A);
  EXPECT_EQ(r.code, 0x00);
  run_ms(5);
  EXPECT_EQ(mouse().mode, Ps2Mode::Remote);
  EXPECT_EQ(keyboard_bios_keys_waiting(*pc_), 1) << "the keyboard routine took the key";
  EXPECT_GE(r.took_us, 2 * kDataWriteUs) << "the write was tried again after the key";
}

// --- a device that does not answer as it should ---------------------------------------------------

TEST_F(ChannelTest, ASilentDeviceEndsEachPolledWaitAtItsBound) {
  boot(Fault::Ps2Silent);
  struct Case {
    uint8_t code, param;
  };
  for (Case c : {Case{0x01, 0}, Case{0x04, 0}, Case{0x06, 0}, Case{0x08, 0}, Case{0x0E, 0}, Case{0x0B, 0x41}}) {
    set_flags1(0x05);
    Cells r = call(c.code, c.param);
    EXPECT_EQ(r.code, 0xFF) << int(c.code);
    EXPECT_EQ(r.param, 0x03) << int(c.code);
    EXPECT_EQ(r.reply1, 0xEE) << "the reply cells are not written";
    EXPECT_GE(r.took_us, kReadTimeoutUs) << int(c.code);
    EXPECT_LT(r.took_us, kReadTimeoutUs + 4 * kDataWriteUs + 50 * kMicrosPerMs) << int(c.code);
    EXPECT_EQ(command_byte(), 0x47) << "the command byte is given back after a time-out";
    if (c.code == 0x01 || c.code == 0x0B) {
      EXPECT_EQ(flags1(), 0x00) << int(c.code);
    }
  }
  // Unpolled commands wait for no answer beyond the time one is given to reach the BIOS.
  Cells r = call(0x0A);
  EXPECT_EQ(r.code, 0x00);
  EXPECT_LT(r.took_us, kDataWriteUs + kAnswerWaitUs + kMicrosPerMs);
  EXPECT_EQ(flags1() & pd_flags1::kCommandInProgress, 0) << "no mark left for an answer that never came";
}

TEST_F(ChannelTest, AResendingDeviceFailsWithStatus04AfterTheCommandByteIsRestored) {
  boot(Fault::Ps2Resend);
  // (the driver's initialise at boot failed, so the device is not marked in use: mark it)
  set_flags2(static_cast<uint8_t>(flags2() | pd_flags2::kInUse));
  for (uint8_t code : {0x01, 0x04, 0x0E}) {
    Cells r = call(code);
    EXPECT_EQ(r.code, 0xFF) << int(code);
    EXPECT_EQ(r.param, 0x04) << int(code);
    EXPECT_EQ(command_byte(), 0x47) << int(code);
  }
  // Initialise tries the reset three times, then gives up the size and the in-use bit.
  set_flags2(static_cast<uint8_t>(flags2() | pd_flags2::kHandlerInstalled));
  Cells init = call(0x05, 0x03);
  EXPECT_EQ(init.code, 0xFF);
  EXPECT_EQ(init.param, 0x04);
  EXPECT_EQ(flags2() & (pd_flags2::kInUse | pd_flags2::kSizeMinusOneMask), 0);
  EXPECT_TRUE(flags2() & pd_flags2::kHandlerInstalled);
  EXPECT_GE(init.took_us, 3 * 3 * kDataWriteUs) << "three resets of three writes each";
  EXPECT_EQ(command_byte(), 0x47) << "given back though the device is no longer marked in use";
}

// Regression: a polled exchange left the pointing-device interrupt off when it failed after
// switching it off, and after any exchange once a failed initialise had cleared the in-use bit.
// The answer to the next unpolled command then stayed in the controller's one output byte, which
// the keyboard shares: no key reached the BIOS any more.
class KeyboardAfterExchangeTest : public ChannelTest {
 protected:
  // Set Wrap Mode, whose answer the channel does not read, then a key.
  void expect_the_keyboard_gets_through() {
    EXPECT_EQ(command_byte(), 0x47);
    ASSERT_EQ(call(0x0B, 0xFF).code, 0x00);
    run_ms(5);
    EXPECT_FALSE(pc_->kbc.output_full) << "the answer was taken off the controller";
    keyboard_press(*pc_, keyboard_key_for_char('a'));
    run_ms(50);
    EXPECT_EQ(keyboard_bios_keys_waiting(*pc_), 1) << "the key reached the BIOS";
  }
};

TEST_F(KeyboardAfterExchangeTest, ResendAfterAOneByteAnswerTimesOut) {
  boot();
  run_ms(50);
  // The device's last unit is now the one FAh of the echo test's ECh: Resend gets one byte of
  // the three it waits for.
  ASSERT_EQ(call(0x0B, 0x41).code, 0x00);
  Cells resend = call(0x08);
  ASSERT_EQ(resend.code, 0xFF);
  EXPECT_EQ(resend.param, 0x03);
  expect_the_keyboard_gets_through();
}

TEST_F(KeyboardAfterExchangeTest, AnExchangeAfterAFailedInitialise) {
  boot();
  run_ms(50);
  pc_->config.fault = Fault::Ps2Resend;
  Cells init = call(0x05, 0x03);
  ASSERT_EQ(init.code, 0xFF);
  EXPECT_EQ(init.param, 0x04);
  ASSERT_EQ(flags2() & pd_flags2::kInUse, 0);
  pc_->config.fault = Fault::None;  // the device answers again; it is still not marked in use
  ASSERT_EQ(call(0x0E).code, 0x00) << "Read Data";
  expect_the_keyboard_gets_through();
}

}  // namespace
