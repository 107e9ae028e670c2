#include <gtest/gtest.h>

#include "session.h"

TEST(Session, ProgramRunsAndEnds) {
  Session s(PcConfig{});
  EXPECT_TRUE(s.run_until_exit(1000));
  EXPECT_EQ(s.exit_status(), 0);
}
