// The texts the tests show in the message area (columns 1-36 of rows 20-23 of the main screen)
// and their two full-screen layouts, and the number input at a given cell.
#pragma once

#include <cstdint>

constexpr int kTestMessageCount = 41;
// The fixed texts by index; 5 and 31-33 are empty, 37-40 are the title box rows.
extern const char* const test_messages[kTestMessageCount];
constexpr int kOffAreaBoxRows = 10;
extern const char off_area_box[kOffAreaBoxRows][45];  // 44 characters a row

// The button and the count that kind 7 shows, written by the button-count test first:
// query_button is the driver's button number (0 left, 1 right, 2 middle).
extern uint8_t query_button;
extern int16_t query_count;

// Paints the texts of one message kind (0-15, below); any other kind paints nothing.
//   0 the title box (show_title_box)    1 MOUSE DRIVER INSTALL   2 SHOW  CURSOR   3 HIDE  CURSOR
//   4 buttons and position readout       5 POSITION title back    6 Press BUTTON   7 press/release count
//   8 Set Cursor Position               9 range input             10 motion counters
//   11 mickey ratio input               12 conditional-off area   15 the text-cursor style table
void show_test_message(int kind);

// A count line of kind 7 ("Left Button has pressed %d times" ... "Middle Button has released %d
// times", button 0 left, 1 right, 2 middle) on a row of the message area, kept inside its frame.
void put_count_line(int row, uint8_t releases, uint8_t button, int16_t count, uint8_t attr);

// "since last same call." at column 2 of a row of the message area, under a count line.
void put_since_last_call(int row, uint8_t attr);

// A number typed at (col, row): read_line with limit (6 or less), the keys typed ahead
// discarded before the input; the number_of its text.
int16_t read_number(int col, int row, int limit);
// A line typed at (col, row) through DOS buffered input, the text cursor shown there meanwhile,
// with at most limit - 1 characters (limit, counting the Enter, is kept within buffer_size - 2:
// the room byte, the count byte, the characters and the Enter fill the buffer). Keys typed ahead
// are kept. The text is echoed again in the plain attribute, left in current_attr; the text is
// returned, inside buffer, the Enter replaced by its end.
const char* read_line(int col, int row, char* buffer, int buffer_size, int limit);
// The leading decimal integer of text (blanks skipped, an optional sign, 0 when there are no
// digits) reduced to the signed remainder modulo 32768.
int16_t number_of(const char* text);

void test_messages_load();
