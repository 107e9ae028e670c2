// The serial mice and their UART: the wire format, the UART's registers and interrupt line, and
// the whole path from the hand through the UART and the driver's IRQ 4 routine.
#include <gtest/gtest.h>

#include <vector>

#include "pc_fixture.h"

namespace {

constexpr uint16_t kData = 0x3F8, kIer = 0x3F9, kIir = 0x3FA, kLcr = 0x3FB, kMcr = 0x3FC, kLsr = 0x3FD, kScratch = 0x3FF;

// Polls the UART the way a program without a driver would, for up to a second.
std::vector<uint8_t> read_bytes(TestPc& t, size_t n) {
  std::vector<uint8_t> bytes;
  Micros end = t.now() + kMicrosPerSecond;
  while (bytes.size() < n && t.now() < end) {
    if (t.in(kLsr) & 0x01)
      bytes.push_back(t.in(kData));
    else
      t.run_us(500);
  }
  return bytes;
}

// Sets the divisor and line control, powers the mouse with mcr and lets its identification go
// by (read and dropped), as a program without a driver would have to.
void open_line(TestPc& t, uint8_t lcr, uint8_t mcr = 0x0B, uint16_t divisor = 96) {
  t.out(kLcr, 0x80);
  t.out(kData, static_cast<uint8_t>(divisor));
  t.out(kIer, static_cast<uint8_t>(divisor >> 8));
  t.out(kLcr, lcr);
  t.out(kMcr, mcr);
  t.run_ms(30);
  t.in(kData);
  t.in(kLsr);
}

// --- the wire -----------------------------------------------------------------------------------

TEST(SerialWire, ThreeByteReport) {
  TestPc t(pc_config(MouseType::Serial, DriverKind::None));
  open_line(t, 0x02);
  hand_buttons(t.pc(), hand_button::kLeft | hand_button::kMiddle);  // no middle on this mouse
  hand_move(t.pc(), 5, -3, 0);
  EXPECT_EQ(read_bytes(t, 3), (std::vector<uint8_t>{0x6C, 0x05, 0x3D}));
  hand_buttons(t.pc(), hand_button::kRight);
  hand_move(t.pc(), -100, 100, 0);
  EXPECT_EQ(read_bytes(t, 3), (std::vector<uint8_t>{0x56, 0x1C, 0x24}));
}

TEST(SerialWire, FiveByteReport) {
  TestPc t(pc_config(MouseType::PcMouse, DriverKind::None));
  open_line(t, 0x03);
  hand_buttons(t.pc(), hand_button::kLeft);
  hand_move(t.pc(), 5, -3, 0);  // +Y up on this wire: 3 up, split 2 + 1
  EXPECT_EQ(read_bytes(t, 5), (std::vector<uint8_t>{0x83, 0x03, 0x02, 0x02, 0x01}));
  hand_buttons(t.pc(), hand_button::kMiddle | hand_button::kRight);
  hand_move(t.pc(), -254, 0, 0);
  EXPECT_EQ(read_bytes(t, 5), (std::vector<uint8_t>{0x84, 0x81, 0x00, 0x81, 0x00}));
}

TEST(SerialWire, SilentWhileNothingChanges) {
  TestPc t(pc_config(MouseType::Serial, DriverKind::None));
  open_line(t, 0x02);
  t.run_ms(500);
  EXPECT_EQ(t.pc().serial_mouse.reports, 0u);
  hand_buttons(t.pc(), hand_button::kLeft);
  t.run_ms(500);
  EXPECT_EQ(t.pc().serial_mouse.reports, 1u);  // one report for the change, none while it is held
}

// --- the UART -----------------------------------------------------------------------------------

TEST(Uart, InterruptNeedsReceiveEnableAndOut2) {
  struct Row {
    uint8_t ier, mcr;
    bool line;
    uint8_t iir;
  };
  // The mouse is powered (DTR, RTS) in every row; OUT2 is bit 3.
  const Row rows[] = {{0x00, 0x03, false, 0x01}, {0x01, 0x03, false, 0x04}, {0x00, 0x0B, false, 0x01}, {0x01, 0x0B, true, 0x04}};
  for (const Row& row : rows) {
    TestPc t(pc_config(MouseType::Serial, DriverKind::None));
    open_line(t, 0x02, row.mcr);
    t.out(kIer, row.ier);
    EXPECT_EQ(t.in(kIir), 0x01);
    hand_buttons(t.pc(), hand_button::kLeft);
    t.run_ms(10);  // the first byte lands
    EXPECT_EQ(irq_line(t.pc(), Irq::Com1), row.line);
    EXPECT_EQ(t.in(kIir), row.iir);
    t.in(kData);
    EXPECT_FALSE(irq_line(t.pc(), Irq::Com1));
    EXPECT_EQ(t.in(kLsr) & 0x01, 0);
  }
}

TEST(Uart, UnreadByteIsOverrun) {
  TestPc t(pc_config(MouseType::Serial, DriverKind::None));
  open_line(t, 0x02);
  hand_move(t.pc(), 1000, 0, 0);
  t.run_ms(20);  // two or three bytes land, none read
  uint8_t lsr = t.in(kLsr);
  EXPECT_EQ(lsr & 0x03, 0x03);
  EXPECT_EQ(t.in(kLsr) & 0x02, 0);  // the overrun bit clears when read
  EXPECT_EQ(t.in(kData), 0x3F);     // the newest byte: the old one was lost
}

TEST(Uart, DivisorLatchAndScratch) {
  TestPc t(pc_config(MouseType::Serial, DriverKind::None));
  t.out(kIer, 0x01);
  t.out(kLcr, 0x83);
  t.out(kData, 0x0C);
  t.out(kIer, 0x00);
  EXPECT_EQ(t.in(kData), 0x0C);
  EXPECT_EQ(t.in(kIer), 0x00);
  t.out(kLcr, 0x03);
  EXPECT_EQ(t.in(kIer), 0x01);  // the interrupt enable register was not touched
  EXPECT_EQ(t.in(kLcr), 0x03);
  t.out(kScratch, 0xA5);
  EXPECT_EQ(t.in(kScratch), 0xA5);
}

// --- through the driver -------------------------------------------------------------------------

class SerialPath : public ::testing::TestWithParam<MouseType> {
 protected:
  SerialPath() : t_(pc_config(GetParam(), DriverKind::Vendor)) {}
  void TearDown() override { expect_no_faults(t_); }
  Regs call(uint16_t ax, uint16_t bx = 0) { return int33(t_, ax, bx); }
  const MouseDriver& driver() { return t_.pc().mouse_driver; }
  TestPc t_;
};

TEST_P(SerialPath, DriverProgramsTheUartAtBoot) {
  const Uart& m = t_.pc().serial_mouse.uart;
  EXPECT_EQ(m.lcr, GetParam() == MouseType::PcMouse ? 0x03 : 0x02);
  EXPECT_EQ(m.divisor_hi << 8 | m.divisor_lo, 96);
  EXPECT_EQ(m.ier, 0x01);
  EXPECT_EQ(m.mcr, 0x0B);
  EXPECT_FALSE(pic_masked(t_.pc(), Irq::Com1));
}

TEST_P(SerialPath, HandMoveReachesTheDriver) {
  hand_move(t_.pc(), 100, -60, 200 * kMicrosPerMs);
  t_.run_ms(400);
  EXPECT_EQ(driver().x, 420);
  EXPECT_EQ(driver().y, 70);
  Regs r = call(0x0B);
  EXPECT_EQ(static_cast<int16_t>(r.cx), 100);
  EXPECT_EQ(static_cast<int16_t>(r.dx), -60);
  EXPECT_FALSE(hand_busy(t_.pc()));
}

TEST_P(SerialPath, FastMoveArrivesWholeInSeveralReports) {
  uint32_t before = driver().packets;
  hand_move(t_.pc(), -300, 520, 0);  // more than one report can carry
  t_.run_ms(600);
  Regs r = call(0x0B);
  EXPECT_EQ(static_cast<int16_t>(r.cx), -300);
  EXPECT_EQ(static_cast<int16_t>(r.dx), 520);
  EXPECT_GE(driver().packets - before, 3u);
  EXPECT_EQ(driver().x, 20);
  EXPECT_EQ(driver().y, 199);  // pinned at the bottom
}

TEST_P(SerialPath, PressesAndReleasesCounted) {
  for (int i = 0; i < 2; ++i) {
    hand_buttons(t_.pc(), hand_button::kLeft | hand_button::kMiddle);
    t_.run_ms(60);
    EXPECT_EQ(call(0x03).bx & 0x01, 0x01);
    hand_buttons(t_.pc(), 0);
    t_.run_ms(60);
  }
  EXPECT_EQ(call(0x05, 0).bx, 2);
  EXPECT_EQ(call(0x06, 0).bx, 2);
  EXPECT_EQ(call(0x05, 1).bx, 0);
  EXPECT_EQ(call(0x05, 2).bx, GetParam() == MouseType::PcMouse ? 2 : 0);
}

TEST_P(SerialPath, ReportRateUnderContinuousMotion) {
  hand_move(t_.pc(), 3000, 0, 3 * kMicrosPerSecond);
  t_.run_ms(500);
  uint32_t before = driver().packets;
  t_.run_ms(1000);
  uint32_t per_second = driver().packets - before;
  if (GetParam() == MouseType::PcMouse) {
    EXPECT_GE(per_second, 23u);
    EXPECT_LE(per_second, 25u);
  } else {
    EXPECT_GE(per_second, 44u);
    EXPECT_LE(per_second, 45u);
  }
  t_.run_ms(2000);
  before = driver().packets;
  t_.run_ms(1000);
  EXPECT_EQ(driver().packets, before);
}

TEST_P(SerialPath, LostBytesCostTheReportNotTheStream) {
  hand_buttons(t_.pc(), hand_button::kLeft);
  hand_move(t_.pc(), 600, 0, kMicrosPerSecond);
  t_.run_ms(300);
  t_.pc().interrupt_flag = false;  // interrupts off across several bytes: the UART overruns
  t_.run_ms(30);
  t_.pc().interrupt_flag = true;
  t_.run_ms(1200);
  EXPECT_EQ(driver().motion_y, 0);  // no report was made up from the bytes of two
  EXPECT_EQ(call(0x05, 0).bx, 1);
  EXPECT_EQ(call(0x06, 0).bx, 0);
  EXPECT_GT(driver().motion_x, 500);  // what came in whole reports
  EXPECT_LT(driver().motion_x, 600);
}

INSTANTIATE_TEST_SUITE_P(BothMice, SerialPath, ::testing::Values(MouseType::Serial, MouseType::PcMouse),
                         [](const ::testing::TestParamInfo<MouseType>& info) {
                           return info.param == MouseType::Serial ? std::string("TwoButton") : std::string("PcMouse");
                         });

}  // namespace
