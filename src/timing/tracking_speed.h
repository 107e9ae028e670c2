// Not built yet: the dispatcher calls these and they do nothing.
#pragma once

void tracking_speed_test();

void tracking_speed_load();
