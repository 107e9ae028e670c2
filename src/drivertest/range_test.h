// The Set X Range and Set Y Range tests (driver functions 7, 8).
#pragma once

void test_set_range();

void range_test_load();
