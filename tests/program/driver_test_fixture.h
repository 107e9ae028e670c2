// The driver function tests on the headless PC: the program's fixture plus what these tests look
// at: every INT 33h call the program makes (through the program fixture's spy in front of the
// driver), the driver's state lines, typed entries at the BIOS cursor, and the main screen given
// back after a test, compared with the stored golden screen but for the live panels.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "keyboard.h"
#include "machine.h"
#include "program_fixture.h"
#include "video.h"

// --- the configurations every test runs on ---------------------------------------------------

struct PcSetup {
  MouseType mouse;
  DisplayType display;
  const char* golden;  // the main screen of this configuration, in golden/
  const char* name;
};

inline const PcSetup kSerialColor{MouseType::Serial, DisplayType::Color, "main_serial_color.txt", "SerialColor"};
inline const PcSetup kSerialMono{MouseType::Serial, DisplayType::Mono, "main_serial_mono.txt", "SerialMono"};
inline const PcSetup kPcMouseColor{MouseType::PcMouse, DisplayType::Color, "main_pcmouse_color.txt", "PcMouseColor"};

inline void PrintTo(const PcSetup& setup, std::ostream* os) { *os << setup.name; }
#define ZEM_ALL_SETUPS ::testing::Values(kSerialColor, kSerialMono, kPcMouseColor), case_name<PcSetup>

inline std::string hex4(uint16_t v) {
  char text[8];
  std::snprintf(text, sizeof text, "%04X", v);
  return text;
}

class DriverTest : public ProgramTest {
 protected:
  void start_on(const PcSetup& setup) {
    setup_ = setup;
    start(program_config(setup.mouse, setup.display));
  }
  bool color() const { return setup_.display == DisplayType::Color; }
  uint8_t pick(uint8_t color_attr, uint8_t mono_attr) const { return color() ? color_attr : mono_attr; }
  bool three_buttons() const { return setup_.mouse == MouseType::PcMouse; }

  void clear_calls() { driver_spy::calls.clear(); }
  std::vector<DriverCall> calls_of(uint16_t function) const {
    std::vector<DriverCall> out;
    for (const DriverCall& c : driver_spy::calls)
      if (c.ax == function) out.push_back(c);
    return out;
  }
  // The functions called, in order, as two-digit hex numbers; the cursor's show and hide and the
  // reads of the poll are left out (the painting routines hide and show around their writes).
  std::string functions() const {
    std::vector<DriverCall> kept;
    for (const DriverCall& c : driver_spy::calls)
      if (c.ax != 1 && c.ax != 2 && c.ax != 3) kept.push_back(c);
    return hex_functions(kept);
  }
  // Show calls less hide calls: what the recorded calls did to the driver's hide count.
  int net_shows() const { return static_cast<int>(calls_of(1).size()) - static_cast<int>(calls_of(2).size()); }

  // One value of the driver's state (a "driver.KEY=VALUE" line of Session::state).
  std::string driver(const std::string& key) const { return state_value("driver." + key); }
  int driver_int(const std::string& key) const { return std::stoi(driver(key)); }
  bool cursor_visible() const { return driver("cursor_visible") == "1"; }

  // True when the test that button k started has returned: the button is unlit again.
  bool test_over(int k) const { return button_has_attr(k, 0x07); }
  bool wait_test_over(int k, int limit_ms = 10000) {
    return s().run_until([this, k] { return test_over(k); }, limit_ms);
  }

  // Waits for the BIOS text cursor at (col, row), where DOS input echoes (the prompt is then
  // complete); type_entry then types the entry and Enter.
  bool wait_input(int col, int row) {
    return s().run_until(
        [this, col, row] {
          TextCursor c = video_cursor(s().pc());
          return c.visible && c.col == col && c.row == row;
        },
        5000);
  }
  bool type_entry(int col, int row, const std::string& text) {
    if (!wait_input(col, row)) return false;
    if (!text.empty()) s().type(text);
    s().key(keys::kEnter);
    return true;
  }

  // Runs until text stands at (col, row): the program's loops answer the mouse at their own pace
  // (a held button repaints its compartment on every pass, a retrace wait for each row).
  bool shows(int col, int row, const std::string& text, int limit_ms = 1000) {
    int length = 0;
    for (unsigned char c : text) length += (c & 0xC0) != 0x80;  // glyphs, not UTF-8 bytes
    return s().run_until([this, col, row, &text, length] { return s().text_at(col, row, length) == text; }, limit_ms);
  }

  bool message_area_blank(int first_row = 20, int last_row = 22) const {
    for (int row = first_row; row <= last_row; ++row)
      if (s().text_at(1, row, 36) != std::string(36, ' ')) return false;
    return true;
  }

  // The main screen as the golden screen of this configuration has it, except the live
  // POSITION values and the mouse cursor's cell (the golden one and the current one). The mouse
  // cursor is hidden for the comparison and shown again: the driver puts back the cell it saved,
  // so a write under the visible cursor shows up here as a difference.
  ::testing::AssertionResult main_screen_back() {
    s().run_for(300);  // the compartments catch up with the last release, a retrace a row
    driver_call(2);
    ::testing::AssertionResult result = compare_main_screen();
    driver_call(1);
    return result;
  }

  PcSetup setup_ = kSerialColor;

 private:
  bool in_compartment(int col, int row) const {
    if (row < 12 || row > 15) return false;
    if (three_buttons()) return (col >= 60 && col <= 64) || (col >= 66 && col <= 70) || (col >= 72 && col <= 76);
    return (col >= 60 && col <= 67) || (col >= 69 && col <= 76);
  }

  ::testing::AssertionResult compare_main_screen() const {
    GoldenScreen golden;
    std::string error;
    if (!load_golden(setup_.golden, golden, error)) return ::testing::AssertionFailure() << error;
    std::ostringstream diff;
    for (int row = 0; row < kTextRows; ++row) {
      for (int col = 0; col < kTextColumns; ++col) {
        bool live = (row == 19 && col >= 43 && col <= 53) || (row == 12 && col == 40);
        if (live) continue;
        uint8_t want_char = golden.char_at(col, row);
        uint8_t want_attr = golden.attr_at(col, row);
        // A compartment of the mouse picture keeps the picture's attribute until its button is
        // first released; from then on it has the released look.
        bool up_look = in_compartment(col, row) && s().attr_at(col, row) == pick(0x00, 0x07);
        if (s().char_at(col, row) != want_char || (s().attr_at(col, row) != want_attr && !up_look))
          diff << " (" << col << ", " << row << ") " << hex4(static_cast<uint16_t>(want_attr << 8 | want_char)) << "->"
               << hex4(static_cast<uint16_t>(s().attr_at(col, row) << 8 | s().char_at(col, row)));
      }
    }
    if (diff.str().empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the main screen differs from golden/" << setup_.golden
                                         << " at (cell) attr+char expected->actual:" << diff.str() << "\n"
                                         << s().screen_text();
  }
};

// A parametrised driver test: one configuration per instance.
class DriverSetupTest : public DriverTest, public ::testing::WithParamInterface<PcSetup> {
 protected:
  void start_setup() { start_on(GetParam()); }
};
