// The Reset, Enable Cursor, Disable Cursor and Read Btn. & Pos. tests (driver functions 0-4, 0Ah).
#pragma once

void test_reset();
void test_enable_cursor();
void test_disable_cursor();
void test_read_buttons();

void cursor_tests_load();
