#include "drivertest/range_test.h"

void test_set_range() {}

void range_test_load() {}
