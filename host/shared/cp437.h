// Code page 437, the PC's character set, to and from Unicode. Codes 00h-1Fh and 7Fh are their
// graphic glyphs (the video hardware draws them so); 00h shows as a blank, FFh as a no-break
// space. No code maps to a control character, so no byte of text memory can reach a terminal raw.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

uint16_t cp437_to_unicode(uint8_t code);
// Appends the UTF-8 encoding of a code point below U+10000 (every glyph of the table is).
void append_utf8(std::string& out, uint32_t code_point);
// Appends the UTF-8 encoding of a code's glyph.
void cp437_append_utf8(std::string& out, uint8_t code);
std::string cp437_to_utf8(const uint8_t* codes, size_t n);

// One UTF-8 character at the start of `s`: its length in bytes, and its code point in
// code_point; 0 when the bytes there are not well-formed UTF-8 (nothing, a stray continuation
// byte, a sequence cut short, an overlong form, a surrogate, a code point beyond U+10FFFF).
size_t decode_utf8(std::string_view s, uint32_t& code_point);

// The code of a Unicode character in code page 437, or -1 when the code page lacks it. ASCII
// maps to itself; the graphic glyphs of 01h-1Fh and 7Fh map to those codes.
int unicode_to_cp437(uint32_t code_point);

// UTF-8 text to code page 437; false (and nothing useful in out) when the text is not valid UTF-8
// or holds a character the code page lacks. ASCII maps to itself; the graphic glyphs of 01h-1Fh
// and 7Fh map to those codes.
bool utf8_to_cp437(std::string_view utf8, std::string& out);
