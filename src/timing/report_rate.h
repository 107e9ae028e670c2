// Not built yet: the dispatcher calls these and they do nothing.
#pragma once

void report_rate_test();

void report_rate_load();
