#include "program_fixture.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "cp437.h"
#include "machine.h"

PcConfig program_config(MouseType mouse, DisplayType display, DriverKind driver) {
  PcConfig config;
  config.mouse = mouse;
  config.display = display;
  config.driver = driver;
  return config;
}

void ProgramTest::boot(const PcConfig& config, std::vector<std::string> args) {
  session_ = std::make_unique<Session>(config, std::move(args));
}

bool ProgramTest::wait_main_screen(int limit_ms) {
  // The footer is the last thing painted before the loop; the POSITION values are the loop's.
  return s().run_until(
      [this] {
        if (footer_text().rfind("Press any key to EXIT.", 0) != 0) return false;
        return position_text().find_first_of("0123456789") != std::string::npos;
      },
      limit_ms);
}

void ProgramTest::start(const PcConfig& config) {
  boot(config);
  ASSERT_TRUE(wait_main_screen()) << "no main screen; the screen shows:\n" << s().screen_text();
}

void ProgramTest::press_at(int col, int row, uint8_t buttons) {
  ASSERT_TRUE(s().goto_cell(col, row)) << "the cursor did not reach (" << col << ", " << row << ")";
  s().press(buttons);
}

void ProgramTest::click_at(int col, int row, uint8_t buttons) {
  ASSERT_TRUE(s().goto_cell(col, row)) << "the cursor did not reach (" << col << ", " << row << ")";
  s().click(buttons);
}

void ProgramTest::press_button(int k) { press_at(19 * (k % 3) + 9, 3 * (k / 3) + 1); }
void ProgramTest::click_button(int k) { click_at(19 * (k % 3) + 9, 3 * (k / 3) + 1); }

bool ProgramTest::read_position(int& x, int& y) const {
  return std::sscanf(position_text().c_str(), "%d  Y  %d", &x, &y) == 2;
}

bool ProgramTest::read_range_x(int& low, int& high) const {
  return std::sscanf(range_x_text().c_str(), "X %d to %d", &low, &high) == 2;
}

bool ProgramTest::read_range_y(int& low, int& high) const {
  return std::sscanf(range_y_text().c_str(), "Y %d to %d", &low, &high) == 2;
}

std::string ProgramTest::position_text() const { return s().text_at(43, 19, 11); }
std::string ProgramTest::range_x_text() const { return s().text_at(40, 22, 14); }
std::string ProgramTest::range_y_text() const { return s().text_at(40, 23, 14); }
std::string ProgramTest::footer_text() const { return s().text_at(2, 23, 35); }

bool ProgramTest::cells_have_attr(int col, int row, int count, uint8_t attr) const {
  for (int i = 0; i < count; ++i)
    if (s().attr_at(col + i, row) != attr) return false;
  return true;
}

bool ProgramTest::button_has_attr(int k, uint8_t attr) const {
  for (int row = 3 * (k / 3); row < 3 * (k / 3) + 3; ++row) {
    for (int col = 19 * (k % 3); col < 19 * (k % 3) + 19; ++col) {
      bool under_cursor = col == s().cursor_col() && row == s().cursor_row();
      if (!under_cursor && s().attr_at(col, row) != attr) return false;
    }
  }
  return true;
}

void ProgramTest::TearDown() {
  if (!session_) return;
  for (const std::string& fault : s().pc().faults) ADD_FAILURE() << "PC fault: " << fault;
  EXPECT_EQ(s().crash(), "") << "escaped the program";
}

// --- golden screens ------------------------------------------------------------------------------

namespace {

struct GoldenScreen {
  std::string text[kTextRows];   // code page 437, 80 a row
  std::string attrs[kTextRows];  // 160 hex digits a row
};

// "NN|...|": the row number, then the row between bars.
bool parse_row(const std::string& line, int& row, std::string& body) {
  if (line.size() < 4 || line[2] != '|' || line.back() != '|') return false;
  row = std::stoi(line.substr(0, 2));
  body = line.substr(3, line.size() - 4);
  return row >= 0 && row < kTextRows;
}

bool load_golden(const std::string& name, GoldenScreen& golden, std::string& error) {
  std::filesystem::path path = std::filesystem::path(__FILE__).parent_path() / "golden" / name;
  std::ifstream in(path);
  if (!in) {
    error = "cannot read " + path.string();
    return false;
  }
  std::string line;
  enum { None, Text, Attrs } section = None;
  int rows = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    if (line == "text" || line == "attributes") {
      section = line == "text" ? Text : Attrs;
      continue;
    }
    int row = 0;
    std::string body;
    if (section == None || !parse_row(line, row, body)) {
      error = path.string() + ": bad line: " + line;
      return false;
    }
    if (section == Text) {
      if (!utf8_to_cp437(body, golden.text[row]) || golden.text[row].size() != kTextColumns) {
        error = path.string() + ": text row " + std::to_string(row) + " is not 80 code page 437 glyphs";
        return false;
      }
    } else {
      if (body.size() != 2 * kTextColumns) {
        error = path.string() + ": attribute row " + std::to_string(row) + " is not 80 hex pairs";
        return false;
      }
      golden.attrs[row] = body;
    }
    ++rows;
  }
  if (rows != 2 * kTextRows) {
    error = path.string() + ": expected 25 text and 25 attribute rows";
    return false;
  }
  return true;
}

std::string hex_attr(uint8_t attr) {
  char hex[3];
  std::snprintf(hex, sizeof hex, "%02X", attr);
  return hex;
}

}  // namespace

::testing::AssertionResult matches_golden(const Session& s, const std::string& name) {
  GoldenScreen golden;
  std::string error;
  if (!load_golden(name, golden, error)) return ::testing::AssertionFailure() << error;
  std::ostringstream diff;
  for (int row = 0; row < kTextRows; ++row) {
    std::string text_cols, attr_cols;
    for (int col = 0; col < kTextColumns; ++col) {
      // Appended piece by piece: GCC 12 at -O2 warns falsely (-Wrestrict) on a literal + a
      // temporary string.
      if (s.char_at(col, row) != static_cast<uint8_t>(golden.text[row][col])) {
        text_cols += ' ';
        text_cols += std::to_string(col);
      }
      std::string got = hex_attr(s.attr_at(col, row));
      std::string want = golden.attrs[row].substr(2 * col, 2);
      if (got != want) {
        attr_cols += ' ';
        attr_cols += std::to_string(col) + ":" + want + "->" + got;
      }
    }
    char number[4];
    std::snprintf(number, sizeof number, "%02d", row);
    if (!text_cols.empty()) {
      diff << "row " << number << " text differs at columns" << text_cols << "\n"
           << "  expected |" << cp437_to_utf8(reinterpret_cast<const uint8_t*>(golden.text[row].data()), kTextColumns)
           << "|\n  actual   |" << s.row_text(row) << "|\n";
    }
    if (!attr_cols.empty()) diff << "row " << number << " attributes differ (column:expected->actual):" << attr_cols << "\n";
  }
  if (diff.str().empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "the screen differs from golden/" << name << ":\n" << diff.str();
}
