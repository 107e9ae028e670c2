// Not built yet: the dispatcher calls these and they do nothing.
#pragma once

void test_mickey_ratio();
void test_conditional_off();

void ratio_off_tests_load();
