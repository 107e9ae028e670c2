#include "terminal_output.h"

#include <cstdio>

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

void append_colour(std::string& out, bool background, uint8_t colour, ColorDepth depth) {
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

// The SGR that takes the pen from what it is to `to` ("" when they are the same).
std::string TermRenderer::pen_change(const Pen& to) const {
  std::string params;
  auto add = [&](const std::string& p) { params += (params.empty() ? "" : ";") + p; };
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

void TermRenderer::set_pen(const TermCell& cell, std::string& out) {
  if (shows(cell)) return;  // most cells: the pen is already right, and no SGR is built
  Pen plain{cell.fg, cell.bg, cell.underline, false, true};
  Pen reversed{cell.bg, cell.fg, cell.underline, true, true};
  std::string a = pen_change(plain);
  std::string b = pen_.known ? pen_change(reversed) : a;
  bool use_reversed = pen_.known && b.size() < a.size();
  out += use_reversed ? b : a;
  pen_ = use_reversed ? reversed : plain;
}

bool TermRenderer::shows(const TermCell& cell) const {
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
        append_utf8(body, w[col].glyph);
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
          append_utf8(body, w[next + k].glyph);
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
