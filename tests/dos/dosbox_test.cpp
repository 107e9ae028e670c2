// ZEMTEST.COM on DOSBox against the host build on the emulated PC: the hidden word's banner byte
// for byte, the screen the refusal of DOSBox's own driver leaves and the main screen (with
// STANDIN.COM answering as the vendor's driver) cell for cell, characters and attributes, and the
// DOS runtime's own checks (SELFTEST.COM); and ZEMMOUSE.COM, the driver as a resident program,
// on DOSBox's pointing-device BIOS, alone and under the program in a window.
//
// Screens come from SCRDUMP.COM: text memory and the BIOS cursor (tests/dos/screen_dump.S), as
// the program left it or as STANDIN.COM or HOOK.COM copied it at a poll. The host's side is the
// same program on the emulated PC, read at the same point.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "bda.h"
#include "cp437.h"
#include "dosbox_fixture.h"
#include "hand.h"
#include "machine.h"
#include "pc_config.h"
#include "selftest_cases.h"
#include "session.h"

namespace {

// --- the formatter's cases, on the host ----------------------------------------------------------

// The expected texts SELFTEST.COM compares with are the C library's.
TEST(SelftestCasesTest, ExpectedTextsAreTheCLibrarys) {
  for (int n = 0; n < kFormatCaseCount; ++n) {
    const FormatCase& c = kFormatCases[n];
    char text[64];
    switch (c.args) {
      case FormatArgs::Ints:
        std::snprintf(text, sizeof text, c.format, c.a, c.b, c.c);
        break;
      case FormatArgs::Double:
        std::snprintf(text, sizeof text, c.format, c.dividend / c.divisor);
        break;
      case FormatArgs::Text:
        std::snprintf(text, sizeof text, c.format, c.text);
        break;
    }
    EXPECT_STREQ(text, c.expected) << "case " << n << ", " << c.format;
  }
}

#ifdef ZEM_DOS_PROGRAMS

constexpr int kColumns = 80;
constexpr int kRows = 25;
constexpr size_t kCellBytes = kColumns * kRows * 2;
constexpr size_t kDumpBytes = kCellBytes + 4;  // then the cursor: column, row, end line, start line

std::string dos_program(const char* name) { return std::string(ZEM_DOS_PROGRAMS) + "/" + name; }

// DOS text as host text: CR LF as "\n", every other byte its code page 437 glyph in UTF-8.
std::string host_text(const std::string& bytes) {
  std::string text;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') {
      text += '\n';
      ++i;
    } else {
      cp437_append_utf8(text, static_cast<uint8_t>(bytes[i]));
    }
  }
  return text;
}

// A batch line that leaves NAME.ST behind when the command before it ended with status 0.
// A batch line that writes the status into NAME.ST when the command before it ended with that
// status. DOSBox's shell opens an IF line's redirection before it tests the condition: the file
// is there, empty, whatever the status was, so only its text tells.
std::string status_mark(const std::string& name, int status) {
  std::string test = "IF NOT ERRORLEVEL " + std::to_string(status + 1);
  if (status > 0) test = "IF ERRORLEVEL " + std::to_string(status) + " " + test;
  return test + " echo " + std::to_string(status) + "> " + name + ".ST";
}
std::string status_zero_mark(const std::string& name) { return status_mark(name, 0); }

// Whether the command that status_mark(name, status) followed ended with that status.
::testing::AssertionResult ended_with(const DosboxRun& run, const std::string& name, int status) {
  if (run.file(name + ".ST") == std::to_string(status) + "\r\n") return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << name << " did not end with status " << status;
}

struct Cell {
  int col, row;
};

// The text screen a dump holds, and the host's, both as text memory lays it out.
struct Screen {
  std::string cells;   // 4000 bytes: character, attribute
  uint8_t cursor[4];   // column, row, end line, start line of the BIOS cursor (page 0)

  uint8_t char_at(int col, int row) const { return static_cast<uint8_t>(cells[(row * kColumns + col) * 2]); }
  uint8_t attr_at(int col, int row) const { return static_cast<uint8_t>(cells[(row * kColumns + col) * 2 + 1]); }
  std::string row_text(int row) const {
    std::string text;
    for (int col = 0; col < kColumns; ++col) cp437_append_utf8(text, char_at(col, row));
    return text;
  }
};

Screen dumped_screen(const std::string& dump) {
  Screen screen;
  screen.cells = dump.substr(0, kCellBytes);
  for (int i = 0; i < 4; ++i) screen.cursor[i] = static_cast<uint8_t>(dump[kCellBytes + i]);
  return screen;
}

Screen host_screen(const Session& s) {
  Screen screen;
  for (int row = 0; row < kRows; ++row) {
    for (int col = 0; col < kColumns; ++col) {
      screen.cells += static_cast<char>(s.char_at(col, row));
      screen.cells += static_cast<char>(s.attr_at(col, row));
    }
  }
  const Pc& pc = s.pc();
  uint16_t position = bda16(pc, bda::kCursorPositions), shape = bda16(pc, bda::kCursorShape);
  screen.cursor[0] = static_cast<uint8_t>(position);
  screen.cursor[1] = static_cast<uint8_t>(position >> 8);
  screen.cursor[2] = static_cast<uint8_t>(shape);
  screen.cursor[3] = static_cast<uint8_t>(shape >> 8);
  return screen;
}

std::string hex(uint8_t value) {
  char text[3];
  std::snprintf(text, sizeof text, "%02X", value);
  return text;
}

// DOSBox's screen cell for cell against the host's, the cells in `excluded` aside; on a
// difference, each differing row with both texts and the attributes that differ.
::testing::AssertionResult same_screen(const Screen& host, const Screen& dos, const std::vector<Cell>& excluded = {}) {
  auto is_excluded = [&](int col, int row) {
    for (const Cell& c : excluded)
      if (c.col == col && c.row == row) return true;
    return false;
  };
  std::ostringstream diff;
  for (int row = 0; row < kRows; ++row) {
    std::string text_cols, attr_cols;
    for (int col = 0; col < kColumns; ++col) {
      if (is_excluded(col, row)) continue;
      if (dos.char_at(col, row) != host.char_at(col, row)) text_cols += " " + std::to_string(col);
      if (dos.attr_at(col, row) != host.attr_at(col, row))
        attr_cols += " " + std::to_string(col) + ":" + hex(host.attr_at(col, row)) + "->" + hex(dos.attr_at(col, row));
    }
    if (!text_cols.empty())
      diff << "row " << row << " text differs at columns" << text_cols << "\n  host   |" << host.row_text(row)
           << "|\n  DOSBox |" << dos.row_text(row) << "|\n";
    if (!attr_cols.empty()) diff << "row " << row << " attributes differ (column:host->DOSBox):" << attr_cols << "\n";
  }
  for (int i = 0; i < 4; ++i) {
    static const char* const kCursorField[] = {"column", "row", "end line", "start line"};
    if (dos.cursor[i] != host.cursor[i])
      diff << "BIOS cursor " << kCursorField[i] << ": host " << int{host.cursor[i]} << ", DOSBox " << int{dos.cursor[i]}
           << "\n";
  }
  if (diff.str().empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << diff.str();
}

// --- the hidden word's banner --------------------------------------------------------------------

TEST(DosboxTest, HiddenWordBannerEqualsHostStandardOutput) {
  DosboxBatch batch;
  batch.programs = {dos_program("ZEMTEST.COM")};
  batch.commands = {"ZEMTEST zorozizazi > BANNER.TXT", status_zero_mark("ZEMTEST")};
  DosboxRun run;
  ASSERT_TRUE(run_dosbox(batch, run));
  ASSERT_TRUE(run.has("BANNER.TXT")) << run.listing();
  EXPECT_TRUE(ended_with(run, "ZEMTEST", 0));

  Session host(PcConfig{}, {"zorozizazi"});
  ASSERT_TRUE(host.run_until_exit());
  ASSERT_FALSE(host.console_bytes().empty());
  EXPECT_EQ(host_text(run.file("BANNER.TXT")), host.console_output());
  EXPECT_EQ(run.file("BANNER.TXT"), host.console_bytes()) << "the same text, but not the same bytes";
}

// --- the refusal of DOSBox's own driver ----------------------------------------------------------

// DOSBox's driver answers the reset with no version and 7Fh not at all, as a compatible driver
// of another maker does: the host build's driver setting `other`. The program ends with the
// title box and its message on the screen; with echo off DOSBox's shell writes nothing before the
// batch's next line dumps the screen, so the whole screen and the BIOS cursor are the program's.
TEST(DosboxTest, RefusalOfDosboxDriverLeavesHostScreen) {
  DosboxBatch batch;
  batch.programs = {dos_program("ZEMTEST.COM"), dos_program("SCRDUMP.COM")};
  batch.commands = {"ZEMTEST", status_zero_mark("ZEMTEST"), "SCRDUMP REFUSED.SCR > DUMP.TXT"};
  DosboxRun run;
  ASSERT_TRUE(run_dosbox(batch, run));
  ASSERT_EQ(run.file("REFUSED.SCR").size(), kDumpBytes) << run.listing();
  EXPECT_EQ(host_text(run.file("DUMP.TXT")), "SCRDUMP: the live screen.\n");
  EXPECT_TRUE(ended_with(run, "ZEMTEST", 0));

  PcConfig config;
  config.driver = DriverKind::Other;
  Session host(config);
  ASSERT_TRUE(host.run_until_exit());
  ASSERT_TRUE(host.screen_contains("Mouse driver not install or version error.")) << host.screen_text();
  EXPECT_TRUE(same_screen(host_screen(host), dumped_screen(run.file("REFUSED.SCR"))));
}

// --- the main screen, with STANDIN.COM in front of DOSBox's driver -------------------------------

// The host's main screen: the default PC (PS/2 mouse, colour, the vendor's driver), once the main
// loop has polled the mouse and drawn the POSITION values. DOSBox's is STANDIN.COM's copy from the
// program's second poll, when the first poll's values are on the screen; the key waiting in
// standard input then ends the program. Both drivers centre the cursor on cell (40, 12) and draw
// it the same way, as (cell AND 77FFh) XOR 7700h, so that cell is compared too.
TEST(DosboxTest, MainScreenWithStandInDriverEqualsHost) {
  DosboxBatch batch;
  batch.programs = {dos_program("ZEMTEST.COM"), dos_program("STANDIN.COM"), dos_program("SCRDUMP.COM")};
  batch.inputs = {{"KEYS.TXT", "q"}};
  batch.commands = {"STANDIN > NUL", "ZEMTEST < KEYS.TXT", status_zero_mark("ZEMTEST"),
                    "SCRDUMP MAIN.SCR > DUMP.TXT"};
  DosboxRun run;
  ASSERT_TRUE(run_dosbox(batch, run));
  ASSERT_EQ(run.file("MAIN.SCR").size(), kDumpBytes) << run.listing();
  EXPECT_EQ(host_text(run.file("DUMP.TXT")), "SCRDUMP: STANDIN's copy of the last poll.\n");
  EXPECT_TRUE(ended_with(run, "ZEMTEST", 0));

  Session host(PcConfig{});
  ASSERT_TRUE(host.run_until(
      [&] { return host.text_at(43, 19, 11).find_first_of("0123456789") != std::string::npos; }, 10000))
      << host.screen_text();
  ASSERT_TRUE(host.screen_contains("Press any key to EXIT.")) << host.screen_text();
  EXPECT_TRUE(same_screen(host_screen(host), dumped_screen(run.file("MAIN.SCR"))));
}

// --- the DOS runtime's own checks ----------------------------------------------------------------

std::vector<std::string> expected_checks() {
  std::vector<std::string> names = {
      "argument",
      "int86x-segments-in",
      "int86x-vector-round-trip",
      "int86x-ds-dx",
      "int86-write-handle",
      "carry-out-open-missing",
      "carry-out-own-routine",
      "carry-in-clear",
      "far-peek-bios-data",
      "far-poke-text-memory",
      "interrupt-entry-int86-routine",
      "interrupt-entry-int86-registers",
      "far-call-own-stack-routine",
      "far-call-own-stack-registers",
      "far-call-foreign-stack-routine",
      "far-call-foreign-stack-registers",
      "far-call-foreign-flags",
      "interrupt-entry-foreign-stack-routine",
      "interrupt-entry-foreign-stack-registers",
      "interrupt-entry-foreign-flags",
  };
  for (int n = 0; n < kFormatCaseCount; ++n) names.push_back("format-" + std::to_string(n));
  names.insert(names.end(), {"strings", "fpu-control-word", "fpu-double-rounding"});
  return names;
}

TEST(DosboxTest, RuntimeSelftestPassesEveryCheck) {
  DosboxBatch batch;
  batch.programs = {dos_program("SELFTEST.COM")};
  batch.commands = {std::string("SELFTEST ") + kSelftestArgument + " > SELFTEST.TXT", status_zero_mark("SELFTEST")};
  DosboxRun run;
  ASSERT_TRUE(run_dosbox(batch, run));
  ASSERT_TRUE(run.has("SELFTEST.TXT")) << run.listing();

  std::istringstream lines(host_text(run.file("SELFTEST.TXT")));
  std::vector<std::string> passed;
  std::string line, summary;
  int reported = 0;
  while (std::getline(lines, line)) {
    if (line.rfind("ok ", 0) == 0) {
      passed.push_back(line.substr(3));
      ++reported;
    } else if (line.rfind("FAIL ", 0) == 0) {
      ADD_FAILURE() << line;
      ++reported;
    } else if (line.rfind("SELFTEST: ", 0) == 0) {
      summary = line;
    } else {
      ADD_FAILURE() << "stray output: " << line;
    }
  }
  for (const std::string& name : expected_checks()) {
    int seen = 0;
    for (const std::string& p : passed) seen += p == name;
    EXPECT_TRUE(seen == 1 || run.file("SELFTEST.TXT").find("FAIL " + name + ":") != std::string::npos)
        << "check " << name << " did not report";
  }
  EXPECT_EQ(summary, "SELFTEST: " + std::to_string(reported) + " checks, 0 failed");
  EXPECT_TRUE(ended_with(run, "SELFTEST", 0));
}

// --- clicks in a window --------------------------------------------------------------------------

struct CellBox {
  int left, right, top, bottom;
  bool holds(int col, int row) const { return col >= left && col <= right && row >= top && row <= bottom; }
};
constexpr CellBox kDisableCursorButton{38, 56, 0, 2};
constexpr CellBox kExitButton{38, 56, 15, 17};
constexpr Cell kDisableCursorBlank{55, 1};  // a blank cell of the button's label line

// The mouse cursor's cell on the main screen: the one cell whose background is light grey, the
// driver's cursor (AND 77FFh, XOR 7700h) turning the black background of every other cell there
// light grey. None while a button or a compartment is lit.
bool find_cursor(const DosboxWindow& w, Cell& at) {
  int found = 0;
  for (int row = 0; row < kRows; ++row) {
    for (int col = 0; col < kColumns; ++col) {
      if (w.main_colour(col, row) == DosboxWindow::kLightGrey) {
        at = Cell{col, row};
        if (++found > 1) return false;
      }
    }
  }
  return found == 1;
}

// The X pointer that moves the driver's cursor. DOSBox sets the cursor from the pointer's place in
// its window, scaled by the window's size as it sees it, so the scale is learnt from where the
// cursor lands after a move far from the origin (a cell's height of error there is a few per
// cent). Each move then aims at the middle of a box and waits until the cursor shows on another
// cell.
class Pointer {
 public:
  explicit Pointer(const DosboxWindow& w) : w_(w) {}

  // Towards the lower right corner, away from the centre where the reset put the cursor.
  ::testing::AssertionResult calibrate() {
    if (auto landed = move_and_look(CellBox{70, 70, 20, 20}); !landed) return landed;
    x_scale_ = (cursor_.col * 8 + 4.0) / x_;
    y_scale_ = (cursor_.row * 8 + 4.0) / y_;
    return ::testing::AssertionSuccess();
  }

  ::testing::AssertionResult onto(const CellBox& box) {
    for (int attempt = 0; attempt < 3 && !box.holds(cursor_.col, cursor_.row); ++attempt)
      if (auto landed = move_and_look(box); !landed) return landed;
    if (box.holds(cursor_.col, cursor_.row)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the cursor is on (" << cursor_.col << ", " << cursor_.row << ")";
  }

  // With the cursor hidden: the pointer where the scale puts the box's middle.
  bool blind_onto(const CellBox& box) { return aim(box); }

  // For failure messages: the last aim and the scale.
  std::string describe() const {
    return "last aim (" + std::to_string(x_) + ", " + std::to_string(y_) + "), scale " + std::to_string(x_scale_) +
           " x " + std::to_string(y_scale_) + ", cursor last seen on (" + std::to_string(cursor_.col) + ", " +
           std::to_string(cursor_.row) + ")";
  }

 private:
  bool aim(const CellBox& box) {
    x_ = static_cast<int>(std::lround(((box.left + box.right) / 2 * 8 + 4) / x_scale_));
    y_ = static_cast<int>(std::lround(((box.top + box.bottom) / 2 * 8 + 4) / y_scale_));
    return w_.move_pointer(x_, y_);
  }

  ::testing::AssertionResult move_and_look(const CellBox& box) {
    Cell from = cursor_;
    if (!aim(box)) return ::testing::AssertionFailure() << "xdotool mousemove failed";
    auto moved = [&] { return find_cursor(w_, cursor_) && (cursor_.col != from.col || cursor_.row != from.row); };
    if (!w_.wait_until(moved))
      return ::testing::AssertionFailure() << "the cursor did not leave (" << from.col << ", " << from.row << ")";
    return ::testing::AssertionSuccess();
  }

  const DosboxWindow& w_;
  Cell cursor_{40, 12};                      // where the reset centres it
  double x_scale_ = 1.0, y_scale_ = 0.5;     // driver pixels a window pixel, until calibrated
  int x_ = 0, y_ = 0;
};

// The X pointer that moves the cursor of a driver fed by DOSBox's pointing-device BIOS
// (ZEMMOUSE.COM). DOSBox puts its mouse where the pointer is in the window, times the
// sensitivity (in text mode 720 x 200 counts across the window at 100 %, in steps of 8), and
// hands the handler the difference from its last report. So the driver's cursor follows the
// pointer's place, with three catches:
// - At 100 % the window's whole height is 200 counts, which the driver at the reset's ratio of
//   16 mickeys per 8 pixels makes 100 pixels, half the screen: from the centre the cursor gets
//   to row 6 at the window's top edge and no further. kPs2Sensitivity makes the window's height
//   400 pixels of the driver's, its width 2880.
// - Where the pointer was when the driver reset the cursor is unknown, and the first report
//   after the pointer comes into the window carries a stale jump. The driver keeps its cursor in
//   its range, so a stroke to the window's top left corner, longer than the screen, pins the
//   cursor to (0, 0) there; from then on its place is the pointer's times a fixed scale, learnt
//   from one stroke and held as long as the pointer stays over the screen's part of the window.
// - A report of more than 255 counts loses its ninth bit: the pointer moves in steps short
//   enough that even a few of them taken into one report stay below that.
constexpr int kPs2Sensitivity = 400;

class Ps2Pointer {
 public:
  explicit Ps2Pointer(const DosboxWindow& w) : w_(w) {}

  ::testing::AssertionResult calibrate() {
    if (!w_.move_pointer(kEntryX, kEntryY)) return ::testing::AssertionFailure() << "xdotool mousemove failed";
    x_ = kEntryX;
    y_ = kEntryY;
    if (!stroke(0, 0)) return ::testing::AssertionFailure() << "xdotool mousemove failed";
    auto in_corner = [&] { return find_cursor(w_, cursor_) && cursor_.col == 0 && cursor_.row == 0; };
    if (!w_.wait_until(in_corner))
      return ::testing::AssertionFailure() << "the cursor did not stop in the top left corner; " << describe();
    if (!stroke(kProbeX, kProbeY)) return ::testing::AssertionFailure() << "xdotool mousemove failed";
    if (auto settled = settle(); !settled) return settled;
    x_scale_ = (cursor_.col * 8 + 4.0) / x_;
    y_scale_ = (cursor_.row * 8 + 4.0) / y_;
    return ::testing::AssertionSuccess();
  }

  // Aims at the box's middle and looks where the cursor stopped; a miss moves the aim by it.
  ::testing::AssertionResult onto(const CellBox& box) {
    for (int attempt = 0; attempt < 3; ++attempt) {
      if (!aim(box)) return ::testing::AssertionFailure() << "xdotool mousemove failed";
      if (auto settled = settle(); !settled) return settled;
      if (box.holds(cursor_.col, cursor_.row)) return ::testing::AssertionSuccess();
      x_trim_ += (middle_col(box) - cursor_.col) * 8 / x_scale_;
      y_trim_ += (middle_row(box) - cursor_.row) * 8 / y_scale_;
    }
    return ::testing::AssertionFailure() << "the cursor is on (" << cursor_.col << ", " << cursor_.row << ")";
  }

  // With the cursor hidden: the pointer where the scale puts the box's middle.
  bool blind_onto(const CellBox& box) { return aim(box); }

  std::string describe() const {
    return "pointer at (" + std::to_string(x_) + ", " + std::to_string(y_) + "), scale " + std::to_string(x_scale_) +
           " x " + std::to_string(y_scale_) + ", cursor last seen on (" + std::to_string(cursor_.col) + ", " +
           std::to_string(cursor_.row) + ")";
  }

 private:
  // In low on the right, so that the stroke to the corner is longer than the screen both ways.
  static constexpr int kEntryX = 630, kEntryY = 390;
  static constexpr int kProbeX = 100, kProbeY = 150;  // about (56, 18)
  static constexpr int kStepPixels = 4;               // 18 counts across, 8 down

  static int middle_col(const CellBox& box) { return (box.left + box.right) / 2; }
  static int middle_row(const CellBox& box) { return (box.top + box.bottom) / 2; }

  // The pointer to (x, y) in a straight line of short steps.
  bool stroke(int x, int y) {
    int steps = std::max((std::abs(x - x_) + kStepPixels - 1) / kStepPixels,
                         (std::abs(y - y_) + kStepPixels - 1) / kStepPixels);
    int from_x = x_, from_y = y_;
    for (int i = 1; i <= steps; ++i) {
      x_ = from_x + (x - from_x) * i / steps;
      y_ = from_y + (y - from_y) * i / steps;
      if (!w_.move_pointer(x_, y_)) return false;
    }
    return true;
  }

  bool aim(const CellBox& box) {
    return stroke(static_cast<int>(std::lround((middle_col(box) * 8 + 4) / x_scale_ + x_trim_)),
                  static_cast<int>(std::lround((middle_row(box) * 8 + 4) / y_scale_ + y_trim_)));
  }

  // Until the cursor has shown on the same cell for a run of looks at the screen.
  ::testing::AssertionResult settle() {
    constexpr int kSameLooks = 10;
    Cell last{-1, -1};
    int same = 0;
    auto still = [&] {
      Cell now{};
      if (!find_cursor(w_, now)) {
        same = 0;
        return false;
      }
      same = now.col == last.col && now.row == last.row ? same + 1 : 0;
      last = now;
      return same >= kSameLooks;
    };
    if (!w_.wait_until(still)) return ::testing::AssertionFailure() << "the cursor did not come to rest; " << describe();
    cursor_ = last;
    return ::testing::AssertionSuccess();
  }

  const DosboxWindow& w_;
  Cell cursor_{40, 12};
  double x_scale_ = 4.5, y_scale_ = 1.0;  // driver pixels a window pixel, until calibrated
  double x_trim_ = 0, y_trim_ = 0;        // window pixels, from misses
  int x_ = 0, y_ = 0;                     // where the pointer is
};

// In the window: Disable Cursor clicked (its message once up), then EXIT pressed until the screen
// is blank. Steering is Pointer or Ps2Pointer, as the driver gets the pointer.
template <class Steering>
::testing::AssertionResult click_disable_cursor_then_exit(DosboxWindow& w) {
  // The grid's first corner (light grey) and the footer's text (white) are up.
  auto main_screen = [&] {
    return w.has_colour(2, 23, DosboxWindow::kWhite) && w.has_colour(0, 0, DosboxWindow::kLightGrey);
  };
  if (!w.wait_until(main_screen)) return ::testing::AssertionFailure() << "no main screen";
  Steering pointer(w);
  if (auto calibrated = pointer.calibrate(); !calibrated) return calibrated << " (calibration)";
  if (auto on = pointer.onto(kDisableCursorButton); !on) return on << " (Disable Cursor; " << pointer.describe() << ")";
  if (!w.left_button(true)) return ::testing::AssertionFailure() << "xdotool mousedown failed";
  // Lit, the button's cells have a light grey background. The program unlights its rows top to
  // bottom, each in a vertical retrace, and reads the buttons again right after the last, with no
  // wait in between; a write shows in the frame drawn after that retrace. So once the bottom row
  // shows unlit the program has seen the button up, and the next press is a new press.
  auto lit = [&] {
    return w.main_colour(kDisableCursorBlank.col, kDisableCursorBlank.row) == DosboxWindow::kLightGrey;
  };
  auto unlit = [&] {
    return w.main_colour(kDisableCursorButton.right - 1, kDisableCursorButton.bottom) == DosboxWindow::kBlack;
  };
  if (!w.wait_until(lit)) return ::testing::AssertionFailure() << "Disable Cursor did not light";
  if (!w.left_button(false)) return ::testing::AssertionFailure() << "xdotool mouseup failed";
  auto message = [&] {
    if (lit() || !unlit()) return false;
    for (int col = 1; col <= 36; ++col)
      if (!w.blank(col, 21)) return true;
    return false;
  };
  if (!w.wait_until(message)) return ::testing::AssertionFailure() << "no message after Disable Cursor";
  if (!pointer.blind_onto(kExitButton) || !w.left_button(true))
    return ::testing::AssertionFailure() << "xdotool failed";
  // EXIT sets the text mode, which blanks the screen, and the program ends; any other button
  // would show its own screen.
  auto blank_screen = [&] {
    for (int row = 0; row < kRows; ++row)
      for (int col = 0; col < kColumns; ++col)
        if (!w.blank(col, row)) return false;
    return true;
  };
  if (!w.wait_until(blank_screen))
    return ::testing::AssertionFailure() << "EXIT did not blank the screen; " << pointer.describe();
  if (!w.left_button(false)) return ::testing::AssertionFailure() << "xdotool mouseup failed";
  return ::testing::AssertionSuccess();
}

// The host's screen once a click on Disable Cursor has run the test, against a screen of the
// last poll (the EXIT press), the POSITION values aside: DOSBox's cursor was on EXIT by then.
void expect_hosts_screen_after_disable_cursor(const Screen& last_poll) {
  Session host(PcConfig{});
  ASSERT_TRUE(host.run_until([&] { return host.screen_contains("Press any key to EXIT."); }, 10000));
  ASSERT_TRUE(host.goto_cell(47, 1));
  host.click(hand_button::kLeft);
  // The test has run once its message is up and the button is no longer lit.
  ASSERT_TRUE(host.run_until(
      [&] {
        bool unlit = true;
        for (int row = kDisableCursorButton.top; row <= kDisableCursorButton.bottom; ++row)
          unlit = unlit && host.attr_at(kDisableCursorButton.right, row) == 0x07;
        return !host.screen_contains("Press any key to EXIT.") && unlit;
      },
      10000))
      << host.screen_text();
  std::vector<Cell> position;
  for (int col = 43; col <= 55; ++col) position.push_back(Cell{col, 19});
  EXPECT_TRUE(same_screen(host_screen(host), last_poll, position));
}

// A click on Disable Cursor in the window runs the test (its message stays up), and a click on
// EXIT ends the program with status 0. Each step waits for what the screen shows: the main
// screen, the cursor on the button, the button lit while the left button is down, the message
// once it is up, the screen blank after EXIT. Then STANDIN.COM's copy of the last poll equals
// the host's screen after the same click.
TEST(DosboxWindowTest, ClickRunsTestAndExitEndsProgram) {
  DosboxBatch batch;
  batch.programs = {dos_program("ZEMTEST.COM"), dos_program("STANDIN.COM"), dos_program("SCRDUMP.COM")};
  batch.commands = {"STANDIN > NUL", "ZEMTEST", status_zero_mark("ZEMTEST"), "SCRDUMP LAST.SCR > DUMP.TXT"};
  DosboxRun run;
  ASSERT_TRUE(run_dosbox_windowed(batch, run, click_disable_cursor_then_exit<Pointer>));
  EXPECT_TRUE(ended_with(run, "ZEMTEST", 0));
  ASSERT_EQ(run.file("LAST.SCR").size(), kDumpBytes) << run.listing();
  EXPECT_EQ(host_text(run.file("DUMP.TXT")), "SCRDUMP: STANDIN's copy of the last poll.\n");
  expect_hosts_screen_after_disable_cursor(dumped_screen(run.file("LAST.SCR")));
}

// The same with ZEMMOUSE.COM on DOSBox's pointing-device BIOS: ZEMTEST.COM accepts it and its
// main screen names the PS/2 mode; the X pointer moves the cursor through the BIOS's reports; the
// clicks run Disable Cursor and EXIT, which ends the program with status 0. HOOK.COM, in front of
// the driver, passes every call on and keeps the screen of each poll, as STANDIN.COM does.
TEST(DosboxWindowTest, ZemmouseOnTheBiosDrivesTheProgram) {
  DosboxBatch batch;
  batch.programs = {dos_program("ZEMMOUSE.COM"), dos_program("HOOK.COM"), dos_program("ZEMTEST.COM"),
                    dos_program("SCRDUMP.COM")};
  batch.commands = {"ZEMMOUSE > LOAD.TXT",        status_zero_mark("ZEMMOUSE"),
                    "HOOK 33 > NUL",              "ZEMTEST",
                    status_zero_mark("ZEMTEST"), "SCRDUMP LAST.SCR > DUMP.TXT"};
  batch.mouse_sensitivity_percent = kPs2Sensitivity;
  DosboxRun run;
  ASSERT_TRUE(run_dosbox_windowed(batch, run, click_disable_cursor_then_exit<Ps2Pointer>));
  EXPECT_EQ(host_text(run.file("LOAD.TXT")), "ZEMMOUSE 8.00: driver loaded for a PS/2 mouse.\n") << run.listing();
  EXPECT_TRUE(ended_with(run, "ZEMMOUSE", 0));
  EXPECT_TRUE(ended_with(run, "ZEMTEST", 0));
  ASSERT_EQ(run.file("LAST.SCR").size(), kDumpBytes) << run.listing();
  EXPECT_EQ(host_text(run.file("DUMP.TXT")), "SCRDUMP: STANDIN's copy of the last poll.\n");
  Screen last = dumped_screen(run.file("LAST.SCR"));
  std::string mode_label;
  for (int row = 0; row < kRows; ++row)
    if (last.row_text(row).find("PS/2 Mode") != std::string::npos) mode_label = last.row_text(row);
  EXPECT_NE(mode_label, "") << "no PS/2 mode label on the main screen";
  expect_hosts_screen_after_disable_cursor(last);
}


// --- ZEMMOUSE.COM, the driver as a resident program, on DOSBox's BIOS ----------------------------

// ZEMMOUSE.COM finds DOSBox's pointing device through INT 15h C2h and takes INT 33h over from
// DOSBox's own driver: a second copy says it is loaded, /U unloads it, and a third loads again.
TEST(DosboxTest, ZemmouseLoadsOnTheBiosPointingDevice) {
  DosboxBatch batch;
  batch.programs = {dos_program("ZEMMOUSE.COM")};
  batch.commands = {"ZEMMOUSE > LOAD.TXT", status_zero_mark("LOAD"),
                    "ZEMMOUSE > TWICE.TXT", status_mark("TWICE", 3),
                    "ZEMMOUSE /U > UNLOAD.TXT", status_zero_mark("UNLOAD"),
                    "ZEMMOUSE > AGAIN.TXT", status_zero_mark("AGAIN")};
  DosboxRun run;
  ASSERT_TRUE(run_dosbox(batch, run));
  EXPECT_EQ(host_text(run.file("LOAD.TXT")), "ZEMMOUSE 8.00: driver loaded for a PS/2 mouse.\n") << run.listing();
  EXPECT_TRUE(ended_with(run, "LOAD", 0));
  EXPECT_EQ(host_text(run.file("TWICE.TXT")), "ZEMMOUSE: the driver is already loaded.\n");
  EXPECT_TRUE(ended_with(run, "TWICE", 3));
  EXPECT_EQ(host_text(run.file("UNLOAD.TXT")), "ZEMMOUSE: the driver is unloaded.\n");
  EXPECT_TRUE(ended_with(run, "UNLOAD", 0));
  EXPECT_EQ(host_text(run.file("AGAIN.TXT")), "ZEMMOUSE 8.00: driver loaded for a PS/2 mouse.\n");
  EXPECT_TRUE(ended_with(run, "AGAIN", 0));
}

// /U is refused with its one line and status 3 while a program loaded after the driver has
// hooked one of the vectors the driver would give back; the driver stays loaded.
TEST(DosboxTest, ZemmouseUnloadRefusedBehindALaterHook) {
  for (const char* vector : {"33", "10"}) {
    SCOPED_TRACE(std::string("INT ") + vector + "h hooked");
    DosboxBatch batch;
    batch.programs = {dos_program("ZEMMOUSE.COM"), dos_program("HOOK.COM")};
    batch.commands = {"ZEMMOUSE > NUL",
                      std::string("HOOK ") + vector + " > HOOK.TXT",
                      "ZEMMOUSE /U > UNLOAD.TXT",
                      status_mark("UNLOAD", 3),
                      "ZEMMOUSE > AGAIN.TXT"};
    DosboxRun run;
    ASSERT_TRUE(run_dosbox(batch, run));
    ASSERT_EQ(host_text(run.file("HOOK.TXT")), std::string("HOOK: INT ") + vector + "h hooked.\n") << run.listing();
    EXPECT_EQ(host_text(run.file("UNLOAD.TXT")),
              "ZEMMOUSE: cannot unload: a program loaded later has hooked an interrupt the driver uses; unload it "
              "first.\n");
    EXPECT_TRUE(ended_with(run, "UNLOAD", 3));
    EXPECT_EQ(host_text(run.file("AGAIN.TXT")), "ZEMMOUSE: the driver is already loaded.\n");
  }
}

#else

TEST(DosboxTest, NeedsTheDosBuild) { GTEST_SKIP() << "the DOS build is off (ZEM_DOS)"; }

#endif

}  // namespace
