// The Movement/Pixel test (driver function 0Fh) and the Conditional OFF test (function 10h).
#pragma once

void test_mickey_ratio();
void test_conditional_off();

void ratio_off_tests_load();
