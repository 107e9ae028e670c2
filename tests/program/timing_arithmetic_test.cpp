// The time arithmetic of the timing tests, on its own: the carrying that keeps the true time of
// day while the alarm method runs the clock from midnight, and the count method's elapsed time.
#include <gtest/gtest.h>

#include <cstdio>

#include "timing/event_counter.h"
#include "timing/report_rate.h"

namespace {

struct SumCase {
  TimeOfDay base, elapsed, expected;
};

TEST(AddTimeOfDay, EachFieldCarriesOnceAndTheHourRunsPast24) {
  const SumCase cases[] = {
      {{10, 15, 59, 95}, {0, 0, 1, 10}, {10, 16, 1, 5}},
      {{10, 59, 59, 50}, {0, 0, 0, 50}, {11, 0, 0, 0}},
      {{10, 0, 0, 0}, {0, 0, 1, 4}, {10, 0, 1, 4}},         // no carry
      {{23, 59, 59, 95}, {0, 0, 1, 10}, {24, 0, 1, 5}},     // past midnight: hour 24
      {{24, 0, 59, 99}, {0, 0, 0, 99}, {24, 1, 0, 98}},
  };
  for (const SumCase& c : cases) {
    TimeOfDay t = c.base;
    add_time_of_day(&t, &c.elapsed);
    char where[64];
    std::snprintf(where, sizeof where, "%02u:%02u:%02u.%02u", c.base.hour, c.base.minute, c.base.second,
                  c.base.hundredths);
    EXPECT_EQ(t.hour, c.expected.hour) << where;
    EXPECT_EQ(t.minute, c.expected.minute) << where;
    EXPECT_EQ(t.second, c.expected.second) << where;
    EXPECT_EQ(t.hundredths, c.expected.hundredths) << where;
  }
}

struct ElapsedCase {
  TimeOfDay t0, t1;
  float seconds;
};

TEST(CountElapsedSeconds, BorrowsAcrossHundredthsSecondsAndMinutes) {
  const ElapsedCase cases[] = {
      {{12, 5, 59, 90}, {12, 6, 0, 50}, 0.6f},    // both borrows: 40 / 0.6 shows 66.67
      {{12, 5, 10, 20}, {12, 5, 11, 24}, 1.04f},  // none
      {{12, 5, 10, 95}, {12, 5, 11, 0}, 0.05f},   // one tick
      {{12, 59, 59, 95}, {13, 0, 3, 95}, 4.0f},   // the hour is ignored
      {{23, 59, 58, 0}, {0, 0, 2, 21}, 4.21f},    // past midnight
      {{12, 5, 10, 20}, {12, 5, 10, 20}, 0.0f},   // within one tick
  };
  for (const ElapsedCase& c : cases) {
    float elapsed = count_elapsed_seconds(&c.t0, &c.t1);
    EXPECT_FLOAT_EQ(elapsed, c.seconds) << int(c.t0.minute) << ":" << int(c.t0.second) << "." << int(c.t0.hundredths);
  }
}

}  // namespace
