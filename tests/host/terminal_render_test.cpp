// The terminal renderer, checked by replaying its bytes through a small model of an xterm-like
// terminal (autowrap off) that rejects anything a renderer must never send: a raw control byte,
// a C1 or DEL code point, a sequence it does not know, a character written past the edge.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "cp437.h"
#include "terminal_output.h"

namespace {

// Colours as the model sees them: an ANSI index 0-15, or 24-bit RGB with kRgb set.
constexpr uint32_t kRgb = 0x1000000;
constexpr uint32_t kDefault = 0xFFFFFFFF;

uint32_t rgb(uint32_t v) { return kRgb | v; }

// The VGA text palette, written out independently of the renderer's table.
const uint32_t kVga[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
                           0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};
// PC colour n is this ANSI colour (blue and red, cyan and brown trade places).
const uint32_t kAnsiOfPc[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};

// The fixed part of the 256-colour palette, written out independently of the renderer: the
// 6 x 6 x 6 cube from 16, then 24 greys from 8 in steps of 10.
uint32_t palette_256(int n) {
  static const uint32_t kLevels[6] = {0, 95, 135, 175, 215, 255};
  if (n >= 232) {
    uint32_t g = static_cast<uint32_t>(8 + 10 * (n - 232));
    return g << 16 | g << 8 | g;
  }
  n -= 16;
  return kLevels[n / 36] << 16 | kLevels[n / 6 % 6] << 8 | kLevels[n % 6];
}

struct VtCell {
  uint32_t glyph = ' ';
  uint32_t fg = kDefault, bg = kDefault;
  bool underline = false;
  bool written = false;
  bool bold = false, reverse = false;
};

class Vt {
 public:
  Vt(int cols, int rows) : cols_(cols), rows_(rows), grid_(static_cast<size_t>(cols * rows)) {}

  void feed(const std::string& bytes) {
    size_t i = 0;
    while (i < bytes.size()) {
      uint8_t b = static_cast<uint8_t>(bytes[i]);
      if (b == 0x1B) {
        i = escape(bytes, i);
        continue;
      }
      if (b < 0x20 || b == 0x7F) {
        fail("raw control byte " + std::to_string(b));
        ++i;
        continue;
      }
      uint32_t cp = 0;
      int len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
      cp = len == 1 ? b : len == 2 ? b & 0x1F : len == 3 ? b & 0x0F : b & 0x07;
      for (int k = 1; k < len && i + k < bytes.size(); ++k) cp = (cp << 6) | (bytes[i + k] & 0x3F);
      i += len;
      if (cp >= 0x80 && cp <= 0x9F) fail("C1 code point");
      print(cp);
    }
  }

  const VtCell& at(int col, int row) const { return grid_[static_cast<size_t>(row * cols_ + col)]; }
  void clear_written() {
    for (VtCell& c : grid_) c.written = false;
  }
  const std::string& errors() const { return errors_; }
  bool cursor_visible = false;
  int cursor_style = -1;
  int cursor_col = 0, cursor_row = 0;
  int sgr_count = 0;
  int moves = 0;

 private:
  void fail(const std::string& what) { errors_ += what + "; "; }

  void print(uint32_t cp) {
    if (stuck_) fail("character written after the last column without a cursor move");
    if (cursor_col >= cols_ || cursor_row >= rows_) {
      fail("character outside the terminal");
      return;
    }
    VtCell& c = grid_[static_cast<size_t>(cursor_row * cols_ + cursor_col)];
    c = reverse_ ? VtCell{cp, bg_, fg_, underline_, true, bold_, true} : VtCell{cp, fg_, bg_, underline_, true, bold_, false};
    if (cursor_col == cols_ - 1)
      stuck_ = true;  // autowrap off: the cursor stays on the last column
    else
      ++cursor_col;
  }

  size_t escape(const std::string& s, size_t i) {
    if (i + 1 >= s.size() || s[i + 1] != '[') {
      fail("ESC not followed by [");
      return i + 1;
    }
    size_t j = i + 2;
    std::string params;
    while (j < s.size() && (static_cast<uint8_t>(s[j]) < 0x40 || static_cast<uint8_t>(s[j]) > 0x7E)) params += s[j++];
    if (j >= s.size()) {
      fail("sequence cut off");
      return j;
    }
    csi(params, s[j]);
    return j + 1;
  }

  static std::vector<int> numbers(const std::string& p) {
    std::vector<int> out;
    int v = 0;
    bool any = false;
    for (char c : p) {
      if (c == ';') {
        out.push_back(v);
        v = 0;
        any = false;
      } else if (c >= '0' && c <= '9') {
        v = v * 10 + (c - '0');
        any = true;
      }
    }
    if (any || !p.empty()) out.push_back(v);
    return out;
  }

  void csi(const std::string& p, char final) {
    std::vector<int> n = numbers(p);
    auto arg = [&](size_t k, int d) { return k < n.size() && n[k] != 0 ? n[k] : d; };
    if (final == 'H') {
      cursor_row = arg(0, 1) - 1;
      cursor_col = arg(1, 1) - 1;
      stuck_ = false;
      ++moves;
    } else if (final == 'C' && p.find('?') == std::string::npos) {
      cursor_col += arg(0, 1);
      stuck_ = false;
      ++moves;
    } else if (final == 'J' && p == "2") {
      for (VtCell& c : grid_) c = VtCell{' ', kDefault, bg_ == kDefault ? kDefault : bg_, false, false};
    } else if (final == 'm') {
      ++sgr_count;
      sgr(n.empty() ? std::vector<int>{0} : n);
    } else if ((final == 'h' || final == 'l') && !p.empty() && p[0] == '?') {
      if (p == "?25") cursor_visible = final == 'h';
      else if (p != "?2026") fail("unexpected mode " + p);
    } else if (final == 'q' && p.size() >= 2 && p.back() == ' ') {
      cursor_style = n.empty() ? 0 : n[0];
    } else {
      fail(std::string("unknown sequence ") + p + final);
    }
  }

  void sgr(const std::vector<int>& n) {
    for (size_t k = 0; k < n.size(); ++k) {
      int v = n[k];
      if (v == 0) {
        fg_ = bg_ = kDefault;
        underline_ = reverse_ = bold_ = false;
      } else if (v == 1 || v == 22) {
        bold_ = v == 1;
      } else if (v == 7 || v == 27) {
        reverse_ = v == 7;
      } else if (v == 4) {
        underline_ = true;
      } else if (v == 24) {
        underline_ = false;
      } else if (v >= 30 && v <= 37) {
        fg_ = static_cast<uint32_t>(v - 30);
      } else if (v >= 90 && v <= 97) {
        fg_ = static_cast<uint32_t>(v - 90 + 8);
      } else if (v >= 40 && v <= 47) {
        bg_ = static_cast<uint32_t>(v - 40);
      } else if (v >= 100 && v <= 107) {
        bg_ = static_cast<uint32_t>(v - 100 + 8);
      } else if ((v == 38 || v == 48) && k + 4 < n.size() && n[k + 1] == 2) {
        uint32_t c = rgb(static_cast<uint32_t>(n[k + 2] << 16 | n[k + 3] << 8 | n[k + 4]));
        (v == 38 ? fg_ : bg_) = c;
        k += 4;
      } else if ((v == 38 || v == 48) && k + 2 < n.size() && n[k + 1] == 5 && n[k + 2] >= 16 && n[k + 2] <= 255) {
        // The fixed part of the 256 colours (0-15 are the terminal's theme: never sent so).
        (v == 38 ? fg_ : bg_) = rgb(palette_256(n[k + 2]));
        k += 2;
      } else {
        fail("unexpected SGR " + std::to_string(v));
      }
    }
  }

  int cols_, rows_;
  std::vector<VtCell> grid_;
  uint32_t fg_ = kDefault, bg_ = kDefault;
  bool underline_ = false;
  bool reverse_ = false;
  bool bold_ = false;
  bool stuck_ = false;
  std::string errors_;
};

// Text memory with character i % 256 in cell i and every attribute somewhere: (7i + 3) mod 256
// runs through all 256 values in the first 256 cells.
std::vector<uint8_t> all_codes_screen() {
  std::vector<uint8_t> text(kTextBytes);
  for (int i = 0; i < kScreenCells; ++i) {
    text[i * 2] = static_cast<uint8_t>(i % 256);
    text[i * 2 + 1] = static_cast<uint8_t>((i * 7 + 3) % 256);
  }
  return text;
}

std::vector<uint8_t> uniform_screen(uint8_t ch, uint8_t attr) {
  std::vector<uint8_t> text(kTextBytes);
  for (int i = 0; i < kScreenCells; ++i) {
    text[i * 2] = ch;
    text[i * 2 + 1] = attr;
  }
  return text;
}

std::string render(TermRenderer& r, const std::vector<uint8_t>& text, bool mono = false, bool blink_visible = true,
                   TextCursor cursor = {}, TermLayout layout = layout_for(80, 25)) {
  std::vector<TermCell> cells(kScreenCells);
  resolve_screen(text.data(), mono, blink_visible, cells.data());
  std::string out;
  r.render(cells.data(), cursor, layout, out);
  return out;
}

TEST(TerminalRender, AllCodesAndAttributesInTrueColour) {
  for (bool blink_visible : {true, false}) {
    SCOPED_TRACE(blink_visible ? "blink phase on" : "blink phase off");
    TermRenderer r(ColorDepth::TrueColor);
    Vt vt(80, 25);
    std::vector<uint8_t> text = all_codes_screen();
    vt.feed(render(r, text, false, blink_visible));
    ASSERT_EQ(vt.errors(), "");
    for (int i = 0; i < kScreenCells; ++i) {
      uint8_t code = text[i * 2], attr = text[i * 2 + 1];
      const VtCell& c = vt.at(i % 80, i / 80);
      ASSERT_TRUE(c.written) << i;
      EXPECT_EQ(c.glyph, cp437_to_unicode(code)) << "code " << int(code);
      EXPECT_EQ(c.bg, rgb(kVga[(attr >> 4) & 7])) << "attribute " << int(attr);
      bool hidden = (attr & 0x80) && !blink_visible;
      EXPECT_EQ(c.fg, rgb(kVga[hidden ? (attr >> 4) & 7 : attr & 15])) << "attribute " << int(attr);
      EXPECT_FALSE(c.underline);
    }
  }
}

TEST(TerminalRender, GlyphsAreNeverControls) {
  for (int code = 0; code < 256; ++code) {
    uint16_t u = cp437_to_unicode(static_cast<uint8_t>(code));
    EXPECT_FALSE(u < 0x20 || u == 0x7F || (u >= 0x80 && u <= 0x9F)) << code;
  }
  // A few whose glyphs matter on the program's screens and in injection attempts.
  EXPECT_EQ(cp437_to_unicode(0x00), 0x20);
  EXPECT_EQ(cp437_to_unicode(0x1B), 0x2190);  // ←, not ESC
  EXPECT_EQ(cp437_to_unicode(0x9B), 0x00A2);  // ¢, not CSI
  EXPECT_EQ(cp437_to_unicode(0xC4), 0x2500);
  EXPECT_EQ(cp437_to_unicode(0xFF), 0x00A0);
}

TEST(TerminalRender, SixteenColoursInAnsiOrder) {
  TermRenderer r(ColorDepth::Ansi16);
  Vt vt(80, 25);
  std::vector<uint8_t> text = all_codes_screen();
  vt.feed(render(r, text));
  ASSERT_EQ(vt.errors(), "");
  for (int i = 0; i < kScreenCells; ++i) {
    uint8_t attr = text[i * 2 + 1];
    const VtCell& c = vt.at(i % 80, i / 80);
    EXPECT_EQ(c.fg, kAnsiOfPc[attr & 15]) << "attribute " << int(attr);
    EXPECT_EQ(c.bg, kAnsiOfPc[(attr >> 4) & 7]) << "attribute " << int(attr);
  }
}

TEST(TerminalRender, ColourDepthTheTerminalAnnounces) {
  struct Case {
    const char* term;
    const char* colorterm;
    ColorDepth depth;
  } cases[] = {
      {"xterm", nullptr, ColorDepth::Ansi16},
      {"xterm-256color", nullptr, ColorDepth::Ansi256},
      {"tmux-256color", "", ColorDepth::Ansi256},
      {"screen.xterm-256color", nullptr, ColorDepth::Ansi256},
      {"xterm-256color", "truecolor", ColorDepth::TrueColor},
      {"xterm", "24bit", ColorDepth::TrueColor},
      {nullptr, "truecolor", ColorDepth::TrueColor},
      {"linux", nullptr, ColorDepth::Ansi16},
      {"xterm-256color", "yes", ColorDepth::Ansi256},  // only those two words say 24-bit
      {nullptr, nullptr, ColorDepth::Ansi16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.term ? c.term : "(unset)") + " / " + (c.colorterm ? c.colorterm : "(unset)"));
    EXPECT_EQ(color_depth_for(c.term, c.colorterm), c.depth);
  }
}

// With 256 colours every PC colour is its nearest in the fixed palette: light grey AAAAAAh is
// grey 248 (A8A8A8h), where the theme's colour 7 is often far lighter (E5E5E5h in xterm).
TEST(TerminalRender, TwoHundredFiftySixColoursAreTheNearest) {
  const int kNearest[16] = {16, 19, 34, 37, 124, 127, 130, 248, 240, 63, 83, 87, 203, 207, 227, 231};
  for (int c = 0; c < 16; ++c) {
    EXPECT_EQ(nearest_256(kVga[c]), kNearest[c]) << "PC colour " << c;
    EXPECT_EQ(palette_256_rgb(static_cast<uint8_t>(kNearest[c])), palette_256(kNearest[c]));
  }
  TermRenderer r(ColorDepth::Ansi256);
  Vt vt(80, 25);
  std::vector<uint8_t> text = all_codes_screen();
  vt.feed(render(r, text));
  ASSERT_EQ(vt.errors(), "");
  for (int i = 0; i < kScreenCells; ++i) {
    uint8_t attr = text[i * 2 + 1];
    const VtCell& cell = vt.at(i % 80, i / 80);
    EXPECT_EQ(cell.fg, rgb(palette_256(kNearest[attr & 15]))) << "attribute " << int(attr);
    EXPECT_EQ(cell.bg, rgb(palette_256(kNearest[(attr >> 4) & 7]))) << "attribute " << int(attr);
  }
}

// Without colour (NO_COLOR) the monochrome adapter is drawn in the terminal's own colours: never
// a colour, bright as bold, underline, reverse, and blanks for what it does not show.
TEST(TerminalRender, MonochromeWithoutColour) {
  struct Case {
    uint8_t attr;
    bool visible_phase;
    bool bold, underline, reverse, blank;
  } cases[] = {
      {0x07, true, false, false, false, false},  // normal
      {0x0F, true, true, false, false, false},   // bright
      {0x01, true, false, true, false, false},   // underline
      {0x09, true, true, true, false, false},    // bright underline
      {0x70, true, false, false, true, false},   // reverse
      {0x78, true, false, false, true, false},   // reverse has no bright form
      {0x00, true, false, false, false, true},   // invisible
      {0x87, true, false, false, false, false},  // blinking, shown
      {0x8F, false, false, false, false, true},  // blinking, hidden
      {0xF0, false, false, false, true, true},   // blinking reverse, hidden: a reverse blank
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.attr) + (c.visible_phase ? " shown" : " hidden"));
    TermRenderer r(ColorDepth::Ansi16);
    r.set_depth(ColorDepth::None);
    Vt vt(80, 25);
    // The cell between two normal ones, so that the pen changes into it and out again.
    std::vector<uint8_t> text = uniform_screen('m', 0x07);
    text[2 * 41 + 1] = c.attr;
    vt.feed(render(r, text, true, c.visible_phase));
    ASSERT_EQ(vt.errors(), "");
    const VtCell& cell = vt.at(41, 0);
    EXPECT_EQ(cell.fg, kDefault);
    EXPECT_EQ(cell.bg, kDefault);
    EXPECT_EQ(cell.bold, c.bold);
    EXPECT_EQ(cell.underline, c.underline);
    EXPECT_EQ(cell.reverse, c.reverse);
    EXPECT_EQ(cell.glyph, c.blank ? U' ' : U'm');
    const VtCell& after = vt.at(42, 0);
    EXPECT_FALSE(after.bold || after.underline || after.reverse);
    EXPECT_EQ(after.glyph, U'm');
  }
}

// One SGR where the colours change from one cell to the next in drawing order, and nowhere else.
TEST(TerminalRender, ColourChangesOnlyWhereTheColoursChange) {
  std::vector<uint8_t> text = uniform_screen('x', 0x07);
  int changes = 1;  // the first cell sets the pen
  for (int i = 0; i < kScreenCells; ++i) {
    text[i * 2 + 1] = static_cast<uint8_t>((i / 13) % 3 == 0 ? 0x1F : 0x07);
    if (i > 0 && text[i * 2 + 1] != text[i * 2 - 1]) ++changes;
  }
  TermRenderer r(ColorDepth::TrueColor);
  Vt vt(80, 25);
  vt.feed(render(r, text));
  EXPECT_EQ(vt.errors(), "");
  EXPECT_EQ(vt.sgr_count, changes + 1);  // and the reset before the clear
}

TEST(TerminalRender, OnlyChangedCellsAreSent) {
  TermRenderer r(ColorDepth::TrueColor);
  Vt vt(80, 25);
  std::vector<uint8_t> text = all_codes_screen();
  vt.feed(render(r, text));
  EXPECT_EQ(render(r, text), "") << "nothing changed: nothing sent";

  // One character: a cursor move, one colour change (24-bit, both colours) and the glyph.
  text[(10 * 80 + 41) * 2] = 'Q';
  vt.clear_written();
  int sgr_before = vt.sgr_count;
  std::string one = render(r, text);
  vt.feed(one);
  EXPECT_EQ(vt.errors(), "");
  EXPECT_EQ(vt.sgr_count - sgr_before, 1);
  EXPECT_LE(one.size(), 48u) << one;
  EXPECT_EQ(vt.at(41, 10).glyph, static_cast<uint32_t>('Q'));
  for (int row = 0; row < 25; ++row)
    for (int col = 0; col < 80; ++col) EXPECT_EQ(vt.at(col, row).written, row == 10 && col == 41) << col << "," << row;

  // Two changes a few cells apart in the same colours are one run; far apart, two.
  std::vector<uint8_t> plain = uniform_screen('.', 0x1E);
  render(r, plain);
  plain[(3 * 80 + 10) * 2] = 'A';
  plain[(3 * 80 + 12) * 2] = 'B';
  plain[(3 * 80 + 70) * 2] = 'C';
  Vt vt2(80, 25);
  vt2.feed(render(r, plain));
  EXPECT_EQ(vt2.errors(), "");
  EXPECT_EQ(vt2.moves, 2);
  EXPECT_EQ(vt2.at(11, 3).glyph, static_cast<uint32_t>('.'));
}

// The mouse driver's text cursor swaps a cell's colours (07h becomes 70h): reverse video is the
// short way there and back, and what the terminal shows is still the right colours.
TEST(TerminalRender, SwappedColoursAreReverseVideo) {
  TermRenderer r(ColorDepth::TrueColor);
  Vt vt(80, 25);
  std::vector<uint8_t> text = uniform_screen('-', 0x07);
  vt.feed(render(r, text));
  text[(12 * 80 + 40) * 2 + 1] = 0x70;
  std::string on = render(r, text);
  vt.feed(on);
  EXPECT_EQ(on, "\x1b[13;41H\x1b[7m-");
  EXPECT_EQ(vt.at(40, 12).fg, rgb(kVga[0]));
  EXPECT_EQ(vt.at(40, 12).bg, rgb(kVga[7]));
  text[(12 * 80 + 40) * 2 + 1] = 0x07;
  text[(12 * 80 + 41) * 2 + 1] = 0x70;
  vt.feed(render(r, text));
  EXPECT_EQ(vt.errors(), "");
  EXPECT_EQ(vt.at(40, 12).fg, rgb(kVga[7]));
  EXPECT_EQ(vt.at(41, 12).fg, rgb(kVga[0]));
  EXPECT_EQ(vt.at(41, 12).bg, rgb(kVga[7]));
}

TEST(TerminalRender, BlinkPhaseRedrawsOnlyBlinkingCells) {
  std::vector<uint8_t> text = uniform_screen('b', 0x07);
  text[(5 * 80 + 5) * 2 + 1] = 0x8E;  // blinking yellow on black
  TermRenderer r(ColorDepth::Ansi16);
  Vt vt(80, 25);
  vt.feed(render(r, text, false, true));
  vt.clear_written();
  vt.feed(render(r, text, false, false));
  EXPECT_EQ(vt.errors(), "");
  EXPECT_TRUE(vt.at(5, 5).written);
  EXPECT_FALSE(vt.at(6, 5).written);
  EXPECT_EQ(vt.at(5, 5).fg, vt.at(5, 5).bg) << "hidden in the off phase";
  EXPECT_EQ(vt.at(5, 5).glyph, static_cast<uint32_t>('b'));
}

TEST(TerminalRender, MonochromeLook) {
  struct Case {
    uint8_t attr;
    bool visible_phase;
    uint8_t fg, bg;
    bool underline;
  } cases[] = {
      {0x07, true, 7, 0, false},   // normal
      {0x0F, true, 15, 0, false},  // bright
      {0x01, true, 7, 0, true},    // underline
      {0x09, true, 15, 0, true},   // bright underline
      {0x70, true, 0, 7, false},   // reverse
      {0x00, true, 0, 0, false},   // invisible
      {0x08, true, 0, 0, false},   // invisible too
      {0x87, true, 7, 0, false},   // blinking, shown
      {0x87, false, 0, 0, false},  // blinking, hidden
      {0x81, false, 0, 0, false},  // blinking underline hides its line too
      {0x17, true, 7, 0, false},   // a colour background is black on the monochrome adapter
  };
  for (const Case& c : cases) {
    TermCell cell = resolve_cell('m', c.attr, true, c.visible_phase);
    EXPECT_EQ(cell.fg, c.fg) << std::hex << int(c.attr);
    EXPECT_EQ(cell.bg, c.bg) << std::hex << int(c.attr);
    EXPECT_EQ(cell.underline, c.underline) << std::hex << int(c.attr);
  }
  // And the terminal gets the underline as SGR 4.
  TermRenderer r(ColorDepth::Ansi16);
  Vt vt(80, 25);
  vt.feed(render(r, uniform_screen('u', 0x01), true));
  EXPECT_EQ(vt.errors(), "");
  EXPECT_TRUE(vt.at(79, 24).underline);
}

TEST(TerminalRender, CentredInALargerTerminal) {
  TermLayout layout = layout_for(101, 31);
  EXPECT_TRUE(layout.fits);
  EXPECT_EQ(layout.left, 10);
  EXPECT_EQ(layout.top, 3);
  TermRenderer r(ColorDepth::Ansi16);
  Vt vt(101, 31);
  vt.feed(render(r, all_codes_screen(), false, true, {}, layout));
  EXPECT_EQ(vt.errors(), "");
  for (int row = 0; row < 31; ++row)
    for (int col = 0; col < 101; ++col) {
      bool inside = col >= 10 && col < 90 && row >= 3 && row < 28;
      EXPECT_EQ(vt.at(col, row).written, inside) << col << "," << row;
    }
  EXPECT_EQ(vt.at(10, 3).glyph, 0x20u);      // code 00h
  EXPECT_EQ(vt.at(11, 3).glyph, 0x263Au);    // code 01h
}

// The bottom-right cell of a terminal that is exactly 80 x 25 is written without a wrap.
TEST(TerminalRender, LastCellOfTheTerminal) {
  TermRenderer r(ColorDepth::Ansi16);
  Vt vt(80, 25);
  std::vector<uint8_t> text = uniform_screen(' ', 0x07);
  vt.feed(render(r, text));
  text[(24 * 80 + 79) * 2] = 'Z';
  text[(24 * 80 + 78) * 2] = 'Y';
  text[(0 * 80 + 0) * 2] = 'A';
  vt.feed(render(r, text));
  EXPECT_EQ(vt.errors(), "");
  EXPECT_EQ(vt.at(79, 24).glyph, static_cast<uint32_t>('Z'));
  EXPECT_EQ(vt.at(0, 0).glyph, static_cast<uint32_t>('A'));
}

TEST(TerminalRender, BiosCursorIsTheTerminalCursor) {
  TermRenderer r(ColorDepth::Ansi16);
  Vt vt(100, 27);
  TermLayout layout = layout_for(100, 27);
  std::vector<uint8_t> text = uniform_screen(' ', 0x07);
  TextCursor underline{true, 5, 3, 6, 7};
  vt.feed(render(r, text, false, true, underline, layout));
  EXPECT_EQ(vt.errors(), "");
  EXPECT_TRUE(vt.cursor_visible);
  EXPECT_EQ(vt.cursor_col, 10 + 5);
  EXPECT_EQ(vt.cursor_row, 1 + 3);
  EXPECT_EQ(vt.cursor_style, 3);  // blinking underline

  TextCursor block{true, 6, 3, 0, 7};
  std::string moved = render(r, text, false, true, block, layout);
  vt.feed(moved);
  EXPECT_EQ(vt.cursor_col, 16);
  EXPECT_EQ(vt.cursor_style, 1);  // blinking block
  EXPECT_EQ(render(r, text, false, true, block, layout), "");

  vt.feed(render(r, text, false, true, TextCursor{}, layout));
  EXPECT_FALSE(vt.cursor_visible);

  // After a resize (a full frame) with the cursor gone meanwhile, the terminal's is hidden too.
  vt.feed(render(r, text, false, true, block, layout));
  EXPECT_TRUE(vt.cursor_visible);
  r.invalidate();
  vt.feed(render(r, text, false, true, TextCursor{}, layout));
  EXPECT_FALSE(vt.cursor_visible);
}

TEST(TerminalRender, SynchronizedOutputBrackets) {
  TermRenderer r(ColorDepth::Ansi16);
  r.set_sync(true);
  std::vector<uint8_t> text = uniform_screen('s', 0x07);
  std::string full = render(r, text);
  EXPECT_EQ(full.rfind("\x1b[?2026h", 0), 0u);
  EXPECT_EQ(full.substr(full.size() - 8), "\x1b[?2026l");
  EXPECT_EQ(render(r, text), "") << "no empty brackets when nothing changed";
}

std::string row_text(const Vt& vt, int row, int cols) {
  std::string text;
  for (int col = 0; col < cols; ++col) append_utf8(text, vt.at(col, row).glyph);
  return text;
}

TEST(TerminalRender, SmallTerminalNotice) {
  TermLayout small = layout_for(80, 24);
  EXPECT_FALSE(small.fits);
  TermRenderer r(ColorDepth::Ansi16);
  std::vector<uint8_t> text = uniform_screen('x', 0x07);
  // The terminal shows the whole screen before it shrinks: the same frame again sends nothing.
  render(r, text);
  ASSERT_EQ(render(r, text), "");
  EXPECT_EQ(render(r, text, false, true, {}, small), "") << "no screen while it does not fit";
  std::string notice = small_terminal_notice(80, 24);
  EXPECT_NE(notice.find("80 x 25"), std::string::npos) << notice;
  EXPECT_NE(notice.find("80 x 24"), std::string::npos) << notice;
  std::string first_line = notice.substr(0, notice.find('\n'));
  for (int cols : {80, 30}) {
    Vt vt(cols, 24);
    std::string out;
    r.render_notice(layout_for(cols, 24), out);
    vt.feed(out);
    EXPECT_EQ(vt.errors(), "") << cols;
    // Each line from the first column, cut at the terminal's width.
    std::string want = first_line.substr(0, static_cast<size_t>(cols));
    want.resize(static_cast<size_t>(cols), ' ');
    EXPECT_EQ(row_text(vt, 0, cols), want) << cols;
  }
  // Growing back: the screen the terminal showed before the notice is drawn again whole.
  Vt vt(80, 25);
  vt.feed(render(r, text));
  EXPECT_EQ(vt.errors(), "");
  for (int row = 0; row < kTextRows; ++row)
    for (int col = 0; col < kTextColumns; ++col) {
      ASSERT_TRUE(vt.at(col, row).written) << col << "," << row;
      ASSERT_EQ(vt.at(col, row).glyph, static_cast<uint32_t>('x')) << col << "," << row;
    }
}

}  // namespace
