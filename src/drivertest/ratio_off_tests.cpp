#include "drivertest/ratio_off_tests.h"

void test_mickey_ratio() {}
void test_conditional_off() {}

void ratio_off_tests_load() {}
