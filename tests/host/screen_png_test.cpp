// The screen as a PNG picture: the compression it is made with (round trips, a stream from
// another encoder with dynamic Huffman codes, broken and mutated streams refused without a
// crash), console fonts (PSF 1 and 2, plain and gzipped, their Unicode tables, bad files), the
// drawing (known cells at known pixels: colours, the ninth column, blink, the monochrome
// underline, the cursor), and the PNG file decoded back here, chunk by chunk.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "machine.h"
#include "play_fixture.h"
#include "player.h"
#include "png_deflate.h"
#include "png_font.h"
#include "screen_png.h"
#include "session.h"

namespace {

std::string text(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

std::string compressed(std::string_view s) {
  return zlib_compress(reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

// A gzip file around the DEFLATE data of zlib_compress, with a file name in its header.
std::string gzipped(std::string_view s) {
  std::string z = compressed(s);
  std::string out = std::string("\x1F\x8B\x08\x08\0\0\0\0\0\x03", 10) + "font.psf" + std::string(1, '\0');
  out += z.substr(2, z.size() - 6);
  uint32_t crc = crc32_of(s), size = static_cast<uint32_t>(s.size());
  for (uint32_t v : {crc, size})
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
  return out;
}

// --- compression --------------------------------------------------------------------------------

TEST(Deflate, CompressedDataComesBackWhole) {
  std::mt19937 random(1);
  std::string noise(70000, '\0');
  for (char& c : noise) c = static_cast<char>(random());
  std::string rows;  // like a picture: long runs, rows that repeat further back than one match
  for (int i = 0; i < 400; ++i) rows += std::string(1, '\0') + std::string(180, static_cast<char>(i % 7 ? 0x11 : 0x7E)) + std::string(180, '\x01');
  const std::string cases[] = {"", "a", "abcabcabcabcabc", std::string(1000, 'z'), noise, rows};
  for (const std::string& c : cases) {
    std::string z = compressed(c);
    std::vector<uint8_t> out;
    std::string error;
    ASSERT_TRUE(zlib_decompress(z, out, error)) << error << " (" << c.size() << " bytes)";
    EXPECT_EQ(text(out), c) << c.size() << " bytes";
    if (c.size() >= 1000 && c != noise) {
      EXPECT_LT(z.size(), c.size() / 10) << "runs and repeated rows are matched";
    }
  }
}

TEST(Deflate, DecodesAnotherEncodersDynamicBlocksAndChecksums) {
  // The standard check values of both sums, whole and continued from a first part.
  const std::string digits = "123456789";
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(digits.data());
  EXPECT_EQ(crc32_of(digits), 0xCBF43926u);
  EXPECT_EQ(crc32_update(crc32_of("1234"), bytes + 4, 5), 0xCBF43926u);
  EXPECT_EQ(adler32_update(1, bytes, 9), 0x091E01DEu);
  EXPECT_EQ(adler32_update(adler32_update(1, bytes, 4), bytes + 4, 5), 0x091E01DEu);

  // zlib level 9 of 300 letters: a dynamic Huffman block; the Adler-32 checks every byte.
  const unsigned char stream[] =
      "\x78\xda\x25\x4f\xd1\x0e\x45\x21\x08\xfa\x15\x7f\x8d\x07\x36\x7d\xd1\xcd\xf8\xff\x5d\x3c\xb7\x95\x51\x12\x90"
      "\x08\x32\x89\xe5\x23\x39\xe3\x92\xc3\xa5\xe7\x2e\xee\x44\x8d\xcb\x2a\x7d\xb7\x66\x1b\x33\xd8\x39\xaa\x2d\xc8"
      "\x14\x37\x5f\xab\x14\xe4\x1b\x8a\x6d\x95\x5c\x09\xd1\x5b\xa4\xda\x6b\x4b\x00\x0b\xf7\xd4\x47\x12\xf0\x5e\x48"
      "\x71\x52\x83\xb3\xfa\x46\x2f\xe5\xf6\x24\x62\xc5\x17\xac\x84\x07\xfb\x63\x9c\x5c\x9c\xe3\x65\x3e\x10\xa0\x7d"
      "\x4e\xab\xab\xfb\xd2\xc8\x7e\xfe\xcb\xbb\xa4\x4f\x94\x81\x61\x1a\x9a\x6f\x91\x77\x4a\x32\x35\x50\x7f\xdb\xbe"
      "\xcc\x11\x9f\x85\x8d\x38\xa2\x5b\xff\x38\xfe\x40\x44\x9f\x00\xf9\x03\x95\xf6\x76\x64";
  std::string z(reinterpret_cast<const char*>(stream), sizeof stream - 1);
  std::vector<uint8_t> out;
  std::string error;
  ASSERT_TRUE(zlib_decompress(z, out, error)) << error;
  EXPECT_EQ(out.size(), 300u);
  EXPECT_EQ(text(out).substr(0, 20), "teaeeheareseeeooeeeh");

  std::vector<uint8_t> font;
  ASSERT_TRUE(gunzip(gzipped("PSF font bytes PSF font bytes"), font, error)) << error;
  EXPECT_EQ(text(font), "PSF font bytes PSF font bytes");
}

TEST(Deflate, BrokenStreamsAreRefusedNeverACrash) {
  std::string good = compressed(std::string(3000, 'x') + "tail");
  std::string stored_bad = std::string("\x78\x01\x01\x05\x00\x00\x00", 7) + "hello";  // NLEN not ~LEN
  struct Case {
    const char* name;
    std::string data;
    const char* says;
  };
  std::string bad_adler = good;
  bad_adler.back() = static_cast<char>(bad_adler.back() ^ 1);
  const Case cases[] = {
      {"empty", "", "too short"},
      {"not zlib", "hello, world", "not a zlib stream"},
      {"cut short", good.substr(0, good.size() / 2), "bad compressed data"},
      {"checksum", bad_adler, "Adler-32"},
      {"stored length", stored_bad, "complement"},
      {"reserved block type", std::string("\x78\x01\x07\x00\x00\x00\x00", 7), "reserved"},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> out;
    std::string error;
    EXPECT_FALSE(zlib_decompress(c.data, out, error)) << c.name;
    EXPECT_NE(error.find(c.says), std::string::npos) << c.name << ": " << error;
  }

  // Every mutation of a valid stream decodes or is refused, within the size bound.
  std::string base = compressed("The quick brown fox jumps over the lazy dog, again and again and again.");
  std::mt19937 random(7);
  for (int i = 0; i < 3000; ++i) {
    std::string m = base;
    for (int k = 0; k < 1 + i % 4; ++k) m[random() % m.size()] = static_cast<char>(random());
    std::vector<uint8_t> out;
    std::string error;
    if (!zlib_decompress(m, out, error)) {
      EXPECT_FALSE(error.empty());
    }
    std::vector<uint8_t> raw;
    size_t used = 0;
    inflate_raw(m, raw, used, error);
    EXPECT_LE(raw.size(), kMaxInflatedBytes);
  }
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
    EXPECT_EQ(be32(png, pos + 8 + n), crc32_of(type + body)) << type;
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
  std::vector<uint8_t> raw;
  std::string error;
  EXPECT_TRUE(zlib_decompress(idat, raw, error)) << error;
  size_t row_bytes = (d.width + 1) / 2 + 1;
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
