// Not built yet: the dispatcher calls these and they do nothing.
#pragma once

void test_set_position();
void test_button_counts();

void position_tests_load();
