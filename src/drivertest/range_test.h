// Not built yet: the dispatcher calls these and they do nothing.
#pragma once

void test_set_range();

void range_test_load();
