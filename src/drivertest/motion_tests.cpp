#include "drivertest/motion_tests.h"

void test_motion_counters() {}
void test_resolution_count() {}

void motion_tests_load() {}
