// The Motion Number test and the Resolution count (driver function 0Bh).
#pragma once

void test_motion_counters();
void test_resolution_count();

void motion_tests_load();
