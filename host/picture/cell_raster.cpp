#include "cell_raster.h"

#include <cstring>

#include "terminal_output.h"

namespace {

// Characters whose eighth column the VGA repeats into the ninth (line graphics enabled, as the
// BIOS sets it in modes 3 and 7), so that horizontal lines join.
constexpr uint8_t kLineGraphicsFirst = 0xC0;
constexpr uint8_t kLineGraphicsLast = 0xDF;
// The monochrome underline is the cell's last scan line (CRTC underline location 0Fh in mode 7).
constexpr int kUnderlineLine = 15;
constexpr uint8_t kAttrBlink = 0x80;

// The cursor as drawn: shown by the adapter, on the screen, in its visible phase.
bool cursor_drawn(const TextCursor& cursor, RasterPhase phase) { return phase.cursor_visible && cursor_shown(cursor); }

}  // namespace

bool raster_font_usable(const BitmapFont& font, std::string& error) {
  if (font.width == 8 && font.height == kCellPixelsHigh) return true;
  error = "the font is " + std::to_string(font.width) + " x " + std::to_string(font.height) +
          " pixels; the picture needs an 8 x 16 font";
  return false;
}

void raster_cell(const uint8_t* text, int col, int row, bool mono, const TextCursor& cursor, RasterPhase phase,
                 const BitmapFont& font, uint8_t* pixels, int stride) {
  const uint8_t* at = text + (row * kTextColumns + col) * 2;
  uint8_t ch = at[0];
  TermCell cell = resolve_cell(ch, at[1], mono, phase.blink_visible);
  int glyph = font.glyph_for(ch);
  bool line_graphics = ch >= kLineGraphicsFirst && ch <= kLineGraphicsLast;
  uint8_t* origin = pixels + static_cast<size_t>(row * kCellPixelsHigh) * stride + col * kCellPixelsWide;
  // The dark phase of a blink draws the background alone (resolve_cell made fg = bg).
  for (int y = 0; y < kCellPixelsHigh; ++y) {
    uint8_t* out = origin + static_cast<size_t>(y) * stride;
    for (int x = 0; x < 8; ++x) out[x] = font.pixel(glyph, x, y) ? cell.fg : cell.bg;
    out[8] = line_graphics && font.pixel(glyph, 7, y) ? cell.fg : cell.bg;
  }
  if (cell.underline) std::memset(origin + static_cast<size_t>(kUnderlineLine) * stride, cell.fg, kCellPixelsWide);
  if (cursor_drawn(cursor, phase) && cursor.col == col && cursor.row == row) {
    // The cursor is drawn in the cell's foreground (as it resolves in the visible phase: the
    // VGA's cursor does not blink with the character).
    uint8_t fg = resolve_cell(ch, at[1], mono, true).fg;
    CursorLines lines = cursor_lines(cursor);
    int last = lines.last < kCellPixelsHigh ? lines.last : kCellPixelsHigh - 1;
    for (int line = lines.first; line <= last; ++line)
      std::memset(origin + static_cast<size_t>(line) * stride, fg, kCellPixelsWide);
  }
}

int CellRaster::update(const uint8_t* text, bool mono, const TextCursor& cursor, RasterPhase phase,
                       const BitmapFont& font, uint8_t* pixels, int stride) {
  bool all = !valid_ || mono != mono_;
  phase_only_ = !all && std::memcmp(text, text_, kTextBytes) == 0 && cursor == cursor_;
  bool cursor_on = cursor_drawn(cursor, phase);
  bool cursor_moved = cursor_on != cursor_on_ || (cursor_on && !(cursor == cursor_));
  bool blink_flipped = phase.blink_visible != blink_visible_;
  int old_cursor = cursor_on_ ? cursor_.row * kTextColumns + cursor_.col : -1;
  int new_cursor = cursor_on ? cursor.row * kTextColumns + cursor.col : -1;
  left_ = kTextColumns, top_ = kTextRows, right_ = -1, bottom_ = -1;
  bool blinks = false;
  int drawn = 0;
  for (int i = 0; i < kTextColumns * kTextRows; ++i) {
    uint8_t ch = text[i * 2], attr = text[i * 2 + 1];
    blinks |= (attr & kAttrBlink) != 0;
    bool redraw = all || ch != text_[i * 2] || attr != text_[i * 2 + 1] || (blink_flipped && (attr & kAttrBlink)) ||
                  (cursor_moved && (i == old_cursor || i == new_cursor));
    dirty_[i] = redraw;
    if (!redraw) continue;
    int col = i % kTextColumns, row = i / kTextColumns;
    raster_cell(text, col, row, mono, cursor, phase, font, pixels, stride);
    ++drawn;
    if (col < left_) left_ = col;
    if (col > right_) right_ = col;
    if (row < top_) top_ = row;
    if (row > bottom_) bottom_ = row;
  }
  if (drawn == 0) left_ = top_ = 0;
  std::memcpy(text_, text, kTextBytes);
  mono_ = mono;
  cursor_ = cursor;
  cursor_on_ = cursor_on;
  blink_visible_ = phase.blink_visible;
  blinks_ = blinks;
  valid_ = true;
  return drawn;
}
