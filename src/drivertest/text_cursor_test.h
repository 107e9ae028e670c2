// The text-cursor style test (driver function 0Ah).
#pragma once

void test_text_cursor();

void text_cursor_test_load();
