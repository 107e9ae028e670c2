// The PS/2 attribute screen: its sub-menu picked with the hidden pointer and with digit keys, the
// REPORT STATUS panel after each action, Disable and the Y/N question on leaving, the screen and
// the cursor ranges given back, "For PS/2 only" in the serial modes, and the error texts of a
// device that stops answering.
#include <gtest/gtest.h>

#include "ps2_fixture.h"
#include "shell/main_screen.h"

namespace {

const char* const kSubmenu[] = {
    " *** Make a following choice ==>  ",
    "     1) Enable / Disable   2) Reset Device",
    "     3) Set Report Rate    4) Set Resolution",
    "     5) Read Device Type   6) Init. & Set Data Package",
    "     7) Switch Scaling     8) Mouse Commands",
    "     9) EXIT",
};

const char kDefaultsEnabled[] = "   Device Enable                             ";
const char kDisabled[] = "   Device Disable                            ";
const char kStream4[] = "   Stream Mode       4 Count(s) / mm         ";
const char kScaling11Rate100[] = "   1:1 Scaling     100 Reports per second    ";

class Ps2MenuLookTest : public Ps2Test, public ::testing::WithParamInterface<PcSetup> {};

TEST_P(Ps2MenuLookTest, OpensWithTheNineActionsTheStatusAndTheRememberedItemLit) {
  start_ps2(GetParam());
  open_menu();
  for (int row = 1; row <= 6; ++row) {
    std::string expected = kSubmenu[row - 1];
    expected += std::string(57 - expected.size(), ' ');
    EXPECT_EQ(s().text_at(0, row, 57), expected) << "row " << row;
  }
  for (int row : {0, 7, 8, 12, 17}) EXPECT_EQ(s().text_at(0, row, 57), std::string(57, ' ')) << "row " << row;
  EXPECT_TRUE(panel_shows(kDefaultsEnabled, kStream4, kScaling11Rate100));
  EXPECT_EQ(prompt(), kMousePrompt);
  uint8_t text = pick(0x0F, 0x87), hilite = pick(0x7E, 0x07);
  EXPECT_TRUE(cells_have_attr(0, 1, 57, text));
  EXPECT_TRUE(cells_have_attr(1, 14, 17, text));
  // At program start the pointer is put on "2) Reset Device": the right item of row 2.
  EXPECT_TRUE(s().run_until([&] { return cells_have_attr(26, 2, 29, hilite); }, 500));
  EXPECT_TRUE(cells_have_attr(4, 2, 22, text));
  EXPECT_EQ(s().cursor_col(), 26);
  EXPECT_EQ(s().cursor_row(), 2);
  // The mouse cursor is hidden; the pointer is confined to rows 2-6, columns 4-56.
  EXPECT_FALSE(cursor_visible());
  EXPECT_EQ(driver_int("min_x"), 32);
  EXPECT_EQ(driver_int("max_x"), 448);
  EXPECT_EQ(driver_int("min_y"), 16);
  EXPECT_EQ(driver_int("max_y"), 48);
}

INSTANTIATE_TEST_SUITE_P(Displays, Ps2MenuLookTest, ::testing::Values(kPs2Color, kPs2Mono), case_name<PcSetup>);

using Ps2MenuTest = Ps2Test;

TEST_F(Ps2MenuTest, ThePointerLightsOneItemAndAClickCarriesItOut) {
  start_ps2();
  open_menu();
  // Right of "9) EXIT" there is no item: the place belongs to "8) Mouse Commands" above it.
  ASSERT_TRUE(s().goto_cell(40, 6));
  ASSERT_TRUE(s().run_until([this] { return cells_have_attr(26, 5, 29, 0x7E); }, 1000));
  EXPECT_TRUE(cells_have_attr(26, 2, 29, 0x0F)) << "the item lit before is unlit";
  EXPECT_TRUE(cells_have_attr(1, 6, 56, 0x0F));
  ASSERT_TRUE(s().goto_cell(10, 4));
  ASSERT_TRUE(s().run_until([this] { return cells_have_attr(4, 4, 22, 0x7E); }, 1000));
  EXPECT_TRUE(cells_have_attr(26, 5, 29, 0x0F));
  s().click(hand_button::kLeft);
  EXPECT_TRUE(shows(1, 8, "***** Device id Code = 0", 2000));
  EXPECT_TRUE(shows(1, 8, std::string(30, ' '), 2000)) << "the next pass blanks the id";
  // The pass goes on to put the pointer back on the item last chosen; the DOS build paints the
  // blank rows a few frames before it gets there, and a hand already on its way would be sent back.
  s().run_for(100);
  ASSERT_TRUE(s().goto_cell(40, 6));
  ASSERT_TRUE(s().run_until([this] { return cells_have_attr(26, 5, 29, 0x7E); }, 1000));
  s().click(hand_button::kLeft);
  EXPECT_TRUE(shows(3, 8, " 1)  Resend            ", 2000)) << "the Mouse Commands screen";
}

// Regression: with the ranges changed, a right press in the sub-menu makes the poll reset them,
// which frees the pointer from the menu. The highlight followed it below the menu, and a click
// there chose nothing (37 on row 20). The row now stays that of the menu's nearest item.
TEST_F(Ps2MenuTest, AFreedPointerKeepsTheHighlightAndTheChoiceInTheMenu) {
  ZEM_BUILT_IN_PROGRAM_ONLY();
  start_ps2();
  open_menu();
  range_changed = 1;
  s().click(hand_button::kRight);
  ASSERT_TRUE(s().run_until([] { return range_changed == 0; }, 2000));
  ASSERT_TRUE(s().goto_cell(10, 20));  // below "9) EXIT", over the message box
  ASSERT_TRUE(s().run_until([this] { return cells_have_attr(4, 6, 22, 0x7E); }, 1000)) << "9) EXIT lit";
  for (int row = 7; row < 25; ++row) EXPECT_FALSE(cells_have_attr(4, row, 22, 0x7E)) << "row " << row;
  ASSERT_TRUE(s().goto_cell(10, 0));  // above the menu
  ASSERT_TRUE(s().run_until([this] { return cells_have_attr(4, 2, 22, 0x7E); }, 1000)) << "1) Enable / Disable lit";
  EXPECT_FALSE(cells_have_attr(4, 0, 22, 0x7E));
  ASSERT_TRUE(s().goto_cell(10, 20));
  s().click(hand_button::kLeft);
  EXPECT_TRUE(wait_test_over(kPs2AttrButton)) << "9) EXIT chosen";
}

// Regression: the sub-menu and the lists took a left press the driver already held when they
// started as a choice, and waited for its release, reading no key. While the device sends
// nothing (disabled, in remote or wrap mode) the driver's buttons cannot change, and a package
// size other than the device's three bytes makes presses of motion bytes: such a press held the
// screen for ever. A press now chooses only once the button has been seen up, and a choice made
// with a key waits for no release.
class Ps2QuietDeviceTest : public Ps2Test {
 protected:
  // The last packet before the device went quiet had the left button down.
  void driver_holds_left() { mouse_driver_report(s().pc(), 0, 0, mouse_button::kLeft); }
};

TEST_F(Ps2QuietDeviceTest, DisabledDeviceKeysOnly) {
  start_ps2();
  open_menu();
  ASSERT_TRUE(choose("1"));  // disabled: keys only
  ASSERT_EQ(state_value("ps2.reporting"), "0");
  driver_holds_left();
  ASSERT_TRUE(choose("5")) << "Read Device Type";
  ASSERT_TRUE(choose("32")) << "the rate list, item 2";
  EXPECT_EQ(state_value("ps2.rate"), "20");
  EXPECT_EQ(state_value("driver.buttons"), "1") << "the press is still held";
}

TEST_F(Ps2QuietDeviceTest, RemoteModeWithThePointerStillOn) {
  start_ps2();
  open_menu();
  s().type("83");  // Mouse Commands, Set Remote Mode: the pointer still selects
  ASSERT_TRUE(s().run_until([this] { return state_value("ps2.mode") == "remote"; }, 3000));
  driver_holds_left();  // a packet that came in just before the command
  ASSERT_TRUE(shows(1, 15, "   Remote Mode", 3000));
  ASSERT_TRUE(commands_waiting());
  ASSERT_TRUE(choose("8")) << "the command list left with a key";
  EXPECT_EQ(prompt(), kMousePrompt);
  ASSERT_TRUE(choose("7")) << "Switch Scaling, which waits for a press's release";
  EXPECT_EQ(state_value("ps2.scaling"), "2:1");
  s().type("9");
  EXPECT_TRUE(wait_test_over(kPs2AttrButton)) << "EXIT, which waits for a press's release";
}

TEST_F(Ps2MenuTest, KeysThatAreNoActionAreEchoedInARow) {
  start_ps2();
  open_menu();
  s().type("x0");
  ASSERT_TRUE(s().run_until([this] { return s().text_at(33, 1, 2) == "x0"; }, 1000));
  EXPECT_EQ(video_cursor(s().pc()).col, 35);
  ASSERT_TRUE(choose("5"));  // still taken
  // The next pass blanks column 33 only; the cursor is back there for the next key.
  EXPECT_EQ(s().text_at(33, 1, 3), " 05");
}

// --- each action and the panel after it ---------------------------------------------------------

struct ActionCase {
  const char* name;
  const char* keys;      // the action and its list choice
  int row;               // the panel row that changes (14-16)
  const char* line;      // what it shows afterwards (45 cells from column 1)
  const char* key;       // a device state line
  const char* state;
};

void PrintTo(const ActionCase& c, std::ostream* os) { *os << c.name; }

class Ps2ActionTest : public Ps2Test, public ::testing::WithParamInterface<ActionCase> {};

TEST_P(Ps2ActionTest, ThePanelShowsTheDeviceAfterTheAction) {
  const ActionCase& c = GetParam();
  start_ps2();
  open_menu();
  ASSERT_TRUE(choose(c.keys));
  EXPECT_EQ(panel(c.row), c.line);
  EXPECT_EQ(state_value(c.key), c.state);
  EXPECT_EQ(prompt(), std::string(c.keys) == "1" || std::string(c.keys) == "2" ? kKeyPrompt : kMousePrompt);
}

INSTANTIATE_TEST_SUITE_P(
    Actions, Ps2ActionTest,
    ::testing::Values(
        ActionCase{"Disable", "1", 14, kDisabled, "ps2.reporting", "0"},
        ActionCase{"Reset", "2", 14, kDisabled, "ps2.reporting", "0"},
        ActionCase{"Rate10", "31", 16, "   1:1 Scaling      10 Reports per second    ", "ps2.rate", "10"},
        ActionCase{"Rate200", "37", 16, "   1:1 Scaling     200 Reports per second    ", "ps2.rate", "200"},
        ActionCase{"Resolution1", "41", 15, "   Stream Mode       1 Count(s) / mm         ", "ps2.resolution", "0"},
        ActionCase{"Resolution2", "42", 15, "   Stream Mode       2 Count(s) / mm         ", "ps2.resolution", "1"},
        ActionCase{"Resolution8", "44", 15, "   Stream Mode       8 Count(s) / mm         ", "ps2.resolution", "3"},
        ActionCase{"Scaling21", "7", 16, "   2:1 Scaling     100 Reports per second    ", "ps2.scaling", "2:1"},
        ActionCase{"ScalingTwice", "77", 16, kScaling11Rate100, "ps2.scaling", "1:1"}),
    case_name<ActionCase>);

TEST_F(Ps2MenuTest, EnableAfterDisableGivesThePointerBack) {
  start_ps2();
  open_menu();
  ASSERT_TRUE(choose("1"));
  ASSERT_EQ(prompt(), kKeyPrompt);
  // Clicks are not seen while the device is disabled (and no packets come anyway).
  s().click(hand_button::kLeft);
  ASSERT_TRUE(menu_waiting());
  EXPECT_EQ(panel(14), kDisabled);
  ASSERT_TRUE(choose("1"));
  EXPECT_EQ(panel(14), kDefaultsEnabled);
  EXPECT_EQ(prompt(), kMousePrompt);
  EXPECT_EQ(state_value("ps2.reporting"), "1");
  ASSERT_TRUE(s().goto_cell(10, 3));
  EXPECT_TRUE(s().run_until([this] { return cells_have_attr(4, 3, 22, 0x7E); }, 1000));
}

TEST_F(Ps2MenuTest, SwitchScalingAfterResetSends21WhateverTheDeviceHad) {
  start_ps2();
  open_menu();
  ASSERT_TRUE(choose("7"));
  ASSERT_EQ(state_value("ps2.scaling"), "2:1");
  s().type("7");
  EXPECT_TRUE(shows(5, 8, "Please Wait...", 1000));
  EXPECT_EQ(s().attr_at(5, 8), 0x8E);
  ASSERT_TRUE(menu_waiting());
  ASSERT_EQ(state_value("ps2.scaling"), "1:1");
  ASSERT_TRUE(choose("7"));
  ASSERT_EQ(state_value("ps2.scaling"), "2:1");
  ASSERT_TRUE(choose("2"));  // the device back at 1:1, and so is the screen's belief
  ASSERT_EQ(state_value("ps2.scaling"), "1:1");
  ASSERT_TRUE(choose("7"));
  EXPECT_EQ(state_value("ps2.scaling"), "2:1");
  EXPECT_EQ(panel(16), "   2:1 Scaling     100 Reports per second    ");
}

TEST_F(Ps2MenuTest, PackageSizeWarnsConfirmsAndLeavesTheDeviceDisabled) {
  start_ps2();
  open_menu();
  s().type("6");
  ASSERT_TRUE(list_waiting(34, 10, kPackageList)) << s().screen_text();  // " ==> " behind item 8, at (29, 10)
  EXPECT_EQ(s().text_at(5, 20, 14), "!! WARNNING !!");
  EXPECT_EQ(s().attr_at(5, 20), 0x84);
  EXPECT_EQ(s().text_at(1, 21, 28), "When package size is change,");
  EXPECT_EQ(s().text_at(1, 22, 32), "mouse's move will be irregular !");
  EXPECT_EQ(s().text_at(1, 23, 34), "Default value is 3 bytes.         ");
  EXPECT_TRUE(cells_have_attr(1, 21, 28, 0x0E));
  s().type("4");
  ASSERT_TRUE(shows(1, 21, "Data package is set to 4 byte(s)", 1000));
  EXPECT_EQ(s().attr_at(1, 21), 0x8E);
  EXPECT_EQ(s().text_at(5, 20, 20), std::string(20, ' '));
  ASSERT_TRUE(menu_waiting());
  EXPECT_TRUE(message_area_blank(20, 22));
  EXPECT_EQ(state_value("bios_mouse.package_size"), "4");
  EXPECT_EQ(panel(14), kDisabled);
  EXPECT_EQ(prompt(), kKeyPrompt);
}

TEST_F(Ps2MenuTest, LeavingGivesTheScreenAndTheFullRangesBack) {
  start_ps2();
  open_menu();
  ASSERT_TRUE(choose("37"));
  ASSERT_TRUE(s().goto_cell(10, 6));  // "9) EXIT", clicked
  s().click(hand_button::kLeft);
  ASSERT_TRUE(wait_test_over(kPs2AttrButton));
  EXPECT_TRUE(main_screen_back());
  EXPECT_TRUE(cursor_visible());
  EXPECT_FALSE(video_cursor(s().pc()).visible);
  EXPECT_EQ(driver_int("min_x"), 0);
  EXPECT_EQ(driver_int("max_x"), 632);
  EXPECT_EQ(driver_int("min_y"), 0);
  EXPECT_EQ(driver_int("max_y"), 192);
  EXPECT_EQ(footer_text(), "Press any key to EXIT.             ");
  EXPECT_EQ(state_value("ps2.rate"), "200") << "the device keeps the settings made";
  // The remembered item: the pointer goes back onto it on the next visit.
  open_menu();
  EXPECT_TRUE(s().run_until([this] { return s().cursor_col() == 4 && s().cursor_row() == 6; }, 500));
}

TEST_F(Ps2MenuTest, LeavingWhileDisabledAsksAndYEnablesTheDevice) {
  start_ps2();
  open_menu();
  ASSERT_TRUE(choose("1"));
  s().type("9");
  ASSERT_TRUE(wait_input(13, 22));
  EXPECT_EQ(s().text_at(1, 20, 21), "Mouse is DISABLE now,");
  EXPECT_EQ(s().text_at(3, 21, 26), "do you realy want to exit?");
  EXPECT_EQ(s().text_at(5, 22, 8), "Y/N ==> ");
  EXPECT_EQ(s().attr_at(1, 20), 0x84);
  EXPECT_EQ(s().attr_at(5, 22), 0x04);
  ASSERT_TRUE(choose("n"));
  // The question goes, 25 cells a row: the end of its second line is longer and stays.
  EXPECT_EQ(s().text_at(1, 20, 36), std::string(36, ' '));
  EXPECT_EQ(s().text_at(1, 21, 36), std::string(25, ' ') + "it?" + std::string(8, ' '));
  EXPECT_EQ(s().text_at(1, 22, 36), std::string(36, ' '));
  EXPECT_EQ(state_value("ps2.reporting"), "0");
  s().type("9");
  ASSERT_TRUE(wait_input(13, 22));
  s().type("y");
  ASSERT_TRUE(wait_test_over(kPs2AttrButton));
  EXPECT_EQ(state_value("ps2.reporting"), "1");
  EXPECT_TRUE(main_screen_back());
  // The pointer works again on the main screen.
  EXPECT_TRUE(s().goto_cell(5, 1));
}

TEST_F(Ps2MenuTest, AnUpperCaseYLeavesAsWell) {
  start_ps2();
  open_menu();
  ASSERT_TRUE(choose("2"));
  s().type("9");
  ASSERT_TRUE(wait_input(13, 22));
  s().type("Y");
  ASSERT_TRUE(wait_test_over(kPs2AttrButton));
  EXPECT_EQ(state_value("ps2.reporting"), "1");
}

// --- serial modes ---------------------------------------------------------------------------------

class Ps2OnlyTest : public Ps2Test, public ::testing::WithParamInterface<PcSetup> {};

TEST_P(Ps2OnlyTest, TheButtonAnswersForPs2Only) {
  start_on(GetParam());
  spy();
  click_button(kPs2AttrButton);
  ASSERT_TRUE(shows(5, 20, "For PS/2 only", 2000));
  EXPECT_EQ(s().attr_at(5, 20), pick(0x84, 0x87));
  ASSERT_TRUE(wait_test_over(kPs2AttrButton));
  EXPECT_TRUE(message_area_blank());
  EXPECT_EQ(footer_text(), "Press any key to EXIT.             ");
  EXPECT_TRUE(main_screen_back());
  EXPECT_EQ(net_shows(), 0);
  EXPECT_EQ(functions(), "") << "no range, no position: nothing but the hide and the show";
}

INSTANTIATE_TEST_SUITE_P(SerialModes, Ps2OnlyTest, ::testing::Values(kSerialColor, kSerialMono, kPcMouseColor),
                         case_name<PcSetup>);

// --- a device that stops answering ----------------------------------------------------------------

class Ps2MenuFaultTest : public Ps2Test, public ::testing::WithParamInterface<Fault> {
 protected:
  // The action's keys; true when the error line showed and the sub-menu came back in time.
  void expect_error(const char* keys, uint8_t error_attr) {
    Micros started = s().now();
    s().type(keys);
    ASSERT_TRUE(shows(1, 23, "$$$$$ SET ATTR. ERROR!        ", 3000)) << keys << "\n" << s().screen_text();
    EXPECT_EQ(s().attr_at(1, 23), error_attr);
    ASSERT_TRUE(menu_waiting(3000));
    // The BIOS's waits are bounded (a reply within 25 ms, a self-test within 600 ms), and the
    // pause is busy_delay 3.
    EXPECT_LT(s().now() - started, 2 * kMicrosPerSecond) << keys;
  }
};

TEST_P(Ps2MenuFaultTest, TheFailingActionShowsItsErrorAndTheMenuGoesOn) {
  start_ps2();
  open_menu();
  fault(GetParam());
  expect_error("1", 0x04);  // Disable
  EXPECT_EQ(prompt(), kKeyPrompt) << "use_mouse keeps its new value";
  expect_error("2", 0x84);  // Reset
  expect_error("35", 0x84);  // a sample rate
  expect_error("43", 0x84);  // a resolution
  s().type("5");
  EXPECT_TRUE(shows(1, 8, "***** Device id Code = ", 2000));
  ASSERT_TRUE(menu_waiting(3000));
  s().type("9");
  ASSERT_TRUE(wait_input(13, 22));
  s().type("y");
  ASSERT_TRUE(wait_test_over(kPs2AttrButton));
  EXPECT_TRUE(main_screen_back());
  EXPECT_FALSE(s().ended());
}

INSTANTIATE_TEST_SUITE_P(Faults, Ps2MenuFaultTest, ::testing::Values(Fault::Ps2Silent, Fault::Ps2Resend),
                         fault_name);

}  // namespace
