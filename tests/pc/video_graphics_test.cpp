// The adapter's VGA graphics modes: 12h (four planes behind the sequencer and the graphics
// controller) and 13h (a byte a pixel), set by INT 10h and reached through the A000h window.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bda.h"
#include "pc_fixture.h"
#include "program_runner.h"
#include "session.h"
#include "video.h"

namespace {

constexpr uint16_t kWindow = 0xA000;

// Reaches straight into the adapter's storage, where plane p starts at p * kVgaPlaneBytes. No map
// mask, latch or write mode takes part, so a test can set up known bytes before it exercises the
// ports. The offset is not range-checked: one past the end of a plane lands in the next.
uint8_t& plane_at(Pc& pc, int plane, uint32_t off) { return pc.video.planes[static_cast<size_t>(plane) * kVgaPlaneBytes + off]; }

// The index must go out before the data, since the data port writes whichever register was last
// selected. The index stays selected afterwards.
void seq(TestPc& t, uint8_t index, uint8_t value) {
  t.out(vga::kSeqIndexPort, index);
  t.out(vga::kSeqDataPort, value);
}
void gc(TestPc& t, uint8_t index, uint8_t value) {
  t.out(vga::kGcIndexPort, index);
  t.out(vga::kGcDataPort, value);
}

// --- mode set --------------------------------------------------------------------------------------

TEST(VideoGraphicsMode, SetsTheBiosDataAreaAndClearsUnlessBit7) {
  // Bit 7 of AL asks the BIOS to keep memory: 92h is mode 12h with 80h added. In mode 13h the page
  // size is exactly 320 * 200 = 64000 = FA00h bytes.
  struct Row {
    uint16_t ax;
    uint8_t mode, columns, rows_minus_one;
    uint16_t page_bytes;
    bool cleared;
  };
  const Row rows[] = {
      {0x0012, 0x12, 80, 29, 0xA000, true},
      {0x0013, 0x13, 40, 24, 0xFA00, true},
      {0x0092, 0x12, 80, 29, 0xA000, false},
      {0x0093, 0x13, 40, 24, 0xFA00, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.ax);
    TestPc t;
    Pc& pc = t.pc();
    // Marks both memories before the mode set, so that clearing and keeping can be told apart: 5Ah
    // at the same offset in each plane, and a text cell ('A', attribute 1Eh) at B800h.
    for (int p = 0; p < kVgaPlanes; ++p) plane_at(pc, p, 0x1234) = 0x5A;
    mem_write16(pc, 0xB800, 0, 0x1E41);
    t.interrupt(0x10, regs_ax(row.ax));
    EXPECT_EQ(mem_read8(pc, kBdaSegment, bda::kVideoMode), row.mode);
    EXPECT_EQ(mem_read16(pc, kBdaSegment, bda::kVideoColumns), row.columns);
    EXPECT_EQ(mem_read8(pc, kBdaSegment, bda::kVideoRowsMinusOne), row.rows_minus_one);
    EXPECT_EQ(mem_read16(pc, kBdaSegment, bda::kVideoPageSize), row.page_bytes);
    for (int p = 0; p < kVgaPlanes; ++p) EXPECT_EQ(video_plane_byte(pc, p, 0x1234), row.cleared ? 0 : 0x5A);
    EXPECT_EQ(mem_read16(pc, 0xB800, 0), row.cleared ? 0 : 0x1E41) << "the hosts' text: blank after a clearing set";
    // Function 0Fh gives back bit 7 along with the mode: after AX=0092h it answers AL=92h, while
    // the mode byte in the BIOS data area holds plain 12h.
    Regs r = t.interrupt(0x10, regs_ax(0x0F00));
    EXPECT_EQ(r.al(), row.ax & 0xFF);
    EXPECT_EQ(r.ah(), row.columns);
    expect_no_faults(t);
  }
}

// A refused mode set must leave mode 7 in force and report exactly one fault that names the mode.
TEST(VideoGraphicsMode, MonochromeAdapterHasNoGraphicsModes) {
  TestPc t(pc_config(MouseType::Ps2, DriverKind::Vendor, DisplayType::Mono));
  t.interrupt(0x10, regs_ax(0x0013));
  EXPECT_EQ(mem_read8(t.pc(), kBdaSegment, bda::kVideoMode), 0x07);
  ASSERT_EQ(t.faults().size(), 1u);
  EXPECT_NE(t.faults()[0].find("video mode 13h is not supported"), std::string::npos) << t.faults()[0];
}

// In text modes the memory map leaves A000h to the board's RAM; the planes see nothing of it.
TEST(VideoGraphicsMode, TextModeLeavesTheWindowToRam) {
  TestPc t;
  mem_write8(t.pc(), kWindow, 0x10, 0x77);
  EXPECT_EQ(mem_read8(t.pc(), kWindow, 0x10), 0x77);
  for (int p = 0; p < kVgaPlanes; ++p) EXPECT_EQ(video_plane_byte(t.pc(), p, 0x10), 0);
}

// --- 13h ------------------------------------------------------------------------------------------

TEST(VideoLinear, APixelIsTheByteAtYTimes320PlusX) {
  TestPc t;
  t.interrupt(0x10, regs_ax(0x0013));
  struct Px {
    int x, y;
    uint8_t colour;
  };
  const Px pixels[] = {{0, 0, 0x01}, {3, 0, 0x02}, {4, 0, 0x03}, {319, 0, 0xFE}, {0, 1, 0x80}, {319, 199, 0xFF}};
  for (const Px& p : pixels) mem_write8(t.pc(), kWindow, static_cast<uint16_t>(p.y * 320 + p.x), p.colour);
  // Checked in a second pass, after all the writes, so that two pixels sharing a byte would show
  // as a wrong colour in the earlier one.
  for (const Px& p : pixels) {
    EXPECT_EQ(video_pixel(t.pc(), p.x, p.y), p.colour) << p.x << "," << p.y;
    EXPECT_EQ(mem_read8(t.pc(), kWindow, static_cast<uint16_t>(p.y * 320 + p.x)), p.colour);
  }
  EXPECT_EQ(video_pixel(t.pc(), 1, 0), 0);
}

// --- 12h ------------------------------------------------------------------------------------------

class VideoPlanarTest : public ::testing::Test {
 protected:
  // Each test gets its own machine, already in mode 12h. TearDown then fails any test whose port
  // or memory accesses raised a fault.
  void SetUp() override { t_.interrupt(0x10, regs_ax(0x0012)); }
  void TearDown() override { expect_no_faults(t_); }
  void fill(uint32_t off, uint8_t p0, uint8_t p1, uint8_t p2, uint8_t p3) {
    const uint8_t v[4] = {p0, p1, p2, p3};
    for (int p = 0; p < kVgaPlanes; ++p) plane_at(t_.pc(), p, off) = v[p];
  }
  std::vector<uint8_t> planes(uint32_t off) {
    std::vector<uint8_t> v;
    for (int p = 0; p < kVgaPlanes; ++p) v.push_back(video_plane_byte(t_.pc(), p, off));
    return v;
  }
  TestPc t_;
};

// Each case programs the registers, loads the latches from offset 0 (whose planes hold
// F0h, 3Ch, 0Fh, 00h), writes the CPU byte at offset 1 and looks at the four planes there.
TEST_F(VideoPlanarTest, WriteModesFunctionsAndMasks) {
  struct Row {
    const char* what;
    uint8_t map_mask, set_reset, enable_set_reset, rotate, mode, bit_mask, cpu;
    std::vector<uint8_t> planes;
  };
  // A bit mask of 0Fh takes the low half from the CPU byte and the high half from the latch: A5h
  // over F0h gives 05h | F0h = F5h. In mode 2 the CPU byte is a colour: 06h sets planes 1 and 2,
  // and with mask 81h plane 1 becomes 81h | (3Ch & 7Eh) = BDh. In the rotate register the low bits
  // are the count, and 08h, 10h and 18h select AND, OR and XOR.
  const Row rows[] = {
      {"mode 0 replace", 0x0F, 0, 0, 0x00, 0, 0xFF, 0xA5, {0xA5, 0xA5, 0xA5, 0xA5}},
      {"mode 0 map mask", 0x05, 0, 0, 0x00, 0, 0xFF, 0xA5, {0xA5, 0x11, 0xA5, 0x11}},
      {"mode 0 set/reset", 0x0F, 0x09, 0x0F, 0x00, 0, 0xFF, 0xA5, {0xFF, 0x00, 0x00, 0xFF}},
      {"mode 0 set/reset on planes 0-1 only", 0x0F, 0x09, 0x03, 0x00, 0, 0xFF, 0xA5, {0xFF, 0x00, 0xA5, 0xA5}},
      {"mode 0 bit mask keeps the latches", 0x0F, 0, 0, 0x00, 0, 0x0F, 0xA5, {0xF5, 0x35, 0x05, 0x05}},
      {"mode 0 rotate by 4", 0x0F, 0, 0, 0x04, 0, 0xFF, 0x12, {0x21, 0x21, 0x21, 0x21}},
      {"mode 0 AND", 0x0F, 0, 0, 0x08, 0, 0xFF, 0x3C, {0x30, 0x3C, 0x0C, 0x00}},
      {"mode 0 OR", 0x0F, 0, 0, 0x10, 0, 0xFF, 0x01, {0xF1, 0x3D, 0x0F, 0x01}},
      {"mode 0 XOR", 0x0F, 0, 0, 0x18, 0, 0xFF, 0xFF, {0x0F, 0xC3, 0xF0, 0xFF}},
      {"mode 1 copies the latches", 0x0F, 0, 0, 0x00, 1, 0x00, 0x55, {0xF0, 0x3C, 0x0F, 0x00}},
      {"mode 2 colour into the bit mask", 0x0F, 0, 0, 0x00, 2, 0x81, 0x06, {0x70, 0xBD, 0x8F, 0x00}},
      {"mode 3 set/reset through the CPU byte", 0x0F, 0x0C, 0, 0x00, 3, 0xFF, 0xF0, {0x00, 0x0C, 0xFF, 0xF0}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    fill(0, 0xF0, 0x3C, 0x0F, 0x00);
    // The 11h background makes an unwritten plane visible: with map mask 05h, planes 1 and 3 must
    // still read 11h.
    fill(1, 0x11, 0x11, 0x11, 0x11);
    // The adapter keeps its registers from row to row, so the mode goes back to 0 before the
    // latches are loaded. The read must follow fill(), which bypasses the latches, and precede the
    // write at offset 1, which uses what was latched from offset 0.
    gc(t_, vga::kGcMode, 0);
    mem_read8(t_.pc(), kWindow, 0);  // the latches
    seq(t_, vga::kSeqMapMask, row.map_mask);
    gc(t_, vga::kGcSetReset, row.set_reset);
    gc(t_, vga::kGcEnableSetReset, row.enable_set_reset);
    gc(t_, vga::kGcDataRotate, row.rotate);
    gc(t_, vga::kGcMode, row.mode);
    gc(t_, vga::kGcBitMask, row.bit_mask);
    mem_write8(t_.pc(), kWindow, 1, row.cpu);
    EXPECT_EQ(planes(1), row.planes);
  }
}

TEST_F(VideoPlanarTest, ReadModesAnswerAPlaneOrTheColourCompare) {
  fill(7, 0xF0, 0x3C, 0x0F, 0x00);  // pixels 0-7: colours 1, 1, 3, 3, 6, 6, 4, 4
  for (uint8_t p = 0; p < 4; ++p) {
    gc(t_, vga::kGcReadMapSelect, p);
    EXPECT_EQ(mem_read8(t_.pc(), kWindow, 7), (std::vector<uint8_t>{0xF0, 0x3C, 0x0F, 0x00})[p]);
  }
  struct Row {
    uint8_t compare, dont_care, result;
  };
  // A 1 bit in the don't-care register means that the plane is compared. 03h with 0Fh matches
  // pixels 2 and 3 exactly, giving 30h; 02h with 02h looks at plane 1 alone and matches pixels
  // 2-5, giving 3Ch. With no plane compared, every pixel matches.
  const Row rows[] = {{0x03, 0x0F, 0x30}, {0x06, 0x0F, 0x0C}, {0x01, 0x0F, 0xC0}, {0x02, 0x02, 0x3C}, {0x0F, 0x00, 0xFF}};
  gc(t_, vga::kGcMode, vga::kReadModeCompare);
  for (const Row& row : rows) {
    gc(t_, vga::kGcColorCompare, row.compare);
    gc(t_, vga::kGcColorDontCare, row.dont_care);
    EXPECT_EQ(mem_read8(t_.pc(), kWindow, 7), row.result) << int(row.compare) << "/" << int(row.dont_care);
  }
  // Byte 7 starts at x = 56, so x = 60 is its fifth pixel, colour 6. The compare mode is still on
  // here and must not affect what video_pixel sees.
  EXPECT_EQ(video_pixel(t_.pc(), 7 * 8 + 4, 0), 6);
}

TEST_F(VideoPlanarTest, RegistersReadBackAsWritten) {
  gc(t_, vga::kGcBitMask, 0x5A);
  seq(t_, vga::kSeqMapMask, 0x03);
  t_.out(vga::kGcIndexPort, vga::kGcBitMask);
  EXPECT_EQ(t_.in(vga::kGcDataPort), 0x5A);
  EXPECT_EQ(t_.in(vga::kGcIndexPort), vga::kGcBitMask);
  t_.out(vga::kSeqIndexPort, vga::kSeqMapMask);
  EXPECT_EQ(t_.in(vga::kSeqDataPort), 0x03);
  t_.out(vga::kGcIndexPort, 0x20);
  EXPECT_EQ(t_.in(vga::kGcDataPort), 0xFF) << "no register there";
}

#ifdef ZEM_HAVE_CPU
// The processor core's accesses to A000h go through the adapter too, a word write included.
TEST(VideoGraphicsCore, ProgramDrawsThroughTheGraphicsController) {
  // Each register write loads AL with the index and AH with the value, sends AL to 3CEh, steps DX
  // to 3CFh, swaps the halves, sends the value and steps DX back. With set/reset enabled on all
  // planes, the zero word written at 10h draws colour 5 instead of clearing.
  const std::vector<uint8_t> code = {
      0xB8, 0x12, 0x00, 0xCD, 0x10,        // mov ax, 12h; int 10h
      0xB8, 0x00, 0xA0, 0x8E, 0xC0,        // mov ax, A000h; mov es, ax
      0xBA, 0xCE, 0x03,                    // mov dx, 3CEh
      0xB8, 0x00, 0x05, 0xEE, 0x42, 0x86, 0xE0, 0xEE, 0x4A,  // index 0 (set/reset) = 5
      0xB8, 0x01, 0x0F, 0xEE, 0x42, 0x86, 0xE0, 0xEE, 0x4A,  // index 1 (enable) = 0Fh
      0x26, 0xC7, 0x06, 0x10, 0x00, 0x00, 0x00,              // mov word es:[10h], 0
      0xB8, 0x04, 0x02, 0xEE, 0x42, 0x86, 0xE0, 0xEE, 0x4A,  // index 4 (read map) = 2
      0x26, 0xA0, 0x11, 0x00,              // mov al, es:[11h]
      0xB4, 0x4C, 0xCD, 0x21,              // exit with AL
  };
  Session s(PcConfig{}, code, {});
  ASSERT_TRUE(s.run_until_exit(1000)) << s.crash();
  // The program reads back offset 11h, the upper byte of its word write, so FFh also shows that
  // the second byte went through the graphics controller.
  EXPECT_EQ(s.exit_status(), 0xFF) << "plane 2 of colour 5";
  // Offset 10h starts at pixel 10h * 8 = 80h, and two bytes cover 16 pixels, up to 8Fh. Pixel 90h
  // must stay untouched.
  for (int x = 0x80; x < 0x90; ++x) EXPECT_EQ(video_pixel(s.pc(), x, 0), 5) << x;
  EXPECT_EQ(video_pixel(s.pc(), 0x90, 0), 0);
}
#endif

}  // namespace
