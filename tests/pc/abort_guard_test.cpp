// The guard that turns a library's abort() into a return: the abort inside is over and the
// caller goes on (a second time too); outside a guard, and in our own code that the library calls
// back, an abort still ends the process.
#include <gtest/gtest.h>

#include <cstdlib>

#include "abort_guard.h"

namespace {

void aborts(void*) { std::abort(); }
void returns(void* p) { *static_cast<int*>(p) = 1; }
void calls_back_into_ours(void*) {
  AbortGuardPause ours;
  std::abort();
}

TEST(AbortGuard, AnAbortInsideReturnsFalseEveryTime) {
  EXPECT_FALSE(run_guarding_abort(aborts, nullptr));
  EXPECT_FALSE(run_guarding_abort(aborts, nullptr));
  int ran = 0;
  EXPECT_TRUE(run_guarding_abort(returns, &ran));
  EXPECT_EQ(ran, 1);
}

TEST(AbortGuardDeathTest, AnAbortOutsideAGuardOrInOurOwnCodeStillEndsTheProcess) {
  static int ran = 0;
  EXPECT_DEATH(
      {
        run_guarding_abort(returns, &ran);
        std::abort();
      },
      "");
  EXPECT_DEATH(run_guarding_abort(calls_back_into_ours, nullptr), "");
}

}  // namespace
