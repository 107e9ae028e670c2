#include "drivertest/cursor_tests.h"

void test_reset() {}
void test_enable_cursor() {}
void test_disable_cursor() {}
void test_read_buttons() {}

void cursor_tests_load() {}
