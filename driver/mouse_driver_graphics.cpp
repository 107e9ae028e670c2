// The graphics cursor: a 16 x 16 image of a screen (AND) mask and a cursor (XOR) mask, drawn into
// video memory at the position less the hot spot, clipped at the screen's edges, and taken off
// again by putting back the pixels it covered.
//
// Drawn in the VGA modes only:
//   13h, 320 x 200, a byte a pixel at A000h. The virtual screen is 640 wide, so the pixel is X/2.
//       pixel = (pixel AND (screen bit ? FFh : 00h)) XOR (cursor bit ? 0Fh : 00h): the classic
//       rule, which works on the first 16 colours of the palette (the arrow is white, colour 0Fh,
//       outlined in black, whatever the palette holds above them).
//   12h, 640 x 480, 16 colours in four planes at A000h: the same rule on the four plane bits of
//       a pixel, done by the graphics controller: a read loads the latches, a write with its
//       function set to AND (then XOR) combines the mask byte with every plane at once. The
//       sequencer and graphics controller registers the driver uses are read first (a VGA reads
//       them back) and put back afterwards, so a program drawing with its own settings is not
//       disturbed.
// The CGA and EGA graphics modes (04h-06h, 0Dh-11h) get their coordinates and no cursor.
#include "driver_parts.h"

namespace driver {

namespace {

constexpr uint16_t kGraphicsSegment = 0xA000;
constexpr uint8_t kModePlanar = 0x12;
constexpr uint8_t kModeLinear = 0x13;
constexpr int kImageSize = 16;

// The classic arrow, hot spot (0, 0).
constexpr uint16_t kArrow[2 * kImageSize] = {
    0x3FFF, 0x1FFF, 0x0FFF, 0x07FF, 0x03FF, 0x01FF, 0x00FF, 0x007F,
    0x003F, 0x001F, 0x01FF, 0x00FF, 0x30FF, 0xF87F, 0xF87F, 0xFC7F,
    0x0000, 0x4000, 0x6000, 0x7000, 0x7800, 0x7C00, 0x7E00, 0x7F00,
    0x7F80, 0x7C00, 0x6C00, 0x4600, 0x0600, 0x0300, 0x0300, 0x0000,
};

// 13h
constexpr int kLinearWidth = 320, kLinearHeight = 200;
constexpr uint8_t kCursorColourBits = 0x0F;
// 12h
constexpr int kPlanarBytesPerRow = 80, kPlanarHeight = 480;
constexpr int kPlanes = 4;
constexpr int kSpanBytes = 3;  // 16 pixels from any bit of a byte lie within 3 bytes

// VGA registers (index port, data port at +1).
constexpr uint16_t kSeqPort = 0x3C4;
constexpr uint16_t kGcPort = 0x3CE;
constexpr uint8_t kSeqMapMask = 0x02;
constexpr uint8_t kGcEnableSetReset = 0x01;
constexpr uint8_t kGcDataRotate = 0x03;  // bits 3-4: 00h replace, 08h AND, 18h XOR
constexpr uint8_t kGcReadMapSelect = 0x04;
constexpr uint8_t kGcMode = 0x05;        // 00h: write mode 0, read mode 0
constexpr uint8_t kGcBitMask = 0x08;
constexpr uint8_t kReplace = 0x00, kAnd = 0x08, kXor = 0x18;
constexpr uint8_t kAllPlanes = 0x0F;

uint8_t screen_mode() { return bda8(kBdaVideoMode) & 0x7F; }

void set_reg(uint16_t port, uint8_t index, uint8_t value) {
  resident_out(port, index);
  resident_out(static_cast<uint16_t>(port + 1), value);
}

uint8_t get_reg(uint16_t port, uint8_t index) {
  resident_out(port, index);
  return resident_in(static_cast<uint16_t>(port + 1));
}

// The registers the 12h cursor changes, and the values it works with: all planes written, no
// set/reset, replace, plane 0 read, write mode 0 and read mode 0, every bit from the CPU.
struct Register {
  uint16_t port;
  uint8_t index, value;
};
constexpr Register kPlanarRegisters[] = {
    {kSeqPort, kSeqMapMask, kAllPlanes}, {kGcPort, kGcEnableSetReset, 0}, {kGcPort, kGcDataRotate, kReplace},
    {kGcPort, kGcReadMapSelect, 0},      {kGcPort, kGcMode, 0},           {kGcPort, kGcBitMask, 0xFF},
};
constexpr int kPlanarRegisterCount = sizeof kPlanarRegisters / sizeof kPlanarRegisters[0];

// What the program had in them, and in the two index registers.
struct ProgramRegisters {
  uint8_t seq_index, gc_index;
  uint8_t value[kPlanarRegisterCount];
};

ProgramRegisters take_registers() {
  ProgramRegisters s;
  s.seq_index = resident_in(kSeqPort);
  s.gc_index = resident_in(kGcPort);
  for (int i = 0; i < kPlanarRegisterCount; ++i) {
    const Register& r = kPlanarRegisters[i];
    s.value[i] = get_reg(r.port, r.index);
    set_reg(r.port, r.index, r.value);
  }
  return s;
}

void give_back_registers(const ProgramRegisters& s) {
  for (int i = 0; i < kPlanarRegisterCount; ++i) set_reg(kPlanarRegisters[i].port, kPlanarRegisters[i].index, s.value[i]);
  resident_out(kSeqPort, s.seq_index);
  resident_out(kGcPort, s.gc_index);
}

// A row's mask over its 3-byte span, for a left edge at bit `shift` of the first byte: the
// pixels outside the image take `outside` (1 for the AND mask: kept; 0 for the XOR mask).
uint8_t span_byte(uint16_t mask, int shift, int k, bool outside) {
  uint32_t image = static_cast<uint32_t>(mask) << (8 - shift);
  uint32_t frame = outside ? (0xFFFFFFu ^ (0xFFFFu << (8 - shift))) : 0;
  return static_cast<uint8_t>((image | frame) >> (8 * (kSpanBytes - 1 - k)));
}

// Latches from the byte, then the byte through the function: every plane at once.
void combine(FarPtr at, uint8_t function, uint8_t value) {
  set_reg(kGcPort, kGcDataRotate, function);
  resident_peek(at);
  resident_poke(at, value);
}

// 12h: draws (or, with erase, puts back) every byte of the image's span that lies on the screen.
// The screen is a whole number of bytes wide, so clipping by bytes is clipping by pixels.
void planar_pass(MouseCursorImage& g, bool erase) {
  ProgramRegisters saved = take_registers();
  int shift = g.drawn_x & 7;
  for (int row = 0; row < kImageSize; ++row) {
    int y = g.drawn_y + row;
    if (y < 0 || y >= kPlanarHeight) continue;
    for (int k = 0; k < kSpanBytes; ++k) {
      int column = (g.drawn_x >> 3) + k;
      if (column < 0 || column >= kPlanarBytesPerRow) continue;
      FarPtr at{static_cast<uint16_t>(y * kPlanarBytesPerRow + column), kGraphicsSegment};
      uint8_t* under = &g.under[(row * kSpanBytes + k) * kPlanes];
      for (int p = 0; p < kPlanes; ++p) {
        if (erase) {
          set_reg(kSeqPort, kSeqMapMask, static_cast<uint8_t>(1u << p));
          resident_poke(at, under[p]);
        } else {
          set_reg(kGcPort, kGcReadMapSelect, static_cast<uint8_t>(p));
          under[p] = resident_peek(at);
        }
      }
      if (erase) continue;
      combine(at, kAnd, span_byte(g.masks[row], shift, k, true));
      combine(at, kXor, span_byte(g.masks[kImageSize + row], shift, k, false));
    }
  }
  give_back_registers(saved);
}

// 13h: draws (or, with erase, puts back) every pixel of the image that lies on the screen.
void linear_pass(MouseCursorImage& g, bool erase) {
  for (int row = 0; row < kImageSize; ++row) {
    int y = g.drawn_y + row;
    if (y < 0 || y >= kLinearHeight) continue;
    for (int col = 0; col < kImageSize; ++col) {
      int x = g.drawn_x + col;
      if (x < 0 || x >= kLinearWidth) continue;
      FarPtr at{static_cast<uint16_t>(y * kLinearWidth + x), kGraphicsSegment};
      uint8_t& under = g.under[row * kImageSize + col];
      if (erase) {
        resident_poke(at, under);
        continue;
      }
      uint8_t pixel = resident_peek(at);
      under = pixel;
      uint16_t bit = static_cast<uint16_t>(0x8000u >> col);
      if (!(g.masks[row] & bit)) pixel = 0;
      if (g.masks[kImageSize + row] & bit) pixel ^= kCursorColourBits;
      resident_poke(at, pixel);
    }
  }
}

// The image's top left corner for the position: the mode's pixel less the hot spot, held within
// an image's size of the screen (a range may reach far beyond it).
int image_x(const MouseDriver& d) {
  return clamp_int((d.step_x == 2 ? d.x >> 1 : d.x) - d.image.hot_x, -kImageSize, kPlanarBytesPerRow * 8);
}
int image_y(const MouseDriver& d) { return clamp_int(d.y - d.image.hot_y, -kImageSize, kPlanarHeight); }

void pass(MouseCursorImage& g, bool erase) {
  if (g.drawn_mode == kModeLinear)
    linear_pass(g, erase);
  else
    planar_pass(g, erase);
}

}  // namespace

void graphics_default_shape(MouseCursorImage& g) {
  for (int i = 0; i < 2 * kImageSize; ++i) g.masks[i] = kArrow[i];
  g.hot_x = g.hot_y = 0;
}

// 09h: the hot spot is taken as given (a spot outside the image only moves the image further
// from the position); the masks are read from the caller's memory.
void graphics_define(MouseCursorImage& g, int hot_x, int hot_y, FarPtr masks) {
  g.hot_x = static_cast<int16_t>(hot_x);
  g.hot_y = static_cast<int16_t>(hot_y);
  for (int i = 0; i < 2 * kImageSize; ++i) {
    g.masks[i] = peek16(masks.seg, masks.off);
    masks.off = static_cast<uint16_t>(masks.off + 2);
  }
}

void graphics_draw(MouseDriver& d) {
  uint8_t mode = screen_mode();
  if (mode != kModePlanar && mode != kModeLinear) return;
  MouseCursorImage& g = d.image;
  g.drawn_x = static_cast<int16_t>(image_x(d));
  g.drawn_y = static_cast<int16_t>(image_y(d));
  g.drawn_mode = mode;
  pass(g, false);
}

void graphics_erase(MouseDriver& d) {
  MouseCursorImage& g = d.image;
  if (g.drawn_mode != 0) pass(g, true);
  g.drawn_mode = 0;
}

bool graphics_in_place(const MouseDriver& d) {
  const MouseCursorImage& g = d.image;
  return g.drawn_mode != 0 && g.drawn_mode == screen_mode() && g.drawn_x == image_x(d) && g.drawn_y == image_y(d);
}

}  // namespace driver
