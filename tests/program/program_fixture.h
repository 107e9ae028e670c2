// The program on a headless PC, for the tests of its screens: boot a PC from a configuration,
// start the program, wait for the main screen, act on it with the mouse, read its panels back,
// and compare the whole screen with a stored golden one. Every test ends by failing on anything
// the PC could not honour (its fault list) and on anything that escaped the program.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "hand.h"
#include "pc_config.h"
#include "session.h"

// --- names of the parameterised cases ----------------------------------------------------------
// Test names hold letters, digits and underscores only; the enumerators' own names fit.

inline const char* mouse_name(MouseType mouse) {
  switch (mouse) {
    case MouseType::Ps2: return "Ps2";
    case MouseType::Serial: return "Serial";
    case MouseType::PcMouse: return "PcMouse";
  }
  return "BadMouse";
}

inline const char* display_name(DisplayType display) { return display == DisplayType::Color ? "Color" : "Mono"; }

inline const char* driver_name(DriverKind driver) {
  switch (driver) {
    case DriverKind::Vendor: return "Vendor";
    case DriverKind::Old: return "Old";
    case DriverKind::Other: return "Other";
    case DriverKind::None: return "None";
  }
  return "BadDriver";
}

inline const char* model_name(MachineModel model) { return model == MachineModel::At ? "At" : "Xt"; }

// A case that carries its own test name in a name field.
template <typename Case>
std::string case_name(const ::testing::TestParamInfo<Case>& info) {
  return info.param.name;
}

PcConfig program_config(MouseType mouse = MouseType::Serial, DisplayType display = DisplayType::Color,
                        DriverKind driver = DriverKind::Vendor);

class ProgramTest : public ::testing::Test {
 protected:
  // A fresh PC with the program about to start (nothing has run yet: the PC may still be set up).
  void boot(const PcConfig& config = program_config(), std::vector<std::string> args = {});
  // Runs until the main screen is painted and the main loop has polled the mouse.
  bool wait_main_screen(int limit_ms = 10000);
  // boot, then wait_main_screen; the test stops here if the main screen never came.
  void start(const PcConfig& config = program_config());

  Session& s() { return *session_; }
  const Session& s() const { return *session_; }

  // The driver's cursor onto a cell (failing the test if it cannot get there), then the buttons.
  void press_at(int col, int row, uint8_t buttons = hand_button::kLeft);
  void click_at(int col, int row, uint8_t buttons = hand_button::kLeft);

  // The driver's cursor onto the middle of grid button k (0-17), then a left press or click.
  void press_button(int k);
  void click_button(int k);

  // The POSITION values (columns 43-53 of row 19), as "%3d  Y  %3d", and as numbers (false when
  // the panel does not hold two).
  std::string position_text() const;
  bool read_position(int& x, int& y) const;
  // The RANGE values of one axis (columns 40-53 of row 22 for X, 23 for Y).
  std::string range_x_text() const;
  std::string range_y_text() const;
  bool read_range_x(int& low, int& high) const;
  bool read_range_y(int& low, int& high) const;
  // The footer prompt of the message area (from column 2 of row 23).
  std::string footer_text() const;

  // True when count cells from (col, row) all have attr.
  bool cells_have_attr(int col, int row, int count, uint8_t attr) const;
  // True when the 19 x 3 cells of grid button k (0-17) all have attr, the cell under the mouse
  // cursor aside (the driver's text cursor changes that one's attribute).
  bool button_has_attr(int k, uint8_t attr) const;

  void TearDown() override;

  std::unique_ptr<Session> session_;
};

// The screen cell for cell against tests/program/golden/<name>: its text and its attributes. On a
// difference the message lists each differing row, expected and actual, with the columns.
::testing::AssertionResult matches_golden(const Session& s, const std::string& name);
