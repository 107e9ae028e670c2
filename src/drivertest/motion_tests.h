// Not built yet: the dispatcher calls these and they do nothing.
#pragma once

void test_motion_counters();
void test_resolution_count();

void motion_tests_load();
