// The DOS build, ZEMTEST.COM, on the PC's processor core: its screens and its ends are the
// built-in program's on the same PC.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "program_fixture.h"
#include "ps2_fixture.h"
#include "session.h"

namespace {

#if defined(ZEM_HAVE_CPU) && defined(ZEM_DOS_PROGRAMS)

std::vector<uint8_t> zemtest_com() {
  std::ifstream in(std::string(ZEM_DOS_PROGRAMS) + "/ZEMTEST.COM", std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The program's fixture with the session running the .COM on the core in place of the built-in
// program.
class DosBuildTest : public ProgramTest {
 protected:
  void SetUp() override {
    image_ = zemtest_com();
    ASSERT_FALSE(image_.empty()) << "no ZEMTEST.COM in " << ZEM_DOS_PROGRAMS;
  }
  void boot_com(const PcConfig& config, std::vector<std::string> args = {}) {
    session_ = std::make_unique<Session>(config, image_, std::move(args));
  }
  void start_com(const PcConfig& config) {
    boot_com(config);
    ASSERT_TRUE(wait_main_screen()) << "no main screen; the screen shows:\n" << s().screen_text() << s().crash();
  }

  std::vector<uint8_t> image_;
};

TEST_F(DosBuildTest, HiddenWordPrintsTheBuiltInProgramsBanner) {
  Session host(program_config(), {"zorozizazi"});
  ASSERT_TRUE(host.run_until_exit());
  boot_com(program_config(), {"zorozizazi"});
  ASSERT_TRUE(s().run_until_exit()) << s().crash();
  EXPECT_EQ(s().crash(), "");
  EXPECT_EQ(s().exit_status(), host.exit_status());
  EXPECT_EQ(s().console_bytes(), host.console_bytes());
  EXPECT_FALSE(host.console_bytes().empty());
}

TEST_F(DosBuildTest, RefusalLeavesTheBuiltInProgramsScreen) {
  const PcConfig config = program_config(MouseType::Serial, DisplayType::Color, DriverKind::Other);
  Session host(config);
  ASSERT_TRUE(host.run_until_exit());
  boot_com(config);
  ASSERT_TRUE(s().run_until_exit()) << s().crash();
  EXPECT_EQ(s().exit_status(), host.exit_status());
  EXPECT_EQ(s().screen_text(), host.screen_text());
  EXPECT_EQ(s().attrs_text(), host.attrs_text());
}

// The main screens of the stored golden files, the host build's own cases (main_screen_test)
// on the same configurations.
class DosBuildGoldenTest : public DosBuildTest, public ::testing::WithParamInterface<PcSetup> {};

TEST_P(DosBuildGoldenTest, MainScreenMatchesGolden) {
  start_com(program_config(GetParam().mouse, GetParam().display));
  EXPECT_TRUE(matches_golden(s(), GetParam().golden));
}

INSTANTIATE_TEST_SUITE_P(Mice, DosBuildGoldenTest, ZEM_GOLDEN_SETUPS);

// Every mouse on every display, those without a stored screen included: the built-in program's
// main screen, cell for cell, with the mouse cursor on the same cell.
class DosBuildMainScreenTest : public DosBuildTest, public ::testing::WithParamInterface<PcSetup> {};

TEST_P(DosBuildMainScreenTest, IsTheBuiltInProgramsMainScreen) {
  const PcConfig config = program_config(GetParam().mouse, GetParam().display);
  start(config);
  ASSERT_TRUE(s().pc().faults.empty()) << s().pc().faults.front();
  const std::string text = s().screen_text(), attrs = s().attrs_text();
  const int col = s().cursor_col(), row = s().cursor_row();
  start_com(config);
  EXPECT_EQ(s().screen_text(), text);
  EXPECT_EQ(s().attrs_text(), attrs);
  EXPECT_EQ(s().cursor_col(), col);
  EXPECT_EQ(s().cursor_row(), row);
}

INSTANTIATE_TEST_SUITE_P(Mice, DosBuildMainScreenTest, ZEM_EVERY_SETUP);

TEST_F(DosBuildTest, ExitButtonEndsWithStatusZero) {
  start_com(program_config(MouseType::Ps2));
  click_at(45, 16);
  ASSERT_TRUE(s().run_until_exit()) << s().crash();
  EXPECT_EQ(s().crash(), "");
  EXPECT_EQ(s().exit_status(), 0);
  for (int row = 0; row < 25; ++row) EXPECT_EQ(s().row_text(row), std::string(80, ' ')) << "row " << row;
}

#else

TEST(DosBuildTest, NeedsTheProcessorCoreAndTheDosBuild) { GTEST_SKIP() << "no processor core or no DOS build"; }

#endif

}  // namespace
