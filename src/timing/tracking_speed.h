// The tracking-speed test (menu code 14): while the user moves the mouse as fast as possible, the
// driver's motion counters (function 0Bh) are read in bursts of 1200 back-to-back calls, each
// burst timed by the DOS clock, and the highest speed per axis in dots a second is kept and shown.
// The right button resets the maxima, the left button ends the test.
#pragma once

void tracking_speed_test();

void tracking_speed_load();
