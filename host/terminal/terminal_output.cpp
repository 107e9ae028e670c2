#include "terminal_output.h"

#include <cstdio>
#include <cstring>

#include "cp437.h"

#define CSI "\x1b["

const char kTerminalStartup[] =
    CSI "?1049h" CSI "?25l" CSI "?7l"                         // alternate screen, no cursor, no autowrap
    CSI "?1000h" CSI "?1002h" CSI "?1003h" CSI "?1006h"       // any-motion mouse, SGR reports (1003 last)
    CSI "?2004h" CSI "?1004h"                                 // bracketed paste, focus reports
    CSI "?1016$p" CSI "?2026$p" CSI "16t" CSI "c";            // probes; DA1 answers last

const char kTerminalTeardown[] =
    CSI "?2026l" CSI "0m" CSI "2J" CSI "?1004l" CSI "?2004l"
    CSI "?1016l" CSI "?1006l" CSI "?1003l" CSI "?1002l" CSI "?1000l"
    CSI "?7h" CSI "0 q" CSI "?25h" CSI "?1049l";
const unsigned kTerminalTeardownLength = sizeof kTerminalTeardown - 1;

namespace {

constexpr uint8_t kAttrBlink = 0x80;
constexpr uint8_t kAttrIntensity = 0x08;
constexpr uint8_t kMonoColourBits = 0x77;  // background and foreground without intensity or blink
constexpr uint8_t kMonoReverse = 0x70;
constexpr uint8_t kMonoInvisible = 0x00;
constexpr uint8_t kMonoUnderline = 0x01;   // foreground 1: the underline

constexpr uint8_t kLightGrey = 7;
constexpr uint8_t kWhite = 15;
constexpr uint8_t kBlack = 0;

// Scan lines of a character cell: the VGA's 16 in its 80 x 25 text modes, the CGA's 8.
constexpr int kCellLines = 16;
constexpr int kCgaCellLines = 8;

// Unchanged cells shorter than this between two changed ones are rewritten rather than jumped
// over: a cursor move costs about as much as three cells.
constexpr int kBridgeCells = 3;

// The VGA DAC's default 16 colours: 6-bit levels 00h/15h/2Ah/3Fh as 0/85/170/255, brown with
// its green at half level.
constexpr uint32_t kVgaPalette[16] = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};
// PC colour order (blue is 1, red is 4) to ANSI order (red is 1, blue is 4).
constexpr uint8_t kPcToAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

void append_number(std::string& out, int n) {
  char text[16];
  std::snprintf(text, sizeof text, "%d", n);
  out += text;
}

// Black and bright white are exact entries of the fixed 256-colour cube (16 and 231), which every
// terminal with 24-bit colour has: the short form keeps a busy frame's colour changes small.
constexpr uint8_t kCubeBlack = 16;
constexpr uint8_t kCubeWhite = 231;

// The fixed part of xterm's 256 colours: a 6 x 6 x 6 cube (16-231) on these levels, then 24
// greys from 8 in steps of 10 (232-255). Entries 0-15 are the terminal's themable 16 and are
// never used for the VGA's colours.
constexpr int kCubeLevels[6] = {0, 95, 135, 175, 215, 255};
constexpr int kCubeFirst = 16, kGreyFirst = 232, kPaletteEnd = 256;

int squared_distance(uint32_t a, uint32_t b) {
  int d = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    int x = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
    d += x * x;
  }
  return d;
}

// nearest_256 of each PC colour, worked out once.
struct Nearest256 {
  uint8_t index[16];
  Nearest256() {
    for (int c = 0; c < 16; ++c) index[c] = nearest_256(vga_rgb(static_cast<uint8_t>(c)));
  }
};

void append_colour(std::string& out, bool background, uint8_t colour, ColorDepth depth) {
  if (depth == ColorDepth::Ansi256) {
    static const Nearest256 nearest;
    out += background ? "48;5;" : "38;5;";
    append_number(out, nearest.index[colour & 15]);
    return;
  }
  if (depth == ColorDepth::TrueColor) {
    uint8_t c15 = colour & 15;
    if (c15 == 0 || c15 == 15) {
      out += background ? "48;5;" : "38;5;";
      append_number(out, c15 == 0 ? kCubeBlack : kCubeWhite);
      return;
    }
    uint32_t rgb = vga_rgb(c15);
    out += background ? "48;2;" : "38;2;";
    append_number(out, static_cast<int>(rgb >> 16));
    out += ';';
    append_number(out, static_cast<int>((rgb >> 8) & 0xFF));
    out += ';';
    append_number(out, static_cast<int>(rgb & 0xFF));
    return;
  }
  int base = background ? (colour < 8 ? 40 : 100) : (colour < 8 ? 30 : 90);
  append_number(out, base + kPcToAnsi[colour & 7]);
}

// DECSCUSR style for the BIOS cursor's scan lines: a blinking block when it covers half the cell
// or more, a blinking underline otherwise.
constexpr int kStyleBlinkingBlock = 1;
constexpr int kStyleBlinkingUnderline = 3;

int cursor_style(const TextCursor& c) {
  CursorLines lines = cursor_lines(c);
  return (lines.last - lines.first + 1) * 2 >= kCellLines ? kStyleBlinkingBlock : kStyleBlinkingUnderline;
}

}  // namespace

uint32_t vga_rgb(uint8_t colour) { return kVgaPalette[colour & 0x0F]; }

uint32_t palette_256_rgb(uint8_t index) {
  if (index < kCubeFirst) return vga_rgb(index);  // the terminal's own; the VGA's as a stand-in
  if (index >= kGreyFirst) {
    uint32_t level = static_cast<uint32_t>(8 + 10 * (index - kGreyFirst));
    return level << 16 | level << 8 | level;
  }
  int n = index - kCubeFirst;
  return static_cast<uint32_t>(kCubeLevels[n / 36]) << 16 | static_cast<uint32_t>(kCubeLevels[n / 6 % 6]) << 8 |
         static_cast<uint32_t>(kCubeLevels[n % 6]);
}

uint8_t nearest_256(uint32_t rgb) {
  int best = kCubeFirst, best_distance = squared_distance(rgb, palette_256_rgb(kCubeFirst));
  for (int i = kCubeFirst + 1; i < kPaletteEnd; ++i) {
    int d = squared_distance(rgb, palette_256_rgb(static_cast<uint8_t>(i)));
    if (d < best_distance) {
      best = i;
      best_distance = d;
    }
  }
  return static_cast<uint8_t>(best);
}

ColorDepth color_depth_for(const char* term, const char* colorterm) {
  if (colorterm && (std::strcmp(colorterm, "truecolor") == 0 || std::strcmp(colorterm, "24bit") == 0))
    return ColorDepth::TrueColor;
  if (term && std::strstr(term, "256color")) return ColorDepth::Ansi256;
  return ColorDepth::Ansi16;
}

CursorLines cursor_lines(const TextCursor& c) {
  if (c.start < kCgaCellLines && c.end < kCgaCellLines) return {c.start * 2, c.end * 2 + 1};
  return {c.start, c.end};
}

TermCell resolve_cell(uint8_t ch, uint8_t attr, bool mono, bool blink_visible) {
  TermCell cell;
  cell.glyph = cp437_to_unicode(ch);
  if (mono) {
    uint8_t colours = attr & kMonoColourBits;
    if (colours == kMonoInvisible) {
      cell.fg = cell.bg = kBlack;
    } else if (colours == kMonoReverse) {
      cell.fg = kBlack;
      cell.bg = kLightGrey;
    } else {
      cell.fg = (attr & kAttrIntensity) ? kWhite : kLightGrey;
      cell.bg = kBlack;
      cell.underline = (attr & 0x07) == kMonoUnderline;
    }
  } else {
    cell.fg = attr & 0x0F;
    cell.bg = (attr >> 4) & 0x07;
  }
  if ((attr & kAttrBlink) && !blink_visible) {
    cell.fg = cell.bg;
    cell.underline = false;
  }
  return cell;
}

bool resolve_screen(const uint8_t* text, bool mono, bool blink_visible, TermCell* out) {
  bool blinking = false;
  for (int i = 0; i < kScreenCells; ++i) {
    uint8_t attr = text[i * 2 + 1];
    blinking |= (attr & kAttrBlink) != 0;
    out[i] = resolve_cell(text[i * 2], attr, mono, blink_visible);
  }
  return blinking;
}

TermLayout layout_for(int cols, int rows) {
  TermLayout l;
  l.cols = cols;
  l.rows = rows;
  l.fits = cols >= kTextColumns && rows >= kTextRows;
  if (l.fits) {
    l.left = (cols - kTextColumns) / 2;
    l.top = (rows - kTextRows) / 2;
  }
  return l;
}

std::string small_terminal_notice(int cols, int rows) {
  char text[256];
  std::snprintf(text, sizeof text,
                "zemtest needs a terminal of at least %d x %d.\n"
                "This one is %d x %d: please make it larger.\n"
                "The PC keeps running; Ctrl-] powers it off.\n",
                kTextColumns, kTextRows, cols, rows);
  return text;
}

void TermRenderer::set_depth(ColorDepth depth) {
  depth_ = depth;
  invalidate();
}

void TermRenderer::invalidate() {
  valid_ = false;
  pen_ = {};
  cur_row_ = cur_col_ = -1;
  cursor_shown_ = false;
  cursor_style_ = -1;
}

void TermRenderer::move_to(int row, int col, const TermLayout& layout, std::string& out) {
  if (row == cur_row_ && col == cur_col_) return;
  if (row == cur_row_ && col > cur_col_ && cur_col_ >= 0) {
    int n = col - cur_col_;
    out += CSI;
    if (n > 1) append_number(out, n);
    out += 'C';
  } else {
    out += CSI;
    append_number(out, layout.top + row + 1);
    out += ';';
    append_number(out, layout.left + col + 1);
    out += 'H';
  }
  cur_row_ = row;
  cur_col_ = col;
}

// The SGR that takes the pen from what it is to `to` ("" when they are the same). Without
// colour, the pen's fg is 1 for bold and its bg is unused.
std::string TermRenderer::pen_change(const Pen& to) const {
  std::string params;
  auto add = [&](const std::string& p) { params += (params.empty() ? "" : ";") + p; };
  if (depth_ == ColorDepth::None) {
    if (!pen_.known) add("0");
    bool was_bold = pen_.known && pen_.fg, was_underline = pen_.known && pen_.underline,
         was_reverse = pen_.known && pen_.reverse;
    if (was_bold != (to.fg != 0)) add(to.fg ? "1" : "22");
    if (was_underline != to.underline) add(to.underline ? "4" : "24");
    if (was_reverse != to.reverse) add(to.reverse ? "7" : "27");
    return params.empty() ? params : CSI + params + "m";
  }
  auto colour = [&](bool background, uint8_t c) {
    std::string p;
    append_colour(p, background, c, depth_);
    add(p);
  };
  if (!pen_.known) {
    add("0");
    colour(false, to.fg);
    colour(true, to.bg);
    if (to.underline) add("4");
    if (to.reverse) add("7");
  } else {
    if (pen_.fg != to.fg) colour(false, to.fg);
    if (pen_.bg != to.bg) colour(true, to.bg);
    if (pen_.underline != to.underline) add(to.underline ? "4" : "24");
    if (pen_.reverse != to.reverse) add(to.reverse ? "7" : "27");
  }
  return params.empty() ? params : CSI + params + "m";
}

TermRenderer::Pen TermRenderer::pen_for(const TermCell& cell) const {
  if (depth_ != ColorDepth::None) return Pen{cell.fg, cell.bg, cell.underline, false, true};
  Pen pen;
  pen.known = true;
  bool blank = cell.fg == cell.bg;
  pen.reverse = cell.bg != kBlack;
  pen.fg = !blank && !pen.reverse && cell.fg >= 8 ? 1 : 0;
  pen.underline = !blank && cell.underline;
  return pen;
}

// Without colour a cell drawn in its background colour (invisible, or the dark phase of a blink)
// is a blank; with colour its glyph stays and the colours hide it.
uint16_t TermRenderer::glyph_for(const TermCell& cell) const {
  return depth_ == ColorDepth::None && cell.fg == cell.bg ? 0x20 : cell.glyph;
}

void TermRenderer::set_pen(const TermCell& cell, std::string& out) {
  if (shows(cell)) return;  // most cells: the pen is already right, and no SGR is built
  if (depth_ == ColorDepth::None) {
    Pen pen = pen_for(cell);
    out += pen_change(pen);
    pen_ = pen;
    return;
  }
  Pen plain{cell.fg, cell.bg, cell.underline, false, true};
  Pen reversed{cell.bg, cell.fg, cell.underline, true, true};
  std::string a = pen_change(plain);
  std::string b = pen_.known ? pen_change(reversed) : a;
  bool use_reversed = pen_.known && b.size() < a.size();
  out += use_reversed ? b : a;
  pen_ = use_reversed ? reversed : plain;
}

bool TermRenderer::shows(const TermCell& cell) const {
  if (depth_ == ColorDepth::None) {
    Pen want = pen_for(cell);
    return pen_.known && want.fg == pen_.fg && want.underline == pen_.underline && want.reverse == pen_.reverse;
  }
  uint8_t fg = pen_.reverse ? pen_.bg : pen_.fg, bg = pen_.reverse ? pen_.fg : pen_.bg;
  return pen_.known && cell.fg == fg && cell.bg == bg && cell.underline == pen_.underline;
}

void TermRenderer::draw_cursor(const TextCursor& cursor, const TermLayout& layout, std::string& out) {
  if (!cursor_shown(cursor)) {
    if (cursor_shown_) out += CSI "?25l";
    cursor_shown_ = false;
    return;
  }
  int style = cursor_style(cursor);
  if (style != cursor_style_) {
    out += CSI;
    append_number(out, style);
    out += " q";
    cursor_style_ = style;
  }
  move_to(cursor.row, cursor.col, layout, out);
  if (!cursor_shown_) out += CSI "?25h";
  cursor_shown_ = true;
}

void TermRenderer::render(const TermCell* want, const TextCursor& cursor, const TermLayout& layout,
                          std::string& out) {
  if (!layout.fits) return;
  std::string body;
  bool full = !valid_;
  if (full) {
    // Whatever the terminal showed is gone, its cursor too until draw_cursor shows it again.
    body += CSI "0m" CSI "2J" CSI "?25l";
    pen_.known = false;
    cursor_shown_ = false;
  }
  for (int row = 0; row < kTextRows; ++row) {
    const TermCell* w = want + row * kTextColumns;
    TermCell* h = have_ + row * kTextColumns;
    for (int col = 0; col < kTextColumns; ++col) {
      if (!full && w[col] == h[col]) continue;
      move_to(row, col, layout, body);
      for (;;) {
        set_pen(w[col], body);
        append_utf8(body, glyph_for(w[col]));
        h[col] = w[col];
        ++cur_col_;
        if (layout.left + cur_col_ >= layout.cols) cur_row_ = cur_col_ = -1;  // the last column: no advance
        // Carry on through the next changed cell, or bridge a short gap of unchanged cells
        // drawn in the same colours.
        int next = col + 1;
        if (full || next >= kTextColumns) break;
        int gap = 0;
        while (next + gap < kTextColumns && gap <= kBridgeCells && w[next + gap] == h[next + gap]) ++gap;
        if (next + gap >= kTextColumns || gap > kBridgeCells || cur_col_ < 0) break;
        bool same_pen = true;
        for (int k = 0; k < gap; ++k) same_pen &= shows(w[next + k]);
        if (!same_pen) break;
        for (int k = 0; k < gap; ++k) {
          append_utf8(body, glyph_for(w[next + k]));
          ++cur_col_;
        }
        col = next + gap;
      }
    }
  }
  valid_ = true;
  draw_cursor(cursor, layout, body);
  if (body.empty()) return;
  if (sync_) out += CSI "?2026h";
  out += body;
  if (sync_) out += CSI "?2026l";
}

void TermRenderer::render_notice(const TermLayout& layout, std::string& out) {
  invalidate();
  out += CSI "0m" CSI "2J" CSI "?25l";
  std::string notice = small_terminal_notice(layout.cols, layout.rows);
  int row = 0;
  size_t start = 0;
  while (start < notice.size() && row < layout.rows) {
    size_t end = notice.find('\n', start);
    std::string line = notice.substr(start, end - start);
    if (static_cast<int>(line.size()) > layout.cols) line.resize(layout.cols > 0 ? layout.cols : 0);
    out += CSI;
    append_number(out, row + 1);
    out += ";1H";
    out += line;
    start = end + 1;
    ++row;
  }
}
