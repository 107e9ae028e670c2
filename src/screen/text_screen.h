// Screen primitives: direct writes into the text memory of the 80 x 25 screen, each after a wait
// for the vertical retrace, thin wrappers around the video BIOS (INT 10h) and DOS (INT 21h), and
// the busy delay. Cells are (col, row), columns 0-79, rows 0-24; each is a character of code page
// 437 followed by its attribute byte, at row x 160 + col x 2 in the video segment.
#pragma once

#include <cstdint>

constexpr int kScreenColumns = 80;
constexpr int kScreenRows = 25;
constexpr int kScreenBytes = kScreenColumns * kScreenRows * 2;  // 4000
constexpr int kFormatBufferSize = 39;  // 38 characters and the NUL

// 1 on a colour display, 0 on monochrome: every attribute is picked from a (colour, monochrome)
// pair by it. Set once by video_init.
extern uint8_t is_color;
// Scratch attribute of the painting routines.
extern uint8_t current_attr;
// The one buffer in which every formatted text is built before put_text writes it.
extern char* format_buffer;
// The whole screen as save_rect stores it, for the screens that cover the main screen.
extern uint8_t screen_save[kScreenBytes];

// The attribute of a (colour, monochrome) pair for this display.
uint8_t attr_pair(uint8_t color, uint8_t mono);

void busy_delay(uint16_t n);  // n units of 4 x 65536 empty loop steps (n above 16383 wraps)
void cursor_goto(int col, int row);          // INT 10h AH=02h, page 0
void put_char_attr(uint8_t character, uint8_t attr);  // INT 10h AH=09h, CX=1, at the BIOS cursor
void kbd_flush();                             // INT 21h AX=0C06h DL=FFh: type-ahead discarded
void video_set_text_mode();                   // INT 10h AX=0003h: clears the screen
uint8_t video_init();                         // 1 colour, 0 monochrome
void cursor_hide();                           // INT 10h AH=01h CX=6F00h
void cursor_show();                           // INT 10h AH=01h CX=0607h: scan lines 6-7
void cell_address(int col, int row);          // points at the cell, then wait_retrace
void wait_retrace();
// The first character of text count times (0 means 256), then the rest of it, all with attr,
// straight on past the end of a row. An empty text writes nothing.
void put_text(int col, int row, const char* text, uint8_t count, uint8_t attr);
// The attribute of count cells, characters kept; the mouse cursor hidden meanwhile.
void fill_attr(int col, int row, uint16_t count, uint8_t attr);
// A rectangle of cells to buffer and back, row after row, two bytes a cell in text-memory order.
// Width 1..80 and height 1..25; the mouse cursor hidden meanwhile.
void save_rect(int col, int row, int width, int height, uint8_t* buffer);
void restore_rect(int col, int row, int width, int height, const uint8_t* buffer);

void text_screen_load();
