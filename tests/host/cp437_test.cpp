// Code page 437 and UTF-8: the strict decoder every reader of UTF-8 text shares, the way back
// from Unicode to the code page, and whole texts to codes.
#include "cp437.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Cp437, EveryCodeComesBackFromItsGlyph) {
  // Code 00h shows as a blank: its glyph is the space's, which is code 20h.
  EXPECT_EQ(unicode_to_cp437(cp437_to_unicode(0x00)), 0x20);
  for (int code = 1; code < 256; ++code) {
    uint16_t glyph = cp437_to_unicode(static_cast<uint8_t>(code));
    EXPECT_EQ(unicode_to_cp437(glyph), code) << std::hex << code;
    std::string utf8, back;
    append_utf8(utf8, glyph);
    ASSERT_TRUE(utf8_to_cp437(utf8, back)) << std::hex << code;
    EXPECT_EQ(back, std::string(1, static_cast<char>(code))) << std::hex << code;
  }
  // ASCII control codes stand for themselves; what the code page lacks has no code.
  EXPECT_EQ(unicode_to_cp437(0x1B), 0x1B);
  for (uint32_t u : {0x20ACu, 0xFFFDu, 0x1F600u, 0x110000u}) EXPECT_EQ(unicode_to_cp437(u), -1) << std::hex << u;
}

TEST(Cp437, DecodeUtf8TakesWellFormedCharactersOnly) {
  struct Case {
    const char* name;
    std::string bytes;
    size_t length;  // 0: refused
    uint32_t code_point;
  };
  const Case cases[] = {
      {"ASCII", "A!", 1, 'A'},
      {"two bytes", "\xC3\xA9x", 2, 0xE9},
      {"three bytes", "\xE2\x94\x80", 3, 0x2500},
      {"four bytes", "\xF0\x9F\x98\x80", 4, 0x1F600},
      {"the last code point", "\xF4\x8F\xBF\xBF", 4, 0x10FFFF},
      {"nothing", "", 0, 0},
      {"a stray continuation byte", "\x80", 0, 0},
      {"an overlong A", "\xC1\x81", 0, 0},
      {"an overlong slash", "\xC0\xAF", 0, 0},
      {"an overlong three-byte form", "\xE0\x80\x81", 0, 0},
      {"an overlong four-byte form", "\xF0\x8F\xBF\xBF", 0, 0},
      {"a surrogate", "\xED\xA0\x80", 0, 0},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", 0, 0},
      {"cut short", "\xE2\x94", 0, 0},
      {"a lead byte where a continuation belongs", "\xE2\x94\xC3", 0, 0},
      {"FEh and FFh are never UTF-8", "\xFE\xFF", 0, 0},
  };
  for (const Case& c : cases) {
    uint32_t cp = 0xDEAD;
    EXPECT_EQ(decode_utf8(c.bytes, cp), c.length) << c.name;
    if (c.length != 0) {
      EXPECT_EQ(cp, c.code_point) << c.name;
    }
  }
}

TEST(Cp437, Utf8TextToCodesOrRefused) {
  struct Case {
    std::string utf8;
    bool ok;
    std::string codes;
  };
  const Case cases[] = {
      {"EXIT", true, "EXIT"},
      {"\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97", true, "\xC9\xCD\xBB"},  // a box's top: ╔═╗
      {"\xE2\x98\xBA\xC2\xA0", true, "\x01\xFF"},                     // ☺ and the no-break space
      {"\xC1\x81", false, ""},                                        // an overlong A is not "A"
      {"a\xED\xA0\x80", false, ""},                                   // a surrogate
      {"\xE2\x82\xAC", false, ""},                                    // the euro sign: not in the code page
      {"\xF0\x9F\x98\x80", false, ""},                                // beyond the code page's plane
      {"ok\xE2\x94", false, ""},                                      // cut short
  };
  for (const Case& c : cases) {
    std::string codes;
    EXPECT_EQ(utf8_to_cp437(c.utf8, codes), c.ok) << c.utf8;
    if (c.ok) {
      EXPECT_EQ(codes, c.codes) << c.utf8;
    }
  }
}

}  // namespace
