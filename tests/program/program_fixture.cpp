/*
 * Runs the program in a Session and gives the screen tests their means of driving and reading it.
 * A test starts with start, which boots a session and waits for the main screen; the pointer,
 * panel and state helpers then work on that one session, so none of them may be used before boot
 * has succeeded. The spy keeps its record in globals that outlive a test, and spy() resets them
 * when it hooks INT 33h. TearDown turns whatever the session has gathered in faults or a crash
 * into test failures.
 */
#include "program_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "cp437.h"

// The function number and the registers are saved before the chained call, because the driver
// answers in the same registers: AX no longer holds the function when `after` runs.
void driver_spy::routine(Pc& pc, Regs& r) {
  uint16_t function = r.ax;
  calls.push_back(DriverCall{r.ax, r.bx, r.cx, r.dx, r.si, r.di});
  machine_far_call(pc, driver, r);
  if (after) after(pc, r, function);
}

// Two digits are a minimum: an AX above 0xFF prints up to four, which with the space and the
// terminator still fits text.
std::string hex_functions(const std::vector<DriverCall>& calls) {
  std::string out;
  char text[8];
  for (const DriverCall& c : calls) {
    std::snprintf(text, sizeof text, "%s%02X", out.empty() ? "" : " ", c.ax);
    out += text;
  }
  return out;
}

PcConfig program_config(MouseType mouse, DisplayType display, DriverKind driver) {
  PcConfig config;
  config.mouse = mouse;
  config.display = display;
  config.driver = driver;
  return config;
}

// A ZEM_TEST_EXE that is set but empty counts as unset and selects the built-in program.
ProgramBuild program_build() {
  const char* exe = std::getenv("ZEM_TEST_EXE");
  return exe && *exe ? ProgramBuild::DosExecutable : ProgramBuild::BuiltIn;
}

const std::vector<uint8_t>& program_executable() {
  // A file that cannot be opened gives an empty image rather than an error here; boot turns that
  // into a failure.
  static const std::vector<uint8_t> image = [] {
    std::vector<uint8_t> bytes;
    if (program_build() == ProgramBuild::BuiltIn) return bytes;
    std::ifstream in(std::getenv("ZEM_TEST_EXE"), std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return bytes;
  }();
  return image;
}

// A failed ASSERT returns from this function only and leaves session_ null, so a caller has to
// check for the failure before it touches s().
void ProgramTest::boot(const PcConfig& config, std::vector<std::string> args) {
  if (program_build() == ProgramBuild::BuiltIn) {
    session_ = std::make_unique<Session>(config, std::move(args));
    return;
  }
  ASSERT_FALSE(program_executable().empty()) << "ZEM_TEST_EXE=" << std::getenv("ZEM_TEST_EXE") << " cannot be read";
  session_ = std::make_unique<Session>(config, program_executable(), std::move(args));
}

bool ProgramTest::wait_main_screen(int limit_ms) {
  // The footer is the last thing painted before the loop; the POSITION values are the loop's.
  return s().run_until(
      [this] {
        // rfind with position 0 is a prefix test, so the blanks that pad the 35 cells do not
        // matter.
        if (footer_text().rfind("Press any key to EXIT.", 0) != 0) return false;
        return position_text().find_first_of("0123456789") != std::string::npos;
      },
      limit_ms);
}

void ProgramTest::start(const PcConfig& config) {
  boot(config);
  // Without this return, wait_main_screen would dereference the null session_ after a failed boot.
  if (HasFatalFailure()) return;
  ASSERT_TRUE(wait_main_screen()) << "no main screen; the screen shows:\n" << s().screen_text() << s().crash();
}

// If the cell is not reached the buttons stay untouched, so a press never lands on some other
// cell.
void ProgramTest::press_at(int col, int row, uint8_t buttons) {
  ASSERT_TRUE(s().goto_cell(col, row)) << "the cursor did not reach (" << col << ", " << row << ")";
  s().press(buttons);
}

void ProgramTest::click_at(int col, int row, uint8_t buttons) {
  ASSERT_TRUE(s().goto_cell(col, row)) << "the cursor did not reach (" << col << ", " << row << ")";
  s().click(buttons);
}

void ProgramTest::press_button(int k) { press_at(button_col(k), button_row(k)); }
void ProgramTest::click_button(int k) { click_at(button_col(k), button_row(k)); }

Regs ProgramTest::driver_call(uint16_t ax, uint16_t cx, uint16_t dx) {
  Regs regs;
  regs.ax = ax;
  regs.cx = cx;
  regs.dx = dx;
  machine_int(s().pc(), 0x33, regs);
  return regs;
}

// The old vector has to be read before it is replaced, as the routine chains to it. Call this once
// per boot: a second call would take the spy itself for the driver, and the routine would chain to
// itself without end.
void ProgramTest::spy(std::function<void(Pc&, Regs&, uint16_t function)> after) {
  driver_spy::calls.clear();
  driver_spy::after = std::move(after);
  driver_spy::driver = machine_vector(s().pc(), 0x33);
  machine_set_vector(s().pc(), 0x33, machine_add_routine(s().pc(), kSpySegment, driver_spy::routine, "driver spy"));
}

// The "=" is part of the prefix, so a key does not match a longer one that begins with it. A
// missing key is a non-fatal failure, and the test goes on with an empty string.
std::string ProgramTest::state_value(const std::string& key) const {
  std::istringstream lines(s().state());
  std::string line, prefix = key + "=";
  while (std::getline(lines, line))
    if (line.rfind(prefix, 0) == 0) return line.substr(prefix.size());
  ADD_FAILURE() << "no " << prefix << " in the state";
  return "";
}

// False unless both numbers parse; low may already have been overwritten by then.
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

int ProgramTest::cells_with_attr(CellBox box, uint8_t attr) const {
  int count = 0;
  for (int row = box.top; row <= box.bottom; ++row)
    for (int col = box.left; col <= box.right; ++col) count += s().attr_at(col, row) == attr;
  return count;
}

// Buttons lie three to a row, each 19 columns by 3 rows. For k = 10, k / 3 = 3 and k % 3 = 1,
// giving rows 9 to 11 and columns 19 to 37.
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
  // session_ is null when boot failed or was never called, and there is then nothing to check.
  if (!session_) return;
  for (const std::string& fault : s().pc().faults) ADD_FAILURE() << "PC fault: " << fault;
  EXPECT_EQ(s().crash(), "") << "escaped the program";
}

// --- golden screens ------------------------------------------------------------------------------

namespace {

std::string hex_attr(uint8_t attr) {
  char hex[3];
  std::snprintf(hex, sizeof hex, "%02X", attr);
  return hex;
}

}  // namespace

::testing::AssertionResult matches_golden(const Session& s, const std::string& name) {
  // An unloadable golden screen is a failure carrying the loader's message. Otherwise the whole
  // screen is compared before returning, so one run reports every differing row.
  GoldenScreen golden;
  std::string error;
  if (!load_golden(name, golden, error)) return ::testing::AssertionFailure() << error;
  std::ostringstream diff;
  for (int row = 0; row < kTextRows; ++row) {
    std::string text_cols, attr_cols;
    for (int col = 0; col < kTextColumns; ++col) {
      // Appended piece by piece: GCC 12 at -O2 warns falsely (-Wrestrict) on a literal + a
      // temporary string.
      if (s.char_at(col, row) != golden.char_at(col, row)) {
        text_cols += ' ';
        text_cols += std::to_string(col);
      }
      uint8_t got = s.attr_at(col, row), want = golden.attr_at(col, row);
      if (got != want) {
        // An entry such as " 12:0F->07" means column 12 should have 0F and has 07.
        attr_cols += ' ';
        attr_cols += std::to_string(col) + ":" + hex_attr(want) + "->" + hex_attr(got);
      }
    }
    char number[4];
    std::snprintf(number, sizeof number, "%02d", row);
    if (!text_cols.empty()) {
      // The golden row is held as CP437 bytes and is converted so that its frame characters are
      // readable in the message.
      diff << "row " << number << " text differs at columns" << text_cols << "\n"
           << "  expected |" << cp437_to_utf8(reinterpret_cast<const uint8_t*>(golden.text[row].data()), kTextColumns)
           << "|\n  actual   |" << s.row_text(row) << "|\n";
    }
    if (!attr_cols.empty()) diff << "row " << number << " attributes differ (column:expected->actual):" << attr_cols << "\n";
  }
  if (diff.str().empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "the screen differs from golden/" << name << ":\n" << diff.str();
}
