// A bitmap font for drawing the PC's text screen: a Linux console font in PSF format, version 1
// or 2, plain or gzipped, as the console font packages install them. Glyphs are looked up by
// Unicode code point through the font's Unicode table; a font without a table is taken to be in
// code page 437 order, as the VGA's own font is.
//
// PSF 1 (magic 36h 04h): mode byte (01h 512 glyphs, 02h/04h a Unicode table follows), glyph
//   height in bytes; 8 pixels wide, one byte a row. Table: per glyph, 16-bit little-endian code
//   points ending in FFFFh; FFFEh starts a sequence of combining characters (ignored).
// PSF 2 (magic 72h B5h 4Ah 86h): eight 32-bit little-endian fields: version, header size, flags
//   (01h a Unicode table follows), glyph count, bytes per glyph, height, width; rows of
//   (width + 7) / 8 bytes. Table: per glyph, UTF-8 code points ending in FFh; FEh starts a
//   sequence (ignored).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// The VGA-style 8 x 16 code page 437 font of the console-data package.
constexpr const char* kScreenFontPath = "/usr/share/consolefonts/default8x16.psf.gz";

struct BitmapFont {
  int width = 0, height = 0;
  int glyph_count = 0;
  int row_bytes = 0;                 // bytes of one glyph row
  std::vector<uint8_t> glyphs;       // glyph_count x height x row_bytes, most significant bit leftmost
  std::unordered_map<uint32_t, int> by_unicode;  // empty: no table (code page 437 order)

  // The glyph for a code page 437 character: through the table by its Unicode code point (else
  // U+FFFD, else '?', else glyph 0); the code itself in a font without a table.
  int glyph_for(uint8_t code) const;
  bool pixel(int glyph, int x, int y) const;
};

// The font from a PSF file's bytes (gzipped or not); false and a message when it is not one.
bool parse_psf_font(std::string_view bytes, BitmapFont& font, std::string& error);
// The font from a file; the message names the file.
bool load_psf_font(const std::string& path, BitmapFont& font, std::string& error);
