// INT 15h AH=C2h, the BIOS IRQ 12 routine and the mouse driver's PS/2 feed, on virtual time.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "bda.h"
#include "kbc.h"
#include "pc_fixture.h"

namespace {

// The BIOS's pointing-device services with no driver using them.
const PcConfig kNoDriver = pc_config(MouseType::Ps2, DriverKind::None);

Regs pointing(TestPc& t, uint8_t function, uint8_t bh = 0, uint16_t es = 0, uint16_t bx_low = 0) {
  Regs r = regs_ax(static_cast<uint16_t>(0xC200 | function), static_cast<uint16_t>(bh << 8 | bx_low));
  r.es = es;
  return t.interrupt(0x15, r);
}

uint16_t ebda(TestPc& t) { return mem_read16(t.pc(), kBdaSegment, bda::kEbdaSegment); }
uint8_t flags1(TestPc& t) { return mem_read8(t.pc(), ebda(t), ebda::kFlags1); }
uint8_t flags2(TestPc& t) { return mem_read8(t.pc(), ebda(t), ebda::kFlags2); }

// A far handler that records what the BIOS passed on its stack.
struct HandlerCall {
  uint16_t status, x, y, z;
  FarAddr back;
  bool interrupts_on;
  bool irq12_in_service;
};
std::vector<HandlerCall> g_calls;

void record_handler(Pc& pc, Regs& r) {
  auto word = [&](int at) { return mem_read16(pc, r.ss, static_cast<uint16_t>(r.sp + at)); };
  g_calls.push_back(HandlerCall{word(10), word(8), word(6), word(4), FarAddr{word(2), word(0)}, pc.interrupt_flag,
                                pic_in_service(pc, Irq::Aux)});
}

FarAddr install_handler(TestPc& t) {
  g_calls.clear();
  FarAddr h = machine_add_routine(t.pc(), 0x2000, record_handler, "test pointing-device handler");
  Regs r = regs_ax(0xC207, h.off);
  r.es = h.seg;
  EXPECT_FALSE(t.interrupt(0x15, r).carry());
  return h;
}

// The BIOS path the driver takes: handler, initialise for package_size, enable.
void bring_up(TestPc& t, uint8_t package_size = 3) {
  install_handler(t);
  ASSERT_EQ(pointing(t, 0x05, package_size).ah(), 0);
  ASSERT_EQ(pointing(t, 0x00, 0x01).ah(), 0);
}

// A byte placed in the controller as if the device had sent it (8042 command D3h), then time for
// IRQ 12 to be served.
void inject(TestPc& t, const std::vector<uint8_t>& bytes) {
  kbc_inject(t, kbc_command::kWriteAuxOutput, bytes, kMicrosPerMs);
}

// --- T6: the services ------------------------------------------------------------------------------

TEST(BiosMouse, RefusedCalls) {
  struct Case {
    const char* name;
    uint16_t ax;
    uint8_t bh;
    uint8_t ah;
  };
  const Case cases[] = {
      {"enable without a handler", 0xC200, 0x01, 0x05}, {"enable/disable, bad BH", 0xC200, 0x02, 0x01},
      {"package size 0", 0xC205, 0x00, 0x02},           {"package size 9", 0xC205, 0x09, 0x02},
      {"sample rate code 7", 0xC202, 0x07, 0x02},       {"resolution code 4", 0xC203, 0x04, 0x02},
      {"extended BH 3", 0xC206, 0x03, 0x01},            {"function 08h", 0xC208, 0x00, 0x01},
      {"another INT 15h function", 0x8800, 0x00, 0x86}, {"keyboard intercept", 0x4F1C, 0x00, 0x86},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestPc t(kNoDriver);
    Regs cancel = regs_ax(0xC207);  // ES:BX = 0000:0000
    ASSERT_FALSE(t.interrupt(0x15, cancel).carry());
    Regs r = t.interrupt(0x15, regs_ax(c.ax, static_cast<uint16_t>(c.bh << 8)));
    EXPECT_TRUE(r.carry());
    EXPECT_EQ(r.ah(), c.ah);
  }
}

TEST(BiosMouse, InitialiseLeavesTheDeviceDisabledAtDefaults) {
  TestPc t(kNoDriver);
  ASSERT_EQ(pointing(t, 0x05, 3).ah(), 0);
  install_handler(t);
  Regs s = pointing(t, 0x06, 0x00);
  EXPECT_FALSE(s.carry());
  EXPECT_EQ(s.ah(), 0);
  EXPECT_EQ(s.bl() & 0x20, 0);  // disabled
  EXPECT_EQ(s.cl(), 0x02);
  EXPECT_EQ(s.dl(), 0x64);
  EXPECT_EQ(flags2(t) & pd_flags2::kSizeMinusOneMask, 2);

  Regs reset = pointing(t, 0x01);
  EXPECT_EQ(reset.ah(), 0);
  EXPECT_EQ(reset.bl(), 0xAA);
  EXPECT_EQ(reset.bh(), 0x00);
  EXPECT_EQ(flags2(t) & pd_flags2::kSizeMinusOneMask, 2);  // the package size stays
  Regs type = pointing(t, 0x04, 0x55);
  EXPECT_EQ(type.ah(), 0);
  EXPECT_EQ(type.bh(), 0x00);
}

TEST(BiosMouse, SettingsReachTheDevice) {
  const uint8_t rates[] = {10, 20, 40, 60, 80, 100, 200};
  for (uint8_t code = 0; code < 7; ++code) {
    SCOPED_TRACE(int{code});
    TestPc t(kNoDriver);
    ASSERT_EQ(pointing(t, 0x02, code).ah(), 0);
    EXPECT_EQ(pointing(t, 0x06, 0x00).dl(), rates[code]);
  }
  for (uint8_t code = 0; code < 4; ++code) {
    SCOPED_TRACE(int{code});
    TestPc t(kNoDriver);
    ASSERT_EQ(pointing(t, 0x03, code).ah(), 0);
    EXPECT_EQ(pointing(t, 0x06, 0x00).cl(), code);
  }
  TestPc t(kNoDriver);
  ASSERT_EQ(pointing(t, 0x06, 0x02).ah(), 0);
  EXPECT_EQ(pointing(t, 0x06, 0x00).bl() & 0x10, 0x10);
  ASSERT_EQ(pointing(t, 0x06, 0x01).ah(), 0);
  EXPECT_EQ(pointing(t, 0x06, 0x00).bl() & 0x10, 0);
  bring_up(t);
  EXPECT_EQ(pointing(t, 0x06, 0x00).bl() & 0x20, 0x20);
  ASSERT_EQ(pointing(t, 0x00, 0x00).ah(), 0);
  EXPECT_EQ(pointing(t, 0x06, 0x00).bl() & 0x20, 0);
}

// What the program's own channel relies on: after the services the controller passes the
// device's bytes to IRQ 12, the line is open at the slave PIC, and the device is marked in use.
TEST(BiosMouse, ServicesLeaveTheInterfaceOpen) {
  TestPc t(kNoDriver);
  ASSERT_TRUE(pic_masked(t.pc(), Irq::Aux));
  bring_up(t);
  EXPECT_FALSE(pic_masked(t.pc(), Irq::Aux));
  EXPECT_EQ(t.pc().kbc.command_byte, 0x47);
  EXPECT_EQ(flags2(t) & (pd_flags2::kInUse | pd_flags2::kHandlerInstalled), 0xC0);
  // A program that left command byte 65h (aux off, IRQ 12 off) behind: the next service works
  // and opens the interface again.
  t.out(0x64, 0x60);
  t.out(0x60, 0x65);
  EXPECT_EQ(pointing(t, 0x06, 0x00).ah(), 0);
  EXPECT_EQ(t.pc().kbc.command_byte, 0x47);
}

TEST(BiosMouse, FaultyDeviceFailsWithinBoundedTime) {
  struct Case {
    Fault fault;
    uint8_t ah;
  };
  for (Case c : {Case{Fault::Ps2Silent, 0x03}, Case{Fault::Ps2Resend, 0x04}}) {
    SCOPED_TRACE(c.ah);
    TestPc t(pc_config(MouseType::Ps2, DriverKind::None, DisplayType::Color, c.fault));
    for (uint8_t function : {0x01, 0x05, 0x06}) {
      Micros start = t.now();
      Regs r = pointing(t, function, function == 0x05 ? 3 : 0);
      EXPECT_TRUE(r.carry());
      EXPECT_EQ(r.ah(), c.ah);
      EXPECT_LT(t.now() - start, 100 * kMicrosPerMs);
    }
    EXPECT_EQ(flags2(t) & pd_flags2::kInUse, 0);
  }
}

// A key typed while the BIOS waits for the device: the keyboard routine takes it, the service
// still succeeds.
TEST(BiosMouse, KeyTypedDuringAServiceIsNotLost) {
  TestPc t(kNoDriver);
  keyboard_press(t.pc(), keys::kEnter);
  Regs r = pointing(t, 0x01);
  EXPECT_EQ(r.ah(), 0);
  EXPECT_EQ(r.bl(), 0xAA);
  t.run_ms(20);
  Regs k = t.interrupt(0x16, regs_ax(0x0100));
  EXPECT_FALSE(k.zero());
  EXPECT_EQ(k.ax, 0x1C0D);
}

// --- T6: the IRQ 12 routine -----------------------------------------------------------------------

TEST(BiosMouse, HandlerGetsTheFourWords) {
  TestPc t(kNoDriver);
  bring_up(t);
  inject(t, {0x19, 0x05, 0xFB});
  ASSERT_EQ(g_calls.size(), 1u);
  const HandlerCall& c = g_calls[0];
  EXPECT_EQ(c.status, 0x0019);
  EXPECT_EQ(c.x, 0x0005);
  EXPECT_EQ(c.y, 0x00FB);
  EXPECT_EQ(c.z, 0x0000);
  EXPECT_EQ(c.back, t.pc().bios_mouse.irq12_entry);  // a plain RETF returns into the routine
  EXPECT_TRUE(c.interrupts_on);
  EXPECT_TRUE(c.irq12_in_service);  // the EOI comes after the handler
  EXPECT_FALSE(pic_in_service(t.pc(), Irq::Aux));
  EXPECT_EQ(flags1(t) & pd_flags1::kIndexMask, 0);
}

TEST(BiosMouse, PackageSizeSetsBytesPerCall) {
  const uint8_t bytes[] = {0x08, 0x01, 0x02, 0x09, 0x03, 0x04, 0x0A, 0x05};
  struct Case {
    uint8_t size;
    size_t calls;
    uint8_t index_after;
  };
  for (Case c : {Case{1, 8, 0}, Case{3, 2, 2}, Case{4, 2, 0}, Case{8, 1, 0}}) {
    SCOPED_TRACE(int{c.size});
    TestPc t(kNoDriver);
    bring_up(t, c.size);
    for (uint8_t b : bytes) inject(t, {b});
    EXPECT_EQ(g_calls.size(), c.calls);
    EXPECT_EQ(flags1(t) & pd_flags1::kIndexMask, c.index_after);
    if (c.size == 3) {
      EXPECT_EQ(g_calls[1].status, 0x09);
      EXPECT_EQ(g_calls[1].x, 0x03);
    }
  }
}

// The BIOS never looks at the sync bit: one stray byte shifts every later package.
TEST(BiosMouse, StrayAckMisalignsLaterPackets) {
  TestPc t(kNoDriver);
  bring_up(t);
  inject(t, {0xFA, 0x08, 0x01, 0x02, 0x08, 0x03, 0x04});
  ASSERT_EQ(g_calls.size(), 2u);
  EXPECT_EQ(g_calls[0].status, 0xFA);
  EXPECT_EQ(g_calls[0].x, 0x08);
  EXPECT_EQ(g_calls[1].status, 0x02);
  EXPECT_EQ(flags1(t) & pd_flags1::kIndexMask, 1);
}

// The answer to a command sent with "command in progress" set goes into the flag bits.
TEST(BiosMouse, CommandAnswersGoToTheFlags) {
  struct Case {
    uint8_t byte;
    uint8_t bit;
  };
  for (Case c : {Case{0xFA, pd_flags1::kAcknowledge}, Case{0xFE, pd_flags1::kResend}, Case{0xFC, pd_flags1::kError}}) {
    SCOPED_TRACE(int{c.byte});
    TestPc t(kNoDriver);
    bring_up(t);
    inject(t, {0x08});  // one byte of a package gathered
    mem_write8(t.pc(), ebda(t), ebda::kFlags1, static_cast<uint8_t>(flags1(t) | pd_flags1::kCommandInProgress));
    inject(t, {c.byte});
    EXPECT_EQ(flags1(t), c.bit | 1);
    EXPECT_TRUE(g_calls.empty());
  }
}

// The program's unpolled commands: D4h with IRQ 12 on. Marked, the device's FAh lands in the
// flags; unmarked, the BIOS takes it for a packet byte.
TEST(BiosMouse, DirectCommandWithIrq12On) {
  for (bool marked : {true, false}) {
    SCOPED_TRACE(marked);
    TestPc t(kNoDriver);
    bring_up(t);
    if (marked) mem_write8(t.pc(), ebda(t), ebda::kFlags1, pd_flags1::kCommandInProgress);
    t.out(0x64, 0xD4);
    t.out(0x60, 0xF5);
    t.run_ms(10);
    EXPECT_EQ(flags1(t), marked ? pd_flags1::kAcknowledge : 1);
    EXPECT_EQ(t.pc().ps2_mouse.reporting, false);
  }
}

TEST(BiosMouse, StateShowsTheEbdaArea) {
  TestPc t(kNoDriver);
  FarAddr h = install_handler(t);
  ASSERT_EQ(pointing(t, 0x05, 4).ah(), 0);
  std::string s;
  bios_mouse_state(t.pc(), s);
  char handler[64];
  std::snprintf(handler, sizeof handler, "bios_mouse.handler=%04X:%04X\n", h.seg, h.off);
  EXPECT_TRUE(has_state_line(s, handler));
  EXPECT_TRUE(has_state_line(s, "bios_mouse.package_size=4\n"));
  EXPECT_TRUE(has_state_line(s, "bios_mouse.flags2=C3\n"));
}

// --- the driver's PS/2 feed, end to end -------------------------------------------------------------

int pointer_x(TestPc& t) { return t.interrupt(0x33, regs_ax(0x0003)).cx; }
int pointer_y(TestPc& t) { return t.interrupt(0x33, regs_ax(0x0003)).dx; }

TEST(MouseDriverPs2, HandMovesThePointer) {
  TestPc t(pc_config());
  t.run_ms(50);
  int x0 = pointer_x(t), y0 = pointer_y(t);
  hand_move(t.pc(), 80, 48, 200 * kMicrosPerMs);  // right and down
  t.run_ms(400);
  EXPECT_EQ(pointer_x(t) - x0, 80);  // 8 mickeys per 8 pixels
  EXPECT_EQ(pointer_y(t) - y0, 24);  // 16 mickeys per 8 pixels
  hand_buttons(t.pc(), hand_button::kLeft);
  t.run_ms(50);
  EXPECT_EQ(t.interrupt(0x33, regs_ax(0x0003)).bx & 1, 1);
}

// What the program does to the device acts on the driver as on a real PC.
TEST(MouseDriverPs2, DeviceChangesFreezeThePointer) {
  struct Case {
    const char* name;
    void (*act)(TestPc&);
  };
  const Case cases[] = {
      {"C200h disable", [](TestPc& t) { pointing(t, 0x00, 0x00); }},
      {"C201h reset", [](TestPc& t) { pointing(t, 0x01); }},
      {"C205h initialise", [](TestPc& t) { pointing(t, 0x05, 3); }},
      {"F5h through D4h",
       [](TestPc& t) {
         t.out(0x64, 0xD4);
         t.out(0x60, 0xF5);
       }},
      {"wrap mode through D4h",
       [](TestPc& t) {
         t.out(0x64, 0xD4);
         t.out(0x60, 0xEE);
       }},
      {"command byte 65h left behind",
       [](TestPc& t) {
         t.out(0x64, 0x60);
         t.out(0x60, 0x65);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestPc t(pc_config());
    t.run_ms(50);
    c.act(t);
    t.run_ms(50);
    int x0 = pointer_x(t);
    hand_move(t.pc(), 80, 0, 100 * kMicrosPerMs);
    t.run_ms(300);
    EXPECT_EQ(pointer_x(t), x0);
  }
}

// The program's keyboard-controller channel, as its port sequence goes: a controller command, a
// long delay with interrupts off, a waiting device byte thrown away (and the packet index
// cleared), the data byte; replies polled from 60h.
void channel_write(TestPc& t, uint8_t command, uint8_t data) {
  Pc& pc = t.pc();
  pc.interrupt_flag = false;
  t.out(0x64, command);
  t.run_ms(49);
  if ((t.in(0x64) & 0x21) == 0x21) {
    t.in(0x60);
    mem_write8(pc, ebda(t), ebda::kFlags1, static_cast<uint8_t>(flags1(t) & ~pd_flags1::kIndexMask));
  }
  t.out(0x60, data);
  pc.interrupt_flag = true;
}

std::vector<uint8_t> channel_read(TestPc& t, int count) {
  std::vector<uint8_t> bytes;
  for (int polls = 0; polls < 15 * 65536 && static_cast<int>(bytes.size()) < count; ++polls)
    if ((t.in(0x64) & 0x21) == 0x21) bytes.push_back(t.in(0x60));
  return bytes;
}

// Read Data through the channel while the pointer is moving, at every phase of the packet stream:
// the reply is clean, and afterwards the driver's packets are whole again.
TEST(MouseDriverPs2, ProgramChannelExchangeLeavesPacketsAligned) {
  for (int phase_ms = 0; phase_ms < 10; ++phase_ms) {
    SCOPED_TRACE(phase_ms);
    TestPc t(pc_config());
    t.run_ms(50);
    hand_move(t.pc(), 300, 0, 300 * kMicrosPerMs);
    t.run_ms(20 + phase_ms);
    channel_write(t, 0x60, 0x65);
    channel_write(t, 0xD4, 0xEB);
    std::vector<uint8_t> reply = channel_read(t, 4);
    ASSERT_EQ(reply.size(), 4u);
    EXPECT_EQ(reply[0], 0xFA);
    EXPECT_EQ(reply[1] & 0x08, 0x08);
    channel_write(t, 0x60, 0x47);  // pd_flags2 bit 6 is set: the channel restores 47h
    t.run_ms(400);
    int x0 = pointer_x(t);
    hand_move(t.pc(), 40, 0, 100 * kMicrosPerMs);
    t.run_ms(300);
    EXPECT_EQ(pointer_x(t) - x0, 40);
  }
}

TEST(MouseDriverPs2, EnableAfterDisableMovesAgain) {
  TestPc t(pc_config());
  t.run_ms(50);
  ASSERT_EQ(pointing(t, 0x00, 0x00).ah(), 0);
  ASSERT_EQ(pointing(t, 0x00, 0x01).ah(), 0);
  int x0 = pointer_x(t);
  hand_move(t.pc(), -40, 0, 100 * kMicrosPerMs);
  t.run_ms(300);
  EXPECT_EQ(pointer_x(t) - x0, -40);
}

}  // namespace
