// What the driver function tests share in the message area: its plain attribute and the texts of
// its last line.
#pragma once

#include <cstdint>

// The plain attribute of the message area: bright white on colour, normal on monochrome.
uint8_t plain_attr();
// count blanks from column 2 of row 23, over the footer prompt.
void blank_footer(uint8_t count);
// "Press any button to continue." on row 23, blinking on colour.
void show_continue_prompt();
