#include "drivertest/position_tests.h"

void test_set_position() {}
void test_button_counts() {}

void position_tests_load() {}
