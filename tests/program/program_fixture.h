// The program on a headless PC, for the tests of its screens: boot a PC from a configuration,
// start the program, wait for the main screen, act on it with the mouse, read its panels back,
// and compare the whole screen with a stored golden one. Every test ends by failing on anything
// the PC could not honour (its fault list) and on anything that escaped the program.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "golden_screen.h"
#include "hand.h"
#include "machine.h"
#include "pc_config.h"
#include "regs.h"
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

// --- the spy in front of the driver ------------------------------------------------------------

// One INT 33h call as the program issued it.
struct DriverCall {
  uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0;
};

// A routine of the test hooked in front of the driver, as a resident program would chain itself
// in: it records every call and chains to the driver; `after` (when set) may then rewrite the
// driver's answer, given the function called.
namespace driver_spy {
inline std::vector<DriverCall> calls;
inline FarAddr driver;  // the driver's own entry, chained to
inline std::function<void(Pc&, Regs&, uint16_t function)> after;
void routine(Pc& pc, Regs& r);
}  // namespace driver_spy

constexpr uint16_t kSpySegment = 0x0D00;  // free memory between the driver and the program

// The functions of calls, in order, as two-digit hex numbers ("00 7F 01").
std::string hex_functions(const std::vector<DriverCall>& calls);

// A rectangle of text cells: columns left..right, rows top..bottom.
struct CellBox {
  int left, right, top, bottom;
};

PcConfig program_config(MouseType mouse = MouseType::Serial, DisplayType display = DisplayType::Color,
                        DriverKind driver = DriverKind::Vendor);

// The build of the program the tests run: the built-in program, or, when ZEM_TEST_EXE names a
// file, that DOS executable (ZEMTEST.COM) on the PC's processor core. The same tests and the same
// expected screens serve both; ctest runs every file of this folder once for each build.
enum class ProgramBuild : uint8_t { BuiltIn, DosExecutable };
ProgramBuild program_build();
// The executable's bytes (ZEM_TEST_EXE), read once; empty for the built-in build.
const std::vector<uint8_t>& program_executable();

// How many times longer a polling loop of the program (the keyboard-controller channel's bounded
// waits) takes in this build than the built-in program's, at most. The built-in program's runtime
// charges one I/O cycle (1 us) for each port read and nothing for the loop around it; the DOS
// build runs the loop's own instructions on the core as well (each pass a far call into its
// runtime's inp, some twenty instructions at five a microsecond, then the I/O cycle), about
// 4.2 us a pass.
inline int poll_time_factor() { return program_build() == ProgramBuild::BuiltIn ? 1 : 5; }

// A test that reads or sets the built-in program's own globals has nothing to reach them through
// in the DOS build (they are in the guest's memory): it runs on the built-in program only.
#define ZEM_BUILT_IN_PROGRAM_ONLY()                                                      \
  do {                                                                                    \
    if (program_build() != ProgramBuild::BuiltIn)                                         \
      GTEST_SKIP() << "reaches into the built-in program's globals, which the DOS build " \
                      "keeps in its own memory";                                          \
  } while (0)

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

  // Grid button k (0-17) by a cell on its label line; the driver's cursor onto it, then a left
  // press or click.
  static int button_col(int k) { return 19 * (k % 3) + 5; }
  static int button_row(int k) { return 3 * (k / 3) + 1; }
  void press_button(int k);
  void click_button(int k);

  // A driver function issued as another program would issue it: INT 33h through the vector
  // (the spy's, once it is in). The registers as the driver left them.
  Regs driver_call(uint16_t ax, uint16_t cx = 0, uint16_t dx = 0);
  // From now on every INT 33h call is recorded in driver_spy::calls (cleared here); after, when
  // given, may rewrite each answer.
  void spy(std::function<void(Pc&, Regs&, uint16_t function)> after = nullptr);

  // One value of the machine's state (a "KEY=VALUE" line of Session::state: "driver.min_x",
  // "ps2.rate"...); the test fails when the state has no such line.
  std::string state_value(const std::string& key) const;

  // The POSITION values (columns 43-53 of row 19), as "%3d  Y  %3d".
  std::string position_text() const;
  // The RANGE values of one axis (columns 40-53 of row 22 for X, 23 for Y).
  std::string range_x_text() const;
  std::string range_y_text() const;
  bool read_range_x(int& low, int& high) const;
  bool read_range_y(int& low, int& high) const;
  // The footer prompt of the message area: its 35 cells from column 2 of row 23.
  std::string footer_text() const;

  // True when count cells from (col, row) all have attr.
  bool cells_have_attr(int col, int row, int count, uint8_t attr) const;
  // The cells of box that have attr.
  int cells_with_attr(CellBox box, uint8_t attr) const;
  // True when the 19 x 3 cells of grid button k (0-17) all have attr, the cell under the mouse
  // cursor aside (the driver's text cursor changes that one's attribute).
  bool button_has_attr(int k, uint8_t attr) const;

  void TearDown() override;

  std::unique_ptr<Session> session_;
};

// The screen cell for cell against tests/program/golden/<name>: its text and its attributes. On a
// difference the message lists each differing row, expected and actual, with the columns.
::testing::AssertionResult matches_golden(const Session& s, const std::string& name);
