// The PC's text screen as a PNG picture, drawn as a VGA draws 80 x 25 text: 720 x 400 pixels,
// cells of 9 x 16 with an 8 x 16 code page 437 font, the ninth column repeating the eighth for
// the line-drawing characters C0h-DFh and blank for the others, the 16 colours of the VGA
// palette, the monochrome adapter's look (and its underline) in mode 7, blinking cells in their
// visible phase, and the BIOS text cursor where it is shown.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cell_raster.h"
#include "png_font.h"
#include "video.h"

struct Pc;

// Pixels as PC colour numbers (0 black ... 15 white), row by row.
struct ScreenPicture {
  int width = kPictureWidth, height = kPictureHeight;
  std::vector<uint8_t> pixels;
  uint8_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// Draws 80 x 25 cells of text memory (character, attribute) through the cell rasteriser, in the
// visible phases of blink and cursor. False when the font is not 8 x 16.
bool draw_screen(const uint8_t* text, bool mono, const TextCursor& cursor, const BitmapFont& font,
                 ScreenPicture& picture, std::string& error);

// The picture as a PNG file's bytes: 4-bit indexed colour with the VGA palette.
std::string encode_png(const ScreenPicture& picture);

// The PC's current screen, drawn with the font at font_path, written to `path` as PNG. False and
// a message (a missing font, a file that cannot be written) when it cannot.
bool render_screen_png(const Pc& pc, const std::string& path, std::string& error,
                       const std::string& font_path = kScreenFontPath);
