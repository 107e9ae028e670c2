// The one drawing of a text cell as a VGA shows it, for every picture of the PC's screen: the
// player's png command (draw_screen) and the window (zemtest --window). A cell is 9 x 16 pixels
// of PC colour numbers (0 black ... 15 white): the 8 x 16 glyph of its code page 437 character,
// the ninth column repeating the eighth for the line-drawing characters C0h-DFh and blank for
// the others, the colours its attribute gives on the colour adapter or the monochrome one
// (intense, underline on the last scan line, reverse, invisible), a blinking cell showing only
// its background in the blink's dark phase, and the hardware text cursor over its scan lines
// while the cursor's own blink shows it.
//
// Both phases are inputs: the png draws the visible ones; the window takes them from the
// adapter's frame counter, as the VGA blinks: the cursor every 8 frames, blinking text every 16
// (at 70 Hz about 114 ms and 229 ms a phase).
//
// CellRaster draws a whole screen incrementally: it keeps what it drew last (the text memory,
// the adapter, the cursor as shown, the blink phase) and redraws only the cells whose look
// changed, telling which.
#pragma once

#include <cstdint>
#include <string>

#include "png_font.h"
#include "video.h"

constexpr int kCellPixelsWide = 9;
constexpr int kCellPixelsHigh = 16;
constexpr int kPictureWidth = kTextColumns * kCellPixelsWide;   // 720
constexpr int kPictureHeight = kTextRows * kCellPixelsHigh;     // 400

// The adapter's blink phases at a frame count (Video::frames).
constexpr uint64_t kCursorBlinkFrames = 8;   // frames per phase of the cursor
constexpr uint64_t kTextBlinkFrames = 16;    // frames per phase of blinking text
inline bool vga_cursor_phase_visible(uint64_t frames) { return (frames / kCursorBlinkFrames) % 2 == 0; }
inline bool vga_blink_phase_visible(uint64_t frames) { return (frames / kTextBlinkFrames) % 2 == 0; }

struct RasterPhase {
  bool blink_visible = true;   // blinking cells show their character
  bool cursor_visible = true;  // the text cursor (where the adapter shows one) is drawn
  bool operator==(const RasterPhase&) const = default;
};

// Whether the font can draw cells (8 x 16 glyphs); false and a message when not.
bool raster_font_usable(const BitmapFont& font, std::string& error);

// Draws cell (col, row) of the 80 x 25 text memory into pixels, a 720 x 400 picture of colour
// numbers whose rows are `stride` bytes apart, the cursor over it where it stands on this cell.
void raster_cell(const uint8_t* text, int col, int row, bool mono, const TextCursor& cursor, RasterPhase phase,
                 const BitmapFont& font, uint8_t* pixels, int stride);

class CellRaster {
 public:
  // The pixels are unknown (a new picture): the next update draws every cell.
  void invalidate() { valid_ = false; }

  // Brings the picture from what was drawn last to this screen: redraws the cells whose look
  // changed and returns how many; dirty(col, row) says which.
  int update(const uint8_t* text, bool mono, const TextCursor& cursor, RasterPhase phase, const BitmapFont& font,
             uint8_t* pixels, int stride);

  bool dirty(int col, int row) const { return dirty_[row * kTextColumns + col]; }
  // The dirty cells' bounding box in cells (empty when none): first and last column and row.
  int dirty_left() const { return left_; }
  int dirty_top() const { return top_; }
  int dirty_right() const { return right_; }
  int dirty_bottom() const { return bottom_; }
  // Some cell on the last screen drawn blinks: a change of the blink phase changes the picture.
  bool screen_blinks() const { return blinks_; }
  // The cursor is shown on the last screen drawn: its phase changes the picture.
  bool cursor_shown_now() const { return cursor_on_; }
  // The last update drew only what the blink phases change: the text memory, the adapter and
  // the cursor's place and shape were as before.
  bool phase_only() const { return phase_only_; }

 private:
  bool valid_ = false;
  uint8_t text_[kTextBytes] = {};
  bool mono_ = false;
  TextCursor cursor_;
  bool cursor_on_ = false;  // drawn: shown by the adapter, on the screen, in its visible phase
  bool blink_visible_ = true;
  bool blinks_ = false;
  bool phase_only_ = false;
  bool dirty_[kTextColumns * kTextRows] = {};
  int left_ = 0, top_ = 0, right_ = -1, bottom_ = -1;
};
