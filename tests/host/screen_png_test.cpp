// The screen as a PNG picture: the compression it is made with (gzip files with their header
// fields, broken, mutated and oversized ones refused with a message, the zlib stream of a
// picture), console fonts (PSF 1 and 2, plain and gzipped, their Unicode tables, bad files), the
// drawing (known cells at known pixels: colours, the ninth column, blink, the monochrome
// underline, the cursor), and the PNG file decoded back here with zlib, chunk by chunk.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>
#include <zlib.h>

#include "compression.h"
#include "machine.h"
#include "play_fixture.h"
#include "player.h"
#include "png_font.h"
#include "screen_png.h"
#include "session.h"

namespace {

std::string text(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

// Optional fields of a gzip header, as an encoder may write them.
struct GzipHeader {
  const char* name = nullptr;
  const char* comment = nullptr;
  bool extra = false;
  bool header_crc = false;
};

// A gzip file written by zlib: `data`, then `zeros` zero bytes (given a megabyte at a time, so
// that a huge file costs no huge input).
std::string gzipped(std::string_view data, GzipHeader fields = {"font.psf"}, size_t zeros = 0) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
  gz_header header{};
  unsigned char extra[] = {'Z', 'T', 2, 0, 'h', 'i'};
  header.name = reinterpret_cast<Bytef*>(const_cast<char*>(fields.name));
  header.comment = reinterpret_cast<Bytef*>(const_cast<char*>(fields.comment));
  if (fields.extra) header.extra = extra, header.extra_len = sizeof extra;
  header.hcrc = fields.header_crc;
  header.os = 3;
  EXPECT_EQ(deflateSetHeader(&z, &header), Z_OK);
  std::string out;
  std::vector<unsigned char> buf(1 << 16);
  auto run = [&](const void* in, size_t n, int flush) {
    z.next_in = static_cast<Bytef*>(const_cast<void*>(in));
    z.avail_in = static_cast<uInt>(n);
    do {
      z.next_out = buf.data();
      z.avail_out = static_cast<uInt>(buf.size());
      deflate(&z, flush);
      out.append(reinterpret_cast<char*>(buf.data()), buf.size() - z.avail_out);
    } while (z.avail_out == 0 || z.avail_in > 0);
  };
  run(data.data(), data.size(), Z_NO_FLUSH);
  const std::vector<char> megabyte(1 << 20, '\0');
  for (size_t left = zeros; left > 0;) {
    size_t n = std::min(left, megabyte.size());
    run(megabyte.data(), n, Z_NO_FLUSH);
    left -= n;
  }
  run(nullptr, 0, Z_FINISH);
  deflateEnd(&z);
  return out;
}

// A zlib stream decoded by zlib itself; false unless it holds exactly `size` bytes.
bool zlib_inflate(const std::string& z, size_t size, std::vector<uint8_t>& out) {
  out.assign(size + 1, 0);
  uLongf got = static_cast<uLongf>(out.size());
  bool ok = uncompress(out.data(), &got, reinterpret_cast<const Bytef*>(z.data()), static_cast<uLong>(z.size())) == Z_OK &&
            got == size;
  out.resize(got);
  return ok;
}

std::string noise(size_t n) {
  std::mt19937 random(1);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(random());
  return s;
}

// --- compression --------------------------------------------------------------------------------

TEST(Compression, GunzipDecodesWhatAnEncoderWritesWhateverTheHeaderHolds) {
  struct Case {
    const char* name;
    std::string data;
    GzipHeader fields;
  };
  const Case cases[] = {
      {"no optional fields", "PSF font bytes PSF font bytes", {}},
      {"a file name", "PSF font bytes", {"default8x16.psf"}},
      {"every field", "PSF font bytes", {"font.psf", "a comment", true, true}},
      {"empty", "", {"empty.psf"}},
      {"larger than one output step", noise(200000), {}},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> out;
    std::string error;
    ASSERT_TRUE(gunzip(gzipped(c.data, c.fields), out, error)) << c.name << ": " << error;
    EXPECT_EQ(text(out), c.data) << c.name;
  }
}

TEST(Compression, BrokenHostileOrOversizedGzipIsRefusedWithAMessage) {
  std::string good = gzipped(std::string(3000, 'x') + "tail");
  std::string bad_crc = good, bad_size = good, bad_block = good;
  bad_crc[bad_crc.size() - 8] ^= 1;
  bad_size[bad_size.size() - 1] ^= 1;
  bad_block[19] = static_cast<char>(0x07);  // the first block, after 10 bytes and "font.psf\0": reserved type 3
  struct Case {
    const char* name;
    std::string data;
    const char* says;
  };
  const Case cases[] = {
      {"empty", "", "not a gzip file"},
      {"not gzip", "hello, world", "not a gzip file"},
      {"header cut short", good.substr(0, 12), "cut short"},
      {"data cut short", good.substr(0, good.size() / 2), "cut short"},
      {"no trailer", good.substr(0, good.size() - 8), "cut short"},
      {"CRC-32", bad_crc, "bad compressed data: "},
      {"size", bad_size, "bad compressed data: "},
      {"reserved block type", bad_block, "bad compressed data: "},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> out;
    std::string error;
    EXPECT_FALSE(gunzip(c.data, out, error)) << c.name;
    EXPECT_EQ(error.rfind("bad compressed data: ", 0), 0u) << c.name << ": " << error;
    EXPECT_NE(error.find(c.says), std::string::npos) << c.name << ": " << error;
  }

  // Every mutation of a valid file decodes or is refused with a message.
  std::string base = gzipped("The quick brown fox jumps over the lazy dog, again and again and again.");
  std::mt19937 random(7);
  for (int i = 0; i < 3000; ++i) {
    std::string m = base;
    for (int k = 0; k < 1 + i % 4; ++k) m[random() % m.size()] = static_cast<char>(random());
    std::vector<uint8_t> out;
    std::string error;
    if (!gunzip(m, out, error)) {
      EXPECT_FALSE(error.empty());
    }
    EXPECT_LE(out.size(), kMaxInflatedBytes);
  }

  // The bound: a file of kMaxInflatedBytes decodes; one byte more (a few kilobytes of gzip) is
  // refused, and the output is left as it was.
  std::vector<uint8_t> out;
  std::string error;
  ASSERT_TRUE(gunzip(gzipped("", {}, kMaxInflatedBytes), out, error)) << error;
  EXPECT_EQ(out.size(), kMaxInflatedBytes);
  out.assign(3, 1);
  EXPECT_FALSE(gunzip(gzipped("", {}, kMaxInflatedBytes + 1), out, error));
  EXPECT_EQ(error, "bad compressed data: it decodes to more than 64 MiB");
  EXPECT_EQ(out.size(), 3u);
}

TEST(Compression, APicturesZlibStreamDecodesWholeAndSmall) {
  std::string rows;  // like a picture: long runs, rows that repeat further back than one match
  for (int i = 0; i < 400; ++i)
    rows += std::string(1, '\0') + std::string(180, static_cast<char>(i % 7 ? 0x11 : 0x7E)) + std::string(180, '\x01');
  for (const std::string& c : {std::string(), std::string("a"), noise(70000), rows}) {
    std::string z = zlib_compress(reinterpret_cast<const uint8_t*>(c.data()), c.size());
    std::vector<uint8_t> out;
    ASSERT_TRUE(zlib_inflate(z, c.size(), out)) << c.size() << " bytes";
    EXPECT_EQ(text(out), c) << c.size() << " bytes";
  }
  EXPECT_LT(zlib_compress(reinterpret_cast<const uint8_t*>(rows.data()), rows.size()).size(), rows.size() / 50);
}

// --- fonts ----------------------------------------------------------------------------------------

// Glyph g of the test fonts: row r is g ^ r, so every glyph and row can be told apart.
uint8_t test_row(int glyph, int row) { return static_cast<uint8_t>((glyph ^ row) & 0xFF); }

std::string psf1_font(int height, bool table) {
  std::string f = {'\x36', '\x04', static_cast<char>(table ? 0x02 : 0x00), static_cast<char>(height)};
  for (int g = 0; g < 256; ++g)
    for (int r = 0; r < height; ++r) f += static_cast<char>(test_row(g, r));
  if (table) {
    // Glyph 0 is the smiley and U+263A; glyph 1 'A' with a sequence after it; glyph 2 U+FFFD;
    // the rest have no code points.
    auto u16 = [&f](uint16_t u) {
      f += static_cast<char>(u & 0xFF);
      f += static_cast<char>(u >> 8);
    };
    u16(0x263A), u16(0xFFFF);
    u16('A'), u16(0xFFFE), u16('A'), u16(0x0301), u16(0xFFFF);
    u16(0xFFFD), u16(0xFFFF);
    for (int g = 3; g < 256; ++g) u16(0xFFFF);
  }
  return f;
}

std::string psf2_font(int width, int height) {
  int row_bytes = (width + 7) / 8;
  std::string f = "\x72\xB5\x4A\x86";
  auto u32 = [&f](uint32_t v) {
    for (int i = 0; i < 4; ++i) f += static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  u32(0), u32(32), u32(1), u32(3), u32(static_cast<uint32_t>(row_bytes * height)), u32(static_cast<uint32_t>(height)),
      u32(static_cast<uint32_t>(width));
  for (int g = 0; g < 3; ++g)
    for (int r = 0; r < height; ++r)
      for (int b = 0; b < row_bytes; ++b) f += static_cast<char>(test_row(g, r));
  f += "\xE2\x94\x80\xFF";         // glyph 0: U+2500
  f += "x\xFE" "e\xCC\x81\xFF";    // glyph 1: 'x', then a sequence
  f += "\xFF";                      // glyph 2: nothing
  return f;
}

TEST(PsfFont, VersionOneAndTwoPlainOrGzippedWithTheirUnicodeTables) {
  struct Case {
    const char* name;
    std::string file;
    int width, height;
    std::vector<std::pair<uint8_t, int>> glyphs;  // code page 437 character, glyph
  };
  const Case cases[] = {
      {"psf1 without a table: code page 437 order", psf1_font(16, false), 8, 16, {{0x41, 0x41}, {0xC4, 0xC4}, {0x01, 0x01}}},
      {"psf1 table", psf1_font(16, true), 8, 16, {{0x01, 0}, {'A', 1}, {'Z', 2}, {0xC4, 2}}},
      {"psf1 gzipped", gzipped(psf1_font(14, true)), 8, 14, {{'A', 1}}},
      {"psf2 table", psf2_font(8, 16), 8, 16, {{0xC4, 0}, {'x', 1}, {'e', 0}}},
      {"psf2 wide glyphs, gzipped", gzipped(psf2_font(12, 24)), 12, 24, {{'x', 1}}},
  };
  for (const Case& c : cases) {
    BitmapFont font;
    std::string error;
    ASSERT_TRUE(parse_psf_font(c.file, font, error)) << c.name << ": " << error;
    EXPECT_EQ(font.width, c.width) << c.name;
    EXPECT_EQ(font.height, c.height) << c.name;
    for (auto [code, glyph] : c.glyphs) EXPECT_EQ(font.glyph_for(code), glyph) << c.name << " code " << int{code};
    // Row 3 of glyph 1, bit by bit from the left.
    for (int x = 0; x < 8; ++x) EXPECT_EQ(font.pixel(1, x, 3), ((test_row(1, 3) >> (7 - x)) & 1) != 0) << c.name;
    EXPECT_FALSE(font.pixel(font.glyph_count, 0, 0)) << "no glyph beyond the font";
  }
}

TEST(PsfFont, WhatIsNotAUsableFontIsAClearError) {
  std::string psf2 = psf2_font(8, 16);
  std::string huge = psf2;
  huge[16] = '\xFF', huge[17] = '\xFF', huge[18] = '\xFF', huge[19] = '\x7F';  // two billion glyphs
  struct Case {
    const char* name;
    std::string file;
    const char* says;
  };
  const Case cases[] = {
      {"text", "not a font at all", "not a PSF console font"},
      {"cut short", psf1_font(16, false).substr(0, 1000), "cut short"},
      {"absurd header", huge, "no usable glyphs"},
      {"bad gzip", gzipped(psf1_font(16, false)).substr(0, 40), "bad compressed data"},
  };
  for (const Case& c : cases) {
    BitmapFont font;
    std::string error;
    EXPECT_FALSE(parse_psf_font(c.file, font, error)) << c.name;
    EXPECT_NE(error.find(c.says), std::string::npos) << c.name << ": " << error;
  }
  BitmapFont font;
  std::string error;
  EXPECT_FALSE(load_psf_font("/nonexistent/font.psf", font, error));
  EXPECT_EQ(error, "cannot read the font /nonexistent/font.psf: No such file or directory");
}

// --- drawing --------------------------------------------------------------------------------------

BitmapFont test_font() {
  BitmapFont font;
  std::string error;
  EXPECT_TRUE(parse_psf_font(psf1_font(16, false), font, error)) << error;
  return font;
}

struct Screen {
  uint8_t text[kTextBytes] = {};
  Screen() {
    for (int i = 0; i < kTextColumns * kTextRows; ++i) text[i * 2] = ' ', text[i * 2 + 1] = 0x07;
  }
  void put(int col, int row, uint8_t ch, uint8_t attr) {
    text[(row * kTextColumns + col) * 2] = ch;
    text[(row * kTextColumns + col) * 2 + 1] = attr;
  }
};

// The colour the test font gives pixel (x, y) of a cell drawn with glyph ch, fg and bg.
uint8_t expected(uint8_t ch, int x, int y, uint8_t fg, uint8_t bg) {
  if (x == 8) x = (ch >= 0xC0 && ch <= 0xDF) ? 7 : -1;
  return x >= 0 && ((test_row(ch, y) >> (7 - x)) & 1) ? fg : bg;
}

void expect_cell(const ScreenPicture& p, int col, int row, uint8_t ch, uint8_t fg, uint8_t bg, const char* what) {
  for (int y = 0; y < kCellPixelsHigh; ++y)
    for (int x = 0; x < kCellPixelsWide; ++x)
      ASSERT_EQ(p.at(col * kCellPixelsWide + x, row * kCellPixelsHigh + y), expected(ch, x, y, fg, bg))
          << what << ": pixel " << x << "," << y << " of cell " << col << "," << row;
}

TEST(ScreenPicture, KnownCellsAtKnownPixels) {
  BitmapFont font = test_font();
  Screen s;
  s.put(0, 0, 'A', 0x1E);     // yellow on blue
  s.put(79, 24, 0xC4, 0x4F);  // a line-drawing character: its ninth column continues the eighth
  s.put(40, 12, 0xB3, 0x70);  // B3h is not in C0h-DFh: a blank ninth column
  s.put(10, 5, 'B', 0x8C);    // blinking light red on black, drawn in its visible phase
  s.put(11, 5, 'C', 0xF9);    // blink bit with background 7: the background stays light grey
  ScreenPicture p;
  std::string error;
  ASSERT_TRUE(draw_screen(s.text, false, TextCursor{}, font, p, error)) << error;
  EXPECT_EQ(p.width, 720);
  EXPECT_EQ(p.height, 400);
  expect_cell(p, 0, 0, 'A', 14, 1, "colours");
  expect_cell(p, 79, 24, 0xC4, 15, 4, "line graphics");
  expect_cell(p, 40, 12, 0xB3, 0, 7, "not line graphics");
  expect_cell(p, 10, 5, 'B', 12, 0, "blink");
  expect_cell(p, 11, 5, 'C', 9, 7, "blink with a background");
  expect_cell(p, 1, 0, ' ', 7, 0, "an untouched cell");
}

TEST(ScreenPicture, MonochromeAttributesAndTheCursor) {
  BitmapFont font = test_font();
  Screen s;
  s.put(0, 0, 0, 0x01);   // underline: the last scan line in the foreground
  s.put(1, 0, 0, 0x70);   // reverse
  s.put(2, 0, 'X', 0x00); // invisible
  s.put(3, 0, 0, 0x09);   // bright underline
  ScreenPicture p;
  std::string error;
  TextCursor cursor;
  cursor.visible = true, cursor.col = 5, cursor.row = 7, cursor.start = 6, cursor.end = 7;  // CGA lines 6-7
  s.put(5, 7, 0, 0x07);
  ASSERT_TRUE(draw_screen(s.text, true, cursor, font, p, error)) << error;
  for (int x = 0; x < 9; ++x) {
    EXPECT_EQ(p.at(x, 15), 7) << "underline at x " << x;
    EXPECT_EQ(p.at(x, 14), expected(0, x, 14, 7, 0)) << "above the underline at x " << x;
    EXPECT_EQ(p.at(27 + x, 15), 15) << "bright underline at x " << x;
  }
  expect_cell(p, 1, 0, 0, 0, 7, "reverse");
  expect_cell(p, 2, 0, 'X', 0, 0, "invisible");
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 9; ++x)
      ASSERT_EQ(p.at(45 + x, 112 + y), y >= 12 ? 7 : expected(0, x, y, 7, 0)) << "cursor cell pixel " << x << "," << y;

  // The picture needs glyphs of 8 x 16.
  BitmapFont small;
  ASSERT_TRUE(parse_psf_font(psf1_font(14, false), small, error));
  EXPECT_FALSE(draw_screen(s.text, true, cursor, small, p, error));
  EXPECT_EQ(error, "the font is 8 x 14 pixels; the picture needs an 8 x 16 font");
}

// --- the PNG file ---------------------------------------------------------------------------------

uint32_t be32(const std::string& s, size_t at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v = (v << 8) | static_cast<uint8_t>(s[at + i]);
  return v;
}

// Decodes the PNG this unit writes (checking every chunk's CRC): its size, palette and pixels.
struct DecodedPng {
  uint32_t width = 0, height = 0;
  int bit_depth = 0, colour_type = 0;
  std::vector<uint32_t> palette;
  std::vector<uint8_t> pixels;
};

DecodedPng decode_png(const std::string& png) {
  DecodedPng d;
  EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1A\n", 8));
  std::string idat;
  std::vector<std::string> order;
  for (size_t pos = 8; pos + 12 <= png.size();) {
    uint32_t n = be32(png, pos);
    std::string type = png.substr(pos + 4, 4), body = png.substr(pos + 8, n);
    std::string checked = type + body;
    EXPECT_EQ(be32(png, pos + 8 + n), crc32(0, reinterpret_cast<const Bytef*>(checked.data()), static_cast<uInt>(checked.size())))
        << type;
    order.push_back(type);
    if (type == "IHDR") {
      d.width = be32(body, 0), d.height = be32(body, 4);
      d.bit_depth = body[8], d.colour_type = body[9];
    } else if (type == "PLTE") {
      for (size_t i = 0; i + 2 < body.size(); i += 3)
        d.palette.push_back(static_cast<uint8_t>(body[i]) << 16 | static_cast<uint8_t>(body[i + 1]) << 8 | static_cast<uint8_t>(body[i + 2]));
    } else if (type == "IDAT") {
      idat += body;
    }
    pos += 12 + n;
  }
  EXPECT_EQ(order, (std::vector<std::string>{"IHDR", "PLTE", "IDAT", "IEND"}));
  size_t row_bytes = (d.width + 1) / 2 + 1;
  std::vector<uint8_t> raw;
  EXPECT_TRUE(zlib_inflate(idat, row_bytes * d.height, raw)) << "the image data is not a zlib stream of the rows";
  EXPECT_EQ(raw.size(), row_bytes * d.height);
  if (raw.size() != row_bytes * d.height) return d;
  for (uint32_t y = 0; y < d.height; ++y) {
    EXPECT_EQ(raw[y * row_bytes], 0) << "filter of row " << y;
    for (uint32_t x = 0; x < d.width; ++x) {
      uint8_t b = raw[y * row_bytes + 1 + x / 2];
      d.pixels.push_back(x % 2 ? b & 0x0F : b >> 4);
    }
  }
  return d;
}

TEST(ScreenPng, TheFileDecodesToThePictureWithTheVgaPalette) {
  BitmapFont font = test_font();
  Screen s;
  for (int i = 0; i < 256; ++i) s.put(i % 80, i / 80, static_cast<uint8_t>(i), static_cast<uint8_t>(i));
  ScreenPicture p;
  std::string error;
  ASSERT_TRUE(draw_screen(s.text, false, TextCursor{}, font, p, error)) << error;
  std::string png = encode_png(p);
  DecodedPng d = decode_png(png);
  // Every PNG ends with the same empty IEND chunk, whose CRC every reader knows.
  EXPECT_EQ(png.substr(png.size() - 12), std::string("\0\0\0\0IEND\xAE\x42\x60\x82", 12));
  EXPECT_EQ(d.width, 720u);
  EXPECT_EQ(d.height, 400u);
  EXPECT_EQ(d.bit_depth, 4);
  EXPECT_EQ(d.colour_type, 3);
  EXPECT_EQ(d.palette, (std::vector<uint32_t>{0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500,
                                             0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF,
                                             0xFFFF55, 0xFFFFFF}));
  EXPECT_EQ(d.pixels, p.pixels);
}

TEST(ScreenPng, ThePcsMainScreenWithTheInstalledFont) {
  std::string dir = testing::TempDir();
  std::string path = dir + "/zemtest-main-screen.png";
  Session session(PcConfig{});
  ASSERT_TRUE(session.run_until_text("Press any key to EXIT."));
  std::string error;

  // A missing font is an error that names it, and nothing is written.
  std::remove(path.c_str());
  EXPECT_FALSE(render_screen_png(session.pc(), path, error, "/nonexistent/default8x16.psf.gz"));
  EXPECT_EQ(error, "cannot read the font /nonexistent/default8x16.psf.gz: No such file or directory");
  EXPECT_FALSE(std::ifstream(path).good());

  BitmapFont font;
  if (!load_psf_font(kScreenFontPath, font, error)) GTEST_SKIP() << error;
  ASSERT_TRUE(render_screen_png(session.pc(), path, error)) << error;
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  DecodedPng d = decode_png(ss.str());
  std::remove(path.c_str());
  ASSERT_EQ(d.pixels.size(), 720u * 400u);
  // Every cell of the screen as the font draws it with the cell's colours.
  for (int row = 0; row < kTextRows; ++row) {
    for (int col = 0; col < kTextColumns; ++col) {
      uint8_t ch = session.char_at(col, row), attr = session.attr_at(col, row);
      int glyph = font.glyph_for(ch);
      for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 9; ++x) {
          bool on = x < 8 ? font.pixel(glyph, x, y) : (ch >= 0xC0 && ch <= 0xDF && font.pixel(glyph, 7, y));
          uint8_t want = on ? attr & 0x0F : (attr >> 4) & 0x07;
          ASSERT_EQ(d.pixels[(row * 16 + y) * 720 + col * 9 + x], want) << "cell " << col << "," << row;
        }
      }
    }
  }
  EXPECT_FALSE(render_screen_png(session.pc(), "/nonexistent/dir/x.png", error));
  EXPECT_EQ(error.rfind("cannot write the picture /nonexistent/dir/x.png: ", 0), 0u) << error;
}

TEST(ScreenPng, ThePlayersPngCommandWritesThePictureOrFailsAtItsLine) {
  std::string path = testing::TempDir() + "/zemtest-play-screen.png";
  std::remove(path.c_str());
  auto play_stdin = [](const std::string& script, std::string& err) {
    PlayRun r = play({"-"}, script);
    err = r.err;
    return r.status;
  };
  std::string err;
  EXPECT_EQ(play_stdin("until \"Press any key to EXIT.\"\npng /nonexistent/dir/screen.png\n", err), kPlayFailed);
  EXPECT_EQ(err.rfind("zemtest-play: <stdin>:2: ", 0), 0u) << err;

  BitmapFont font;
  std::string error;
  if (!load_psf_font(kScreenFontPath, font, error)) GTEST_SKIP() << error;
  ASSERT_EQ(play_stdin("until \"Press any key to EXIT.\"\npng \"" + path + "\"\n", err), kPlayPassed) << err;
  std::ifstream file(path, std::ios::binary);
  std::stringstream ss;
  ss << file.rdbuf();
  DecodedPng d = decode_png(ss.str());
  std::remove(path.c_str());
  EXPECT_EQ(d.width, 720u);
  EXPECT_EQ(d.height, 400u);
}

}  // namespace
