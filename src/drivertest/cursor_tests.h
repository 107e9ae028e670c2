// Not built yet: the dispatcher calls these and they do nothing.
#pragma once

void test_reset();
void test_enable_cursor();
void test_disable_cursor();
void test_read_buttons();

void cursor_tests_load();
