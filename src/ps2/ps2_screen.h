// What the PS/2 screens share in the way they write: a text once or a run of blanks, and the
// texts and the attributes that more than one of them puts up.
#pragma once

#include <cstdint>

#include "screen/text_screen.h"

inline void ps2_put(int col, int row, const char* text, uint8_t attr) { put_text(col, row, text, 1, attr); }
inline void ps2_blank(int col, int row, uint8_t count, uint8_t attr) { put_text(col, row, " ", count, attr); }

// Blinking red on colour, blinking light grey on monochrome.
inline uint8_t ps2_alert_attr() { return attr_pair(0x84, 0x87); }
// The bar over the item under the pointer: yellow on light grey on colour, normal on monochrome.
inline uint8_t ps2_hilite_attr() { return attr_pair(0x7E, 0x07); }

constexpr char kSetAttrError[] = "$$$$$ SET ATTR. ERROR!        ";
// The row-23 prompts: the pointer and the digit keys select, or the keys alone.
constexpr char kMousePrompt[] = "LEFT Button or KEY to select.      ";
constexpr char kKeyPrompt[] = "Press KEY to select.               ";
