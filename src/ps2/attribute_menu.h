// The PS/2 attribute screen (menu code 19, PS/2 mode only): the button grid gives way to a
// nine-item sub-menu picked with the hidden pointer or a digit key, the REPORT STATUS panel
// repainted after every action, and the actions themselves through the BIOS pointing-device
// services and the Mouse Commands screen. Leaving gives the grid back whole and the full-screen
// cursor ranges back to the driver.
#pragma once

#include <cstdint>

// The sub-menu item last highlighted, kept between visits: column 1 left / 2 right, text row 2-6
// (0 and 0 at load: the pointer then starts on "2) Reset Device").
extern uint8_t submenu_col;
extern uint8_t submenu_row;

// Sub-menu items.
enum Ps2Action : int8_t {
  kActionNone = 0,  // a press came before any item was under the pointer
  kActionEnableDisable = 1,
  kActionResetDevice = 2,
  kActionReportRate = 3,
  kActionResolution = 4,
  kActionDeviceType = 5,
  kActionPackageSize = 6,
  kActionScaling = 7,
  kActionMouseCommands = 8,
  kActionExit = 9,
};

void test_ps2_attributes();

// Paints the sub-menu (rows 1-6) and its prompt (row 23) and returns the action chosen, 1..9, or
// 0 for a press before any item was under the pointer. With use_mouse 0 only digit keys select.
int8_t choose_ps2_action(uint8_t attr, uint8_t hilite, uint8_t use_mouse);

void attribute_menu_load();
