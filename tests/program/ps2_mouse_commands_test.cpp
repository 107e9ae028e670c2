// The Mouse Commands screen: the seven device commands sent through the keyboard controller, the
// bytes the device answers in lower-case hex, the wrap-mode echo test, the flags it hands back to
// the attribute screen, and a device that stops answering (every wait ends at its bound).
#include <gtest/gtest.h>

#include "ps2_fixture.h"

namespace {

class Ps2CommandsTest : public Ps2Test {
 protected:
  void open_commands() {
    open_menu();
    s().type("8");
    ASSERT_TRUE(commands_waiting()) << s().screen_text();
  }
  ::testing::AssertionResult command(const std::string& key) {
    s().type(key);
    if (commands_waiting()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the command list did not come back after " << key << ":\n"
                                         << s().screen_text();
  }
  int lit_cells_of_the_list() const { return cells_with_attr({3, 49, 8, 11}, 0x7E); }
  // The echo test's input field (5, 22) is waiting; the entry and Enter are typed.
  bool echo(const std::string& entry) { return type_entry(5, 22, entry); }
};

TEST_F(Ps2CommandsTest, ResendAndReadDataShowTheDeviceBytesInLowerCaseHex) {
  start_ps2();
  open_commands();
  // The last unit the device sent: the status bytes of the panel's request (enabled, 4/mm, 100).
  s().type("1");
  ASSERT_TRUE(shows(1, 20, "The Resend data are : (HEX)", 2000));
  EXPECT_TRUE(shows(3, 21, "20,   2,  64  ")) << s().text_at(3, 21, 14);
  ASSERT_TRUE(commands_waiting());
  EXPECT_TRUE(message_area_blank(20, 22));

  ASSERT_TRUE(command("3"));
  EXPECT_EQ(panel(15).substr(0, 14), "   Remote Mode");
  EXPECT_EQ(prompt(), kKeyPrompt);
  // In remote mode the device counts the motion and sends nothing until asked.
  s().move(255, -156, 300);
  s().type("7");
  ASSERT_TRUE(shows(1, 20, "The Return data are : (HEX)", 2000));
  EXPECT_TRUE(shows(3, 21, " 8,  ff,  9c  ")) << s().text_at(3, 21, 14) << "each byte two characters wide";
  ASSERT_TRUE(commands_waiting());
  s().type("1");
  ASSERT_TRUE(shows(1, 20, "The Resend data are : (HEX)", 2000));
  EXPECT_TRUE(shows(3, 21, " 8,  ff,  9c  ")) << s().text_at(3, 21, 14);
  ASSERT_TRUE(commands_waiting());

  ASSERT_TRUE(command("5"));
  EXPECT_EQ(panel(15).substr(0, 14), "   Stream Mode");
  EXPECT_EQ(state_value("ps2.mode"), "stream");
  ASSERT_TRUE(command("6"));
  EXPECT_TRUE(panel_shows("   Device Enable                             ", "   Stream Mode       4 Count(s) / mm         ",
                          "   1:1 Scaling     100 Reports per second    "));
  s().type("8");
  ASSERT_TRUE(menu_waiting());
  EXPECT_EQ(prompt(), kMousePrompt) << "no flags: the pointer still selects";
}

TEST_F(Ps2CommandsTest, SetRemoteModeKeepsThePointerSelecting) {
  start_ps2();
  open_commands();
  ASSERT_TRUE(s().run_until([this] { return lit_cells_of_the_list() == 23; }, 1000));
  ASSERT_TRUE(command("3"));
  EXPECT_EQ(prompt(), kKeyPrompt);
  // The list is painted anew and the item under the pointer lit again.
  EXPECT_TRUE(s().run_until([this] { return lit_cells_of_the_list() == 23; }, 1000));
}

TEST_F(Ps2CommandsTest, SetDefaultSwitchesToKeysAndTheScalingBeliefTo11) {
  start_ps2();
  open_menu();
  ASSERT_TRUE(choose("7"));
  ASSERT_EQ(state_value("ps2.scaling"), "2:1");
  s().type("8");
  ASSERT_TRUE(commands_waiting());
  ASSERT_TRUE(command("2"));
  EXPECT_TRUE(panel_shows("   Device Disable                            ", "   Stream Mode       4 Count(s) / mm         ",
                          "   1:1 Scaling     100 Reports per second    "));
  EXPECT_EQ(prompt(), kKeyPrompt);
  s().run_for(300);
  EXPECT_EQ(lit_cells_of_the_list(), 0) << "keys only: nothing follows the pointer";
  s().type("8");
  ASSERT_TRUE(menu_waiting());
  EXPECT_EQ(prompt(), kKeyPrompt);
  // The screen believes 1:1 now, so Switch Scaling asks for 2:1.
  ASSERT_TRUE(choose("7"));
  EXPECT_EQ(state_value("ps2.scaling"), "2:1");
}

TEST_F(Ps2CommandsTest, TheEchoTestSendsTheFoldedNumberAndShowsTheEcho) {
  start_ps2();
  open_commands();
  s().type("4");
  ASSERT_TRUE(wait_input(5, 22));
  EXPECT_EQ(s().text_at(1, 14, 17), "   Device Disable");
  EXPECT_EQ(s().text_at(1, 15, 14), "     Wrap Mode");
  EXPECT_EQ(s().text_at(1, 20, 27), "Key in a number range 0-235");
  EXPECT_EQ(s().text_at(1, 21, 26), "0 for END, others for test");
  EXPECT_TRUE(cells_have_attr(1, 21, 26, 0x04));
  EXPECT_EQ(s().text_at(1, 22, 4), "==> ");
  EXPECT_EQ(s().text_at(12, 22, 9), "Return : ");
  EXPECT_EQ(prompt(), kKeyPrompt);
  struct EchoCase {
    const char* entry;
    const char* shown;  // the byte sent, as the device echoes it
  };
  const EchoCase cases[] = {{"200", "200"}, {"300", " 64"}, {"-5", "  5"}, {"235", "235"}, {"1", "  1"}};
  for (const EchoCase& c : cases) {
    ASSERT_TRUE(echo(c.entry)) << c.entry;
    EXPECT_TRUE(shows(22, 22, c.shown, 2000)) << c.entry << ": " << s().text_at(22, 22, 4);
    EXPECT_EQ(state_value("ps2.wrap"), "0") << "every echo resets wrap mode";
  }
  ASSERT_TRUE(echo("236"));  // folds to 0: the end
  ASSERT_TRUE(commands_waiting());
  s().type("8");
  ASSERT_TRUE(menu_waiting());
  EXPECT_EQ(prompt(), kKeyPrompt) << "after the wrap-mode test the menu takes keys only";
}

TEST_F(Ps2CommandsTest, EndingTheEchoTestAtOnceLeavesWrapModeUntilReset) {
  start_ps2();
  open_commands();
  s().type("4");
  ASSERT_TRUE(echo(""));
  ASSERT_TRUE(commands_waiting());
  EXPECT_TRUE(video_cursor(s().pc()).visible) << "the text cursor is back for the list";
  EXPECT_EQ(state_value("ps2.wrap"), "1");
  ASSERT_TRUE(command("6"));
  EXPECT_EQ(state_value("ps2.wrap"), "0");
  EXPECT_EQ(panel(14), "   Device Enable                             ");
}

// --- a device that stops answering ----------------------------------------------------------------

class Ps2CommandsFaultTest : public Ps2CommandsTest, public ::testing::WithParamInterface<Fault> {
 protected:
  // A command whose answer never comes as it should: "ERROR !!!" after one bounded wait for a
  // byte (15 x 65536 polls of a microsecond each, in the built-in program), never longer.
  void expect_error_in_time(const char* key) {
    Micros started = s().now();
    s().type(key);
    ASSERT_TRUE(shows(3, 20, "ERROR !!!", 3000 * poll_time_factor())) << key << "\n" << s().screen_text();
    Micros took = s().now() - started;
    EXPECT_GT(took, 900 * kMicrosPerMs) << key;
    EXPECT_LT(took, 1300 * kMicrosPerMs * poll_time_factor()) << key;
    ASSERT_TRUE(commands_waiting(3000));
  }
  bool silent() const { return GetParam() == Fault::Ps2Silent; }
};

TEST_P(Ps2CommandsFaultTest, FailedCommandsShowTheErrorAndTheScreenGoesOn) {
  start_ps2();
  open_commands();
  fault(GetParam());
  // Resend: a silent device sends nothing; a resending one one FEh where three bytes are read.
  expect_error_in_time("1");
  EXPECT_EQ(state_value("kbc.command_byte"), "47") << "a time-out gives the device's interrupt back";
  // Read Data: no FAh (a time-out), or FEh in its place; the command byte is given back either way.
  if (silent()) {
    expect_error_in_time("7");
    EXPECT_EQ(state_value("kbc.command_byte"), "47");
  } else {
    s().type("7");
    ASSERT_TRUE(shows(3, 20, "ERROR !!!", 3000 * poll_time_factor()));
    ASSERT_TRUE(commands_waiting(3000));
    EXPECT_EQ(state_value("kbc.command_byte"), "47");
  }
  // Set Wrap Mode is not polled: it goes out, and the echo shows what came back, or the reply
  // byte left from before when nothing came.
  s().type("4");
  Micros started = s().now();
  ASSERT_TRUE(echo("7"));
  ASSERT_TRUE(shows(22, 22, silent() ? "  0" : "254", 3000 * poll_time_factor())) << s().text_at(22, 22, 4);
  EXPECT_LT(s().now() - started, 1600 * kMicrosPerMs * poll_time_factor());
  ASSERT_TRUE(echo("0"));
  ASSERT_TRUE(commands_waiting(3000));
  s().type("8");
  ASSERT_TRUE(menu_waiting(3000));
  s().type("9");
  ASSERT_TRUE(wait_input(13, 22));
  s().type("y");
  ASSERT_TRUE(wait_test_over(kPs2AttrButton));
  EXPECT_FALSE(s().ended());
}

INSTANTIATE_TEST_SUITE_P(Faults, Ps2CommandsFaultTest, ::testing::Values(Fault::Ps2Silent, Fault::Ps2Resend),
                         fault_name);

}  // namespace
