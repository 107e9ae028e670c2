// The Reset, Enable Cursor, Disable Cursor and Read Btn. & Pos. tests (driver functions 0-4, 0Ah).
#pragma once

void test_reset();
void test_enable_cursor();
// The Enable Cursor test without its wait for the release of the left click that chose it: what
// a right press runs while the cursor is disabled. No left click started it, and the left button
// may be down for good (a PS/2 mouse disabled or put in remote mode with the buttons down never
// reports their release): waiting for it there would hold the program for ever.
void show_cursor_again();
void test_disable_cursor();
void test_read_buttons();
