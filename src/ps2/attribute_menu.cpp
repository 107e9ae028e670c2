#include "ps2/attribute_menu.h"

void test_ps2_attributes() {}

void attribute_menu_load() {}
