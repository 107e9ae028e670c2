#include <gtest/gtest.h>

#include <memory>

#include "machine.h"

TEST(Machine, BootsWithTimersArmed) {
  auto pc = std::make_unique<Pc>();
  machine_boot(*pc, PcConfig{}, nullptr);
  EXPECT_NE(clock_next_due(*pc), kNever);
}
