#include "drivertest/text_cursor_test.h"

void test_text_cursor() {}

void text_cursor_test_load() {}
