// The PC's 80 x 25 text screen drawn on an xterm-compatible terminal: each cell's character
// through code page 437 to Unicode, its attribute to colours (the VGA palette as 24-bit colour,
// its nearest in the 256-colour palette, or the 16 ANSI colours) or to the monochrome adapter's
// look (without colours at all under NO_COLOR), blink done here, the BIOS text cursor as the
// terminal's cursor. Only what changed since the last frame is sent, a colour change only where
// the colour changes.
#pragma once

#include <cstdint>
#include <string>

#include "video.h"

enum class ColorDepth : uint8_t {
  Ansi16,     // the terminal's own 16 colours, whatever its theme makes of them
  Ansi256,    // the fixed part of the 256-colour palette (16-255): the 6 x 6 x 6 cube, the greys
  TrueColor,  // the VGA's exact colours
  None,       // no colour: the terminal's default colours with bold, underline and reverse
};

// What the terminal announces: COLORTERM truecolor or 24bit, else a TERM that names 256colors,
// else the 16. Either may be null (unset).
ColorDepth color_depth_for(const char* term, const char* colorterm);

// The entry of the 256-colour palette (16-255) nearest to an RGB (0xRRGGBB) colour, and the RGB
// of an entry there.
uint8_t nearest_256(uint32_t rgb);
uint32_t palette_256_rgb(uint8_t index);

// Resolved colours are PC colour numbers 0-15 (0 black, 1 blue, ... 7 light grey, 15 white).
struct TermCell {
  uint16_t glyph = 0x20;  // Unicode code point
  uint8_t fg = 7, bg = 0;
  bool underline = false;
  bool operator==(const TermCell&) const = default;
};

constexpr int kScreenCells = kTextColumns * kTextRows;

// Blink: cells with attribute bit 7 show their character in one phase and only their background
// in the other, each phase about 267 ms, as the adapter blinks them.
constexpr Micros kBlinkPhaseMicros = 266667;
inline bool blink_visible_at(Micros now) { return (now / kBlinkPhaseMicros) % 2 == 0; }

// The RGB (0xRRGGBB) of a PC colour in the VGA's default palette.
uint32_t vga_rgb(uint8_t colour);

// One cell of text memory as it looks: colour adapter (bits 0-3 foreground, 4-6 background,
// 7 blink) or monochrome adapter (normal, bright, underline, reverse, invisible, blink).
TermCell resolve_cell(uint8_t ch, uint8_t attr, bool mono, bool blink_visible);
// The whole page: text is 80 x 25 character/attribute pairs. Returns whether any cell blinks.
bool resolve_screen(const uint8_t* text, bool mono, bool blink_visible, TermCell* out);

// Where the 80 x 25 screen sits in the terminal: centred when the terminal is larger; not at all
// when it is smaller (a notice is shown instead).
struct TermLayout {
  int cols = kTextColumns, rows = kTextRows;
  int left = 0, top = 0;  // offset of the PC screen's cell (0, 0)
  bool fits = true;
};
TermLayout layout_for(int cols, int rows);

// The notice shown while the terminal is smaller than 80 x 25.
std::string small_terminal_notice(int cols, int rows);

// The BIOS text cursor where it shows: the adapter says whether it is visible; a cursor made by
// hand is also held to the screen, so that no caller reads outside text memory for its cell.
inline bool cursor_shown(const TextCursor& c) { return c.visible && c.col < kTextColumns && c.row < kTextRows; }
// The scan lines of a 16-line cell that the cursor covers, first to last (last may lie beyond
// the cell). A shape within lines 0-7 is in the 8-line units of a CGA cell, which the VGA BIOS
// stretches over its 16 lines.
struct CursorLines {
  int first = 0, last = 0;
};
CursorLines cursor_lines(const TextCursor& c);

class TermRenderer {
 public:
  explicit TermRenderer(ColorDepth depth = ColorDepth::Ansi16) : depth_(depth) {}
  // ColorDepth::None draws what the monochrome adapter resolves (resolve_cell with mono): light
  // grey on black as the default colours, white as bold, black on light grey as reverse video,
  // black on black as blanks.
  void set_depth(ColorDepth depth);
  ColorDepth depth() const { return depth_; }
  void set_sync(bool sync) { sync_ = sync; }  // wrap frames in synchronized-output brackets
  // The terminal's contents are unknown (start, resize, resume): the next frame is a full one.
  void invalidate();

  // Appends to out what brings the terminal from its contents to `want` (80 x 25 cells) with
  // the cursor as given; nothing at all when nothing changed.
  void render(const TermCell* want, const TextCursor& cursor, const TermLayout& layout, std::string& out);
  // Appends the small-terminal notice (clears the terminal; the next render is a full one).
  void render_notice(const TermLayout& layout, std::string& out);

 private:
  // What the terminal draws with: its colours as set, and reverse video, which shows them
  // swapped (the driver's cursor usually swaps a cell's colours: one short SGR 7 instead of two
  // colours).
  struct Pen {
    uint8_t fg = 0, bg = 0;
    bool underline = false;
    bool reverse = false;
    bool known = false;
  };
  std::string pen_change(const Pen& to) const;
  Pen pen_for(const TermCell& cell) const;  // the pen that draws the cell as it is
  uint16_t glyph_for(const TermCell& cell) const;
  bool shows(const TermCell& cell) const;  // the pen draws this cell's colours as it is
  void move_to(int row, int col, const TermLayout& layout, std::string& out);
  void set_pen(const TermCell& cell, std::string& out);
  void draw_cursor(const TextCursor& cursor, const TermLayout& layout, std::string& out);

  ColorDepth depth_;
  bool sync_ = false;
  bool valid_ = false;  // have_ is what the terminal shows
  TermCell have_[kScreenCells];
  Pen pen_;
  int cur_row_ = -1, cur_col_ = -1;  // the terminal cursor in PC cells; -1: unknown
  bool cursor_shown_ = false;
  int cursor_style_ = -1;  // DECSCUSR value last sent; -1: none
};

// Sent once the terminal is taken: alternate screen, hidden cursor, no autowrap, any-motion
// mouse tracking with SGR reports, bracketed paste, focus reports; then the capability probes
// (DECRQM 1016 and 2026, the cell size, DA1 as the sentinel).
extern const char kTerminalStartup[];
// Undoes everything the frontend ever turns on; written as is from a signal handler.
extern const char kTerminalTeardown[];
extern const unsigned kTerminalTeardownLength;
