/*
 * Draws the PC's text memory into a picture of colour numbers, packs that into a PNG and writes it
 * to a file. The steps run in that order, each stopping at the first failure, so the output file
 * is not opened until the font has loaded and the screen has been drawn.
 */
#include "screen_png.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "compression.h"
#include "machine.h"
#include "terminal_output.h"

namespace {

constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
constexpr uint8_t kPngBitDepth = 4;
constexpr uint8_t kPngIndexedColour = 3;

// PNG's integers are big-endian.
void put_be32(std::string& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xFF);
}

// The length counts the data alone, while the CRC covers type and data, hence the joined body.
// `type` must have four characters. An empty chunk takes 12 bytes.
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
  // Saved at once, because fclose may change errno.
  int write_errno = errno;
  // Buffered bytes may reach the disk only here, so a full disk can first show up as a failed
  // close.
  if (std::fclose(f) != 0 && ok) {
    ok = false;
    write_errno = errno;
  }
  if (!ok) {
    error = "cannot write the picture " + path + ": " + std::strerror(write_errno);
    // A partly written picture is not left behind. Opening has already emptied any earlier file of
    // that name.
    std::remove(path.c_str());
  }
  return ok;
}

}  // namespace

bool draw_screen(const uint8_t* text, bool mono, const TextCursor& cursor, const BitmapFont& font,
                 ScreenPicture& picture, std::string& error) {
  // Checked before the picture is touched: with an unusable font the caller's picture stays as it
  // was.
  if (!raster_font_usable(font, error)) return false;
  picture = ScreenPicture{};
  picture.pixels.assign(static_cast<size_t>(picture.width) * picture.height, 0);
  for (int row = 0; row < kTextRows; ++row)
    for (int col = 0; col < kTextColumns; ++col)
      raster_cell(text, col, row, mono, cursor, RasterPhase{}, font, picture.pixels.data(), picture.width);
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
  // Three bytes a colour, red first, 48 in all; a pixel's number is its index here.
  for (uint8_t colour = 0; colour < 16; ++colour)
    for (int shift = 16; shift >= 0; shift -= 8) palette += static_cast<char>((vga_rgb(colour) >> shift) & 0xFF);
  // Each row: filter type 0 (none), then two pixels a byte, the left one in the high nibble.
  size_t row_bytes = static_cast<size_t>(picture.width + 1) / 2;
  std::vector<uint8_t> raw;
  // At 720 x 400 a row is 360 bytes and its filter byte, 144400 in all.
  raw.reserve((row_bytes + 1) * static_cast<size_t>(picture.height));
  for (int y = 0; y < picture.height; ++y) {
    raw.push_back(0);
    for (int x = 0; x < picture.width; x += 2) {
      uint8_t left = picture.at(x, y) & 0x0F;
      // With an odd width the last byte's low nibble is padding. Colours 1 and 15 side by side
      // pack to 1Fh.
      uint8_t right = x + 1 < picture.width ? picture.at(x + 1, y) & 0x0F : 0;
      raw.push_back(static_cast<uint8_t>(left << 4 | right));
    }
  }
  std::string png(reinterpret_cast<const char*>(kPngSignature), sizeof kPngSignature);
  // PNG requires this order: the header first, the palette before the pixels, the end chunk last.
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
    // The drawing error does not name the font file, so it is added here; load_psf_font's messages
    // already do.
    error = "the font " + font_path + ": " + error;
    return false;
  }
  return write_file(path, encode_png(picture), error);
}
