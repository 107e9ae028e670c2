#include "timing/tracking_speed.h"

void tracking_speed_test() {}

void tracking_speed_load() {}
