// Not built yet: the dispatcher calls these and they do nothing.
#pragma once

void test_text_cursor();

void text_cursor_test_load();
