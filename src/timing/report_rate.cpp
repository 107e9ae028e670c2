#include "timing/report_rate.h"

void report_rate_test() {}

void report_rate_load() {}
