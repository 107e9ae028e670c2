// The driver's graphics cursor in the VGA modes 12h and 13h: the image drawn at the position less
// the hot spot and clipped at the edges, the screen put back exactly, the show/hide counter, 09h.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "bda.h"
#include "pc_fixture.h"
#include "video.h"

namespace {

constexpr uint16_t kWindow = 0xA000;
constexpr uint16_t kShapeSegment = 0x2000;  // free conventional memory for a 09h shape

struct Screen {
  uint8_t mode;
  int width, height;
  int step_x;  // virtual pixels a screen pixel
};
constexpr Screen kLinear = {0x13, 320, 200, 2};
constexpr Screen kPlanar = {0x12, 640, 480, 1};

// What the masks make of a pixel.
enum class Px { Background, Black, White, Inverted };

class GraphicsCursorTest : public ::testing::TestWithParam<Screen> {
 protected:
  void SetUp() override {
    t_.interrupt(0x10, regs_ax(GetParam().mode));
    paint_background();
    call(0x00);
  }
  void TearDown() override { expect_no_faults(t_); }

  Pc& pc() { return t_.pc(); }
  Regs call(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) { return int33(t_, ax, bx, cx, dx); }
  const Screen& screen() const { return GetParam(); }

  // Every pixel a colour of its own among 1-14 (12h) or 40h-7Fh (13h), so that black (0),
  // white (0Fh) and the inverted colour can be told from what was there.
  static uint8_t background(const Screen& s, int x, int y) {
    return s.mode == 0x13 ? static_cast<uint8_t>(0x40 | ((x * 7 + y * 3) & 0x3F)) : static_cast<uint8_t>(1 + (x + 3 * y) % 14);
  }
  void paint_background() {
    const Screen& s = screen();
    for (int y = 0; y < s.height; ++y)
      for (int x = 0; x < s.width; ++x) {
        uint8_t c = background(s, x, y);
        if (s.mode == 0x13) {
          mem_write8(pc(), kWindow, static_cast<uint16_t>(y * 320 + x), c);
          continue;
        }
        for (int p = 0; p < kVgaPlanes; ++p) {
          uint8_t& b = pc().video.planes[static_cast<size_t>(p) * kVgaPlaneBytes + static_cast<size_t>(y * 80 + x / 8)];
          uint8_t bit = static_cast<uint8_t>(0x80 >> (x & 7));
          b = (c & (1 << p)) ? (b | bit) : (b & ~bit);
        }
      }
  }
  Px look(int x, int y) {
    uint8_t bg = background(screen(), x, y), now = video_pixel(pc(), x, y);
    if (now == bg) return Px::Background;
    if (now == 0) return Px::Black;
    if (now == 0x0F) return Px::White;
    if (now == (bg ^ 0x0F)) return Px::Inverted;
    ADD_FAILURE() << "pixel " << x << "," << y << " is " << int(now) << ", under it " << int(bg);
    return Px::Background;
  }
  // Every pixel outside the box [x0, x0+16) x [y0, y0+16) is as it was.
  void expect_untouched_outside(int x0, int y0) {
    for (int y = 0; y < screen().height; ++y)
      for (int x = 0; x < screen().width; ++x) {
        if (x >= x0 && x < x0 + 16 && y >= y0 && y < y0 + 16) continue;
        ASSERT_EQ(video_pixel(pc(), x, y), background(screen(), x, y)) << x << "," << y;
      }
  }
  void move_to(int x, int y) { call(0x04, 0, static_cast<uint16_t>(x), static_cast<uint16_t>(y)); }
  void define(int hot_x, int hot_y, const uint16_t (&masks)[32]) {
    for (int i = 0; i < 32; ++i) mem_write16(pc(), kShapeSegment, static_cast<uint16_t>(2 * i), masks[i]);
    Regs r = regs_ax(0x09, static_cast<uint16_t>(hot_x), static_cast<uint16_t>(hot_y), 0);
    r.es = kShapeSegment;
    t_.interrupt(0x33, r);
  }

  TestPc t_;
};

// The default arrow, hot spot (0, 0): pixels of the image by (column, row).
TEST_P(GraphicsCursorTest, ArrowStandsAtThePositionClippedAtTheEdges) {
  struct Spot {
    int col, row;
    Px px;
  };
  const Spot spots[] = {{0, 0, Px::Black},  {1, 1, Px::White},  {2, 1, Px::Black}, {3, 1, Px::Background}, {1, 8, Px::White},
                        {0, 9, Px::Black},  {5, 14, Px::Black}, {6, 14, Px::White},      {15, 15, Px::Background}};
  const int right = screen().width * screen().step_x - 1, bottom = screen().height - 1;
  struct Pos {
    int x, y;  // virtual
  };
  const Pos positions[] = {{0, 0}, {2 * 50, 50}, {10, 3}, {right - 2, 100}, {right, bottom}, {right - 40, bottom - 5}};
  call(0x01);
  for (const Pos& pos : positions) {
    SCOPED_TRACE(testing::Message() << "at " << pos.x << "," << pos.y);
    move_to(pos.x, pos.y);
    int x0 = pos.x / screen().step_x, y0 = pos.y;
    for (const Spot& s : spots) {
      int x = x0 + s.col, y = y0 + s.row;
      if (x >= screen().width || y >= screen().height) continue;
      EXPECT_EQ(look(x, y), s.px) << s.col << "," << s.row;
    }
    expect_untouched_outside(x0, y0);
  }
  call(0x02);
  expect_untouched_outside(0, -100);
}

// Shown, moved about (by the position call and by the mouse), redefined and hidden: the screen is
// what it was, and so are the registers a program drawing in 12h had set.
TEST_P(GraphicsCursorTest, ErasingLeavesTheScreenAndTheRegistersAsTheyWere) {
  const std::vector<uint8_t> before = pc().video.planes;
  const uint8_t seq_regs[] = {2, 0x03}, gc_regs[][2] = {{1, 0x05}, {3, 0x10}, {4, 0x02}, {5, 0x02}, {8, 0x55}};
  if (screen().mode == 0x12) {
    t_.out(0x3C4, seq_regs[0]);
    t_.out(0x3C5, seq_regs[1]);
    for (auto& g : gc_regs) {
      t_.out(0x3CE, g[0]);
      t_.out(0x3CF, g[1]);
    }
    t_.out(0x3C4, 0x04);  // indexes left elsewhere
    t_.out(0x3CE, 0x07);
  }
  call(0x01);
  EXPECT_NE(pc().video.planes, before) << "drawn";
  move_to(3, 7);
  mouse_driver_report(pc(), 30, 40, 0);
  mouse_driver_report(pc(), -7, 3, 0);
  move_to(screen().width * screen().step_x - 3, screen().height - 2);
  call(0x02);
  EXPECT_EQ(pc().video.planes, before);
  if (screen().mode == 0x12) {
    EXPECT_EQ(t_.in(0x3C4), 0x04);
    EXPECT_EQ(t_.in(0x3CE), 0x07);
    t_.out(0x3C4, seq_regs[0]);
    EXPECT_EQ(t_.in(0x3C5), seq_regs[1]);
    for (auto& g : gc_regs) {
      t_.out(0x3CE, g[0]);
      EXPECT_EQ(t_.in(0x3CF), g[1]) << int(g[0]);
    }
  }
}

TEST_P(GraphicsCursorTest, EveryHideNeedsItsShow) {
  const int cx = 320 / screen().step_x, cy = screen().height / 2;  // reset centres the cursor
  struct Step {
    uint16_t fn;
    bool drawn;
  };
  // reset leaves the flag at -1
  const Step steps[] = {{0x02, false}, {0x01, false}, {0x01, true}, {0x01, true}, {0x02, false}, {0x01, true}};
  for (const Step& s : steps) {
    call(s.fn);
    EXPECT_EQ(look(cx, cy), s.drawn ? Px::Black : Px::Background) << std::hex << s.fn;
  }
}

// 09h: a diagonal that inverts what is under it, hot spot (8, 8); redrawn at once while shown.
TEST_P(GraphicsCursorTest, CustomShapeWithItsHotSpot) {
  uint16_t masks[32];
  for (int r = 0; r < 16; ++r) {
    masks[r] = 0xFFFF;
    masks[16 + r] = static_cast<uint16_t>(0x8000 >> r);
  }
  call(0x01);
  define(8, 8, masks);
  struct Pos {
    int x, y;  // virtual
  };
  const Pos positions[] = {{2 * 50, 50}, {0, 0}, {3, 9}};
  for (const Pos& p : positions) {
    move_to(p.x, p.y);
    const int x0 = p.x / screen().step_x - 8, y0 = p.y - 8;  // the image's top left pixel
    for (int r = 0; r < 16; ++r) {
      int x = x0 + r, y = y0 + r;
      if (x < 0 || y < 0) continue;
      EXPECT_EQ(look(x, y), Px::Inverted) << r;
      EXPECT_EQ(look(x + 1, y), Px::Background) << r;
    }
  }
  call(0x00);  // reset: the arrow again
  call(0x01);
  EXPECT_EQ(look(320 / screen().step_x + 1, screen().height / 2 + 1), Px::White);
}

// A mode set (keeping memory) takes the cursor off first and leaves it hidden; so does a
// conditional-off region around it.
TEST_P(GraphicsCursorTest, ModeSetAndConditionalOffTakeItOff) {
  const std::vector<uint8_t> before = pc().video.planes;
  call(0x01);
  const int cy = screen().height / 2;  // reset centres the cursor at (320, cy)
  Regs r = regs_ax(0x10, 0, 300, static_cast<uint16_t>(cy - 10));
  r.si = 340;
  r.di = static_cast<uint16_t>(cy + 10);
  t_.interrupt(0x33, r);
  EXPECT_EQ(pc().video.planes, before) << "inside the region";
  call(0x01);
  EXPECT_NE(pc().video.planes, before);
  t_.interrupt(0x10, regs_ax(static_cast<uint16_t>(0x80 | screen().mode)));
  EXPECT_EQ(pc().video.planes, before) << "erased before the mode set";
  mouse_driver_report(pc(), 16, 16, 0);
  EXPECT_EQ(pc().video.planes, before) << "hidden after it";
}

// In a graphics mode the text memory is never written, whatever the cursor does.
TEST_P(GraphicsCursorTest, TextMemoryStaysAsItWas) {
  std::vector<uint8_t> text(0x8000);
  for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<uint8_t>(i * 13);
  std::memcpy(mem_ptr(pc(), 0xB800, 0), text.data(), text.size());
  call(0x01);
  mouse_driver_report(pc(), 30, 40, 1);
  move_to(0, 0);
  call(0x0A, 0, 0x77FF, 0x7700);
  call(0x02);
  EXPECT_EQ(std::memcmp(mem_ptr(pc(), 0xB800, 0), text.data(), text.size()), 0);
}

INSTANTIATE_TEST_SUITE_P(Modes, GraphicsCursorTest, ::testing::Values(kLinear, kPlanar),
                         [](const ::testing::TestParamInfo<Screen>& info) { return info.param.mode == 0x13 ? "Mode13h" : "Mode12h"; });

}  // namespace
