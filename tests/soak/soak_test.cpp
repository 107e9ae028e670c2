// The random user on every mouse and display, with the built-in program and with the DOS build on
// the processor core. A short run by default; the long one is scripts/soak (scripts/soak --dos for
// the DOS build), which sets ZEMTEST_SOAK_ACTIONS and ZEMTEST_SOAK_SEED, and ZEMTEST_SOAK_LOG_DIR
// for the logs (the temporary directory otherwise; a failure names its log).
#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <ostream>
#include <sstream>
#include <string>

#include "player.h"
#include "session.h"
#include "soak_fixture.h"

// gtest names a parameter by this in its output and in ctest's test names.
void PrintTo(const SoakSetup& setup, std::ostream* os) { *os << setup.name; }

namespace {

constexpr long kShortActions = 3000;

long env_long(const char* name, long fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::atol(v) : fallback;
}

SoakOptions options_from_environment() {
  SoakOptions o;
  o.actions = env_long("ZEMTEST_SOAK_ACTIONS", kShortActions);
  o.seed = static_cast<uint64_t>(env_long("ZEMTEST_SOAK_SEED", 1));
  const char* dir = std::getenv("ZEMTEST_SOAK_LOG_DIR");
  o.log_dir = dir && *dir ? dir : ::testing::TempDir();
  return o;
}

// "ps2-color" as a test name: ps2color.
std::string setup_test_name(const ::testing::TestParamInfo<SoakSetup>& info) {
  std::string name;
  for (const char* p = info.param.name; *p; ++p)
    if (*p != '-') name += *p;
  return name;
}

class SoakTest : public ::testing::TestWithParam<SoakSetup> {};

TEST_P(SoakTest, RandomUserFindsNoFaultNoHangAndTheMainScreenComesBack) {
  SoakOptions options = options_from_environment();
  SoakResult r = run_soak(GetParam(), options);
  std::cout << soak_summary(GetParam(), options, r) << std::flush;
  ASSERT_TRUE(r.passed) << r.failure;
  EXPECT_EQ(r.actions, options.actions);
  // A run of the default length compares main screens and starts every test of the grid: a user
  // that never lands a click, or never gets a main screen to compare, would pass the above.
  if (options.actions >= kShortActions) {
    EXPECT_GT(r.main_checks, 0);
    for (const std::string& test : soak_grid_tests()) {
      auto it = r.reached.find(test);
      EXPECT_TRUE(it != r.reached.end() && it->second > 0) << test << " never reached";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Setups, SoakTest, ::testing::ValuesIn(soak_setups()),
                         setup_test_name);

#if defined(ZEM_HAVE_CPU) && defined(ZEM_DOS_PROGRAMS)
// The DOS build on the processor core, a short run on every setup (scripts/soak --dos runs the
// long one): the same user, the same watch, the same stored main screens.
class DosBuildSoakTest : public ::testing::TestWithParam<SoakSetup> {};

constexpr long kShortDosActions = 300;

TEST_P(DosBuildSoakTest, RandomUserFindsNoFaultNoHangAndTheMainScreenComesBack) {
  SoakOptions options = options_from_environment();
  options.actions = env_long("ZEMTEST_SOAK_ACTIONS", kShortDosActions);
  options.executable = std::string(ZEM_DOS_PROGRAMS) + "/ZEMTEST.COM";
  SoakResult r = run_soak(GetParam(), options);
  std::cout << soak_summary(GetParam(), options, r) << std::flush;
  ASSERT_TRUE(r.passed) << r.failure;
  EXPECT_EQ(r.actions, options.actions);
  EXPECT_GT(r.main_checks, 0);
}

INSTANTIATE_TEST_SUITE_P(DosBuild, DosBuildSoakTest, ::testing::ValuesIn(soak_setups()),
                         setup_test_name);
#endif

// The log of a PC is the script of everything the user did to it: played again on a fresh PC,
// line by line as the soak ran it, it leaves the same screen and the same machine state.
TEST(SoakLog, ReplaysToTheSameMachine) {
  const SoakSetup& setup = soak_setups()[2];  // the serial mouse in colour
  SoakOptions options;
  options.actions = 400;
  options.seed = 7;
  options.log_dir = ::testing::TempDir();
  SoakResult r = run_soak(setup, options);
  ASSERT_TRUE(r.passed) << r.failure;
  ASSERT_FALSE(r.last_log.empty());
  ScriptParse script = parse_script(r.last_log);
  ASSERT_TRUE(script.ok) << script.error_line << ": " << script.error;
  PcConfig config;
  config.mouse = setup.mouse;
  config.display = setup.display;
  Session replay(config);
  std::ostringstream out, err;
  std::istringstream log(r.last_log);
  ASSERT_EQ(play_lines(replay, log, false, "log", out, err), kPlayPassed) << err.str();
  EXPECT_EQ(replay.screen_text() + replay.state(), r.last_state);
}

// The monochrome main screens that have no stored file take each attribute's monochrome value:
// from the stored colour screen of the serial mouse that gives the stored monochrome one.
TEST(SoakGolden, MonochromeFromColourGivesTheStoredMonochromeScreen) {
  SoakSetup derived{MouseType::Serial, DisplayType::Mono, "serial-mono-derived", "", "main_serial_color.txt"};
  SoakSetup stored{MouseType::Serial, DisplayType::Mono, "serial-mono", "main_serial_mono.txt", ""};
  std::string error;
  std::string from_colour = soak_golden_text(derived, error);
  ASSERT_EQ(error, "");
  EXPECT_EQ(from_colour, soak_golden_text(stored, error));
  EXPECT_EQ(error, "");
}

}  // namespace
