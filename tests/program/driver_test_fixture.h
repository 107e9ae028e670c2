// The driver function tests on the headless PC: the program's fixture plus what these tests look
// at: every INT 33h call the program makes (a routine of the test hooked in front of the driver,
// as a resident spy would chain in front of it), the driver's state lines, the grid buttons by
// number, typed entries at the BIOS cursor, and the main screen given back after a test, compared
// with the stored golden screen but for the live panels.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "cp437.h"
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

inline std::string setup_name(const ::testing::TestParamInfo<PcSetup>& info) { return info.param.name; }
inline void PrintTo(const PcSetup& setup, std::ostream* os) { *os << setup.name; }
#define ZEM_ALL_SETUPS ::testing::Values(kSerialColor, kSerialMono, kPcMouseColor), setup_name

// --- the spy in front of the driver ------------------------------------------------------------

// One INT 33h call as the program issued it.
struct DriverCall {
  uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0;
};

namespace driver_spy {
inline std::vector<DriverCall> calls;
inline FarAddr driver;  // the driver's own entry, chained to

inline void routine(Pc& pc, Regs& r) {
  calls.push_back(DriverCall{r.ax, r.bx, r.cx, r.dx, r.si, r.di});
  machine_far_call(pc, driver, r);
}
}  // namespace driver_spy

constexpr uint16_t kSpySegment = 0x0D00;  // free memory between the driver and the program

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

  // From now on every INT 33h call of the program is recorded.
  void spy() {
    driver_spy::calls.clear();
    driver_spy::driver = machine_vector(s().pc(), 0x33);
    machine_set_vector(s().pc(), 0x33, machine_add_routine(s().pc(), kSpySegment, driver_spy::routine, "driver spy"));
  }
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
    std::string out;
    char text[8];
    for (const DriverCall& c : driver_spy::calls) {
      if (c.ax == 1 || c.ax == 2 || c.ax == 3) continue;
      std::snprintf(text, sizeof text, "%s%02X", out.empty() ? "" : " ", c.ax);
      out += text;
    }
    return out;
  }
  // Show calls less hide calls: what the recorded calls did to the driver's hide count.
  int net_shows() const { return static_cast<int>(calls_of(1).size()) - static_cast<int>(calls_of(2).size()); }

  // One value of the driver's state (a "driver.KEY=VALUE" line of Session::state).
  std::string driver(const std::string& key) const {
    std::istringstream lines(s().state());
    std::string line, prefix = "driver." + key + "=";
    while (std::getline(lines, line))
      if (line.rfind(prefix, 0) == 0) return line.substr(prefix.size());
    ADD_FAILURE() << "no " << prefix << " in the state";
    return "";
  }
  int driver_int(const std::string& key) const { return std::stoi(driver(key)); }
  bool cursor_visible() const { return driver("cursor_visible") == "1"; }

  // A grid button by number (0-17): a cell on its label line.
  static int button_col(int k) { return 19 * (k % 3) + 5; }
  static int button_row(int k) { return 3 * (k / 3) + 1; }
  void click_button(int k) { click_at(button_col(k), button_row(k)); }
  void press_button(int k) { press_at(button_col(k), button_row(k)); }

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

  // The footer prompt's full 35 cells (from column 2 of row 23).
  std::string footer() const { return s().text_at(2, 23, 35); }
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
    Regs hide;
    hide.ax = 2;
    machine_int(s().pc(), 0x33, hide);
    ::testing::AssertionResult result = compare_main_screen();
    Regs show;
    show.ax = 1;
    machine_int(s().pc(), 0x33, show);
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
    std::filesystem::path path = std::filesystem::path(__FILE__).parent_path() / "golden" / setup_.golden;
    std::ifstream in(path);
    if (!in) return ::testing::AssertionFailure() << "cannot read " << path;
    std::string text[kTextRows], attrs[kTextRows], line;
    bool in_text = true;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == '#') continue;
      if (line == "text" || line == "attributes") {
        in_text = line == "text";
        continue;
      }
      int row = std::stoi(line.substr(0, 2));
      std::string body = line.substr(3, line.size() - 4);
      if (row < 0 || row >= kTextRows) return ::testing::AssertionFailure() << "bad golden line " << line;
      if (in_text)
        utf8_to_cp437(body, text[row]);
      else
        attrs[row] = body;
    }
    std::ostringstream diff;
    for (int row = 0; row < kTextRows; ++row) {
      if (text[row].size() != kTextColumns || attrs[row].size() != 2 * kTextColumns)
        return ::testing::AssertionFailure() << "golden row " << row << " is incomplete";
      for (int col = 0; col < kTextColumns; ++col) {
        bool live = (row == 19 && col >= 43 && col <= 53) || (row == 12 && col == 40);
        if (live) continue;
        uint8_t want_char = static_cast<uint8_t>(text[row][col]);
        uint8_t want_attr = static_cast<uint8_t>(std::stoi(attrs[row].substr(2 * col, 2), nullptr, 16));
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
