// The session's own mechanics, independent of what the program shows.
#include <gtest/gtest.h>

#include "machine.h"
#include "session.h"

// The clock must land exactly on the deadline, and a run of 0 ms must not move it.
TEST(Session, RunForStopsAtItsDeadline) {
  Session s(PcConfig{}, {}, SessionProgram::Bare);
  Micros start = s.now();
  s.run_for(250);
  EXPECT_EQ(s.now() - start, 250 * kMicrosPerMs);
  s.run_for(0);
  EXPECT_EQ(s.now() - start, 250 * kMicrosPerMs);
}

// The condition never holds, so the limit ends the wait; up to 20 ms of overshoot is accepted.
TEST(Session, RunUntilGivesUpAtItsLimit) {
  Session s(PcConfig{}, {}, SessionProgram::Bare);
  Micros start = s.now();
  EXPECT_FALSE(s.run_until([] { return false; }, 100));
  EXPECT_GE(s.now() - start, 100 * kMicrosPerMs);
  EXPECT_LT(s.now() - start, 120 * kMicrosPerMs);
}
