// Not built yet: the dispatcher calls these and they do nothing.
#pragma once

void test_ps2_attributes();

void attribute_menu_load();
