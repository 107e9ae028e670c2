#include "screen_png.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "machine.h"
#include "png_deflate.h"
#include "terminal_output.h"

namespace {

// Characters whose eighth column the VGA repeats into the ninth (line graphics enabled, as the
// BIOS sets it in modes 3 and 7), so that horizontal lines join.
constexpr uint8_t kLineGraphicsFirst = 0xC0;
constexpr uint8_t kLineGraphicsLast = 0xDF;
// The monochrome underline is the cell's last scan line (CRTC underline location 0Fh in mode 7).
constexpr int kUnderlineLine = 15;

constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
constexpr uint8_t kPngBitDepth = 4;
constexpr uint8_t kPngIndexedColour = 3;

void fill_row(ScreenPicture& p, int x, int y, int n, uint8_t colour) {
  std::memset(&p.pixels[static_cast<size_t>(y) * p.width + x], colour, static_cast<size_t>(n));
}

void draw_cell(ScreenPicture& p, int col, int row, uint8_t ch, const TermCell& cell, const BitmapFont& font) {
  int glyph = font.glyph_for(ch);
  bool line_graphics = ch >= kLineGraphicsFirst && ch <= kLineGraphicsLast;
  int x0 = col * kCellPixelsWide, y0 = row * kCellPixelsHigh;
  for (int y = 0; y < kCellPixelsHigh; ++y) {
    uint8_t* out = &p.pixels[static_cast<size_t>(y0 + y) * p.width + x0];
    for (int x = 0; x < 8; ++x) out[x] = font.pixel(glyph, x, y) ? cell.fg : cell.bg;
    out[8] = line_graphics && font.pixel(glyph, 7, y) ? cell.fg : cell.bg;
  }
  if (cell.underline) fill_row(p, x0, y0 + kUnderlineLine, kCellPixelsWide, cell.fg);
}

void draw_cursor(ScreenPicture& p, const TextCursor& cursor, const TermCell& cell) {
  CursorLines lines = cursor_lines(cursor);
  int last = lines.last < kCellPixelsHigh ? lines.last : kCellPixelsHigh - 1;
  for (int line = lines.first; line <= last; ++line)
    fill_row(p, cursor.col * kCellPixelsWide, cursor.row * kCellPixelsHigh + line, kCellPixelsWide, cell.fg);
}

void put_chunk(std::string& out, const char* type, const std::string& data) {
  put_be32(out, static_cast<uint32_t>(data.size()));
  std::string body = std::string(type, 4) + data;
  out += body;
  put_be32(out, crc32_of(body));
}

bool write_file(const std::string& path, const std::string& bytes, std::string& error) {
  std::FILE* f = std::fopen(path.c_str(), "wbe");
  if (!f) {
    error = "cannot write the picture " + path + ": " + std::strerror(errno);
    return false;
  }
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  int write_errno = errno;
  if (std::fclose(f) != 0 && ok) {
    ok = false;
    write_errno = errno;
  }
  if (!ok) {
    error = "cannot write the picture " + path + ": " + std::strerror(write_errno);
    std::remove(path.c_str());
  }
  return ok;
}

}  // namespace

bool draw_screen(const uint8_t* text, bool mono, const TextCursor& cursor, const BitmapFont& font,
                 ScreenPicture& picture, std::string& error) {
  if (font.width != 8 || font.height != kCellPixelsHigh) {
    error = "the font is " + std::to_string(font.width) + " x " + std::to_string(font.height) +
            " pixels; the picture needs an 8 x 16 font";
    return false;
  }
  picture = ScreenPicture{};
  picture.pixels.assign(static_cast<size_t>(picture.width) * picture.height, 0);
  for (int row = 0; row < kTextRows; ++row) {
    for (int col = 0; col < kTextColumns; ++col) {
      const uint8_t* cell = text + (row * kTextColumns + col) * 2;
      draw_cell(picture, col, row, cell[0], resolve_cell(cell[0], cell[1], mono, true), font);
    }
  }
  if (cursor_shown(cursor)) {
    const uint8_t* cell = text + (cursor.row * kTextColumns + cursor.col) * 2;
    draw_cursor(picture, cursor, resolve_cell(cell[0], cell[1], mono, true));
  }
  return true;
}

std::string encode_png(const ScreenPicture& picture) {
  std::string header;
  put_be32(header, static_cast<uint32_t>(picture.width));
  put_be32(header, static_cast<uint32_t>(picture.height));
  header += static_cast<char>(kPngBitDepth);
  header += static_cast<char>(kPngIndexedColour);
  header += std::string(3, '\0');  // deflate, adaptive filtering, no interlace
  std::string palette;
  for (uint8_t colour = 0; colour < 16; ++colour)
    for (int shift = 16; shift >= 0; shift -= 8) palette += static_cast<char>((vga_rgb(colour) >> shift) & 0xFF);
  // Each row: filter type 0 (none), then two pixels a byte, the left one in the high nibble.
  size_t row_bytes = static_cast<size_t>(picture.width + 1) / 2;
  std::vector<uint8_t> raw;
  raw.reserve((row_bytes + 1) * static_cast<size_t>(picture.height));
  for (int y = 0; y < picture.height; ++y) {
    raw.push_back(0);
    for (int x = 0; x < picture.width; x += 2) {
      uint8_t left = picture.at(x, y) & 0x0F;
      uint8_t right = x + 1 < picture.width ? picture.at(x + 1, y) & 0x0F : 0;
      raw.push_back(static_cast<uint8_t>(left << 4 | right));
    }
  }
  std::string png(reinterpret_cast<const char*>(kPngSignature), sizeof kPngSignature);
  put_chunk(png, "IHDR", header);
  put_chunk(png, "PLTE", palette);
  put_chunk(png, "IDAT", zlib_compress(raw.data(), raw.size()));
  put_chunk(png, "IEND", "");
  return png;
}

bool render_screen_png(const Pc& pc, const std::string& path, std::string& error, const std::string& font_path) {
  BitmapFont font;
  if (!load_psf_font(font_path, font, error)) return false;
  ScreenPicture picture;
  if (!draw_screen(video_text(pc), pc.video.mono, video_cursor(pc), font, picture, error)) {
    error = "the font " + font_path + ": " + error;
    return false;
  }
  return write_file(path, encode_png(picture), error);
}
