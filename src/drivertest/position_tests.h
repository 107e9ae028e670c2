// The Set Cursor Pos. test (driver function 4) and the press and release counts (functions 5, 6).
#pragma once

void test_set_position();
void test_button_counts();

void position_tests_load();
