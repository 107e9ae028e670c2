// The report-rate test (menu code 13): how many reports a second the mouse delivers while the
// user moves it. On an AT-class machine under DOS 3.30 or later the driver events of one second
// are counted, the second timed by the real-time-clock alarm (alarm_window.h); elsewhere the time
// the driver takes for a fixed number of events is read from the DOS clock. A clock that refuses
// the alarm, or lets the bound of the wait for it pass, has the count method measure instead, for
// that pass and the later ones of the same run of the test. In PS/2 mode each measurement is
// preceded by the REPORT STATUS panel and the sample-rate choice.
#pragma once

#include <cstdint>

#include "timing/event_counter.h"

void report_rate_test();
// One method until a key ends it; each returns that key. rate_by_count waits for event_limit + 1
// events (the caller sets the limit, 40 or 24) and divides the limit by their time. rate_by_alarm
// goes on with the count method when the clock fails the alarm, and returns the key that ended it.
uint8_t rate_by_alarm(uint8_t attr);
uint8_t rate_by_count(uint8_t attr);

// The count method's elapsed time from t0 to t1 in seconds, from their minute, second and
// hundredth fields (the hour ignored), in single precision as the method computes it.
float count_elapsed_seconds(const TimeOfDay* t0, const TimeOfDay* t1);

void report_rate_load();
