#include "soak_fixture.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>

#include "cp437.h"
#include "hand.h"
#include "kbc.h"
#include "keyboard.h"
#include "machine.h"
#include "mouse_driver.h"
#include "player.h"
#include "program/golden_screen.h"
#include "script.h"
#include "session.h"
#include "video.h"

namespace {

// --- the screen ----------------------------------------------------------------------------------

constexpr int kCells = kTextColumns * kTextRows;

// The screen as the user sees it through the mouse cursor: where the driver's software cursor is
// drawn, the cell it covers (the word the driver saved) stands in its place. A text written over
// the visible cursor is in text memory only, and goes when the driver puts its saved word back:
// what memory holds at the cursor's cell is kept beside it.
struct Screen {
  uint8_t ch[kCells] = {};
  uint8_t at[kCells] = {};
  int cursor = -1;  // the cell under the drawn cursor, if any
  uint8_t memory_ch = 0, memory_at = 0;
  // The cell is (c, a), under the cursor either as the driver will put it back or as memory has it.
  bool cell_is(int i, uint8_t c, uint8_t a) const {
    return (ch[i] == c && at[i] == a) || (i == cursor && memory_ch == c && memory_at == a);
  }
  uint8_t char_at(int col, int row) const { return ch[row * kTextColumns + col]; }
  uint8_t attr_at(int col, int row) const { return at[row * kTextColumns + col]; }
  std::string text(int col, int row, int length) const {
    std::string out;
    for (int i = 0; i < length && row * kTextColumns + col + i < kCells; ++i)
      out += static_cast<char>(ch[row * kTextColumns + col + i]);
    return out;
  }
  bool has(int col, int row, const std::string& cp437) const {
    return text(col, row, static_cast<int>(cp437.size())) == cp437;
  }
  std::string utf8_row(int row) const { return cp437_to_utf8(ch + row * kTextColumns, kTextColumns); }
};

Screen seen_screen(const Pc& pc) {
  Screen s;
  const uint8_t* text = video_text(pc);
  for (int i = 0; i < kCells; ++i) {
    s.ch[i] = text[2 * i];
    s.at[i] = text[2 * i + 1];
  }
  const MouseDriver& d = pc.mouse_driver;
  if (d.drawn && d.drawn_segment == video_segment(pc) && d.drawn_offset / 2 < kCells) {
    s.cursor = d.drawn_offset / 2;
    s.memory_ch = s.ch[s.cursor];
    s.memory_at = s.at[s.cursor];
    s.ch[s.cursor] = static_cast<uint8_t>(d.saved_word & 0xFF);
    s.at[s.cursor] = static_cast<uint8_t>(d.saved_word >> 8);
  }
  return s;
}

std::string screen_dump(const Screen& s) {
  std::string out;
  for (int row = 0; row < kTextRows; ++row) {
    char number[8];
    std::snprintf(number, sizeof number, "%02d|", row);
    out += number + s.utf8_row(row) + "|\n";
  }
  return out;
}

// --- the stored main screen ------------------------------------------------------------------------

struct Golden {
  uint8_t ch[kCells] = {};
  uint8_t at[kCells] = {};
};

// The stored screen of tests/program/golden, read by the program tests' own parser.
bool read_golden(const std::string& name, Golden& g, std::string& error) {
  GoldenScreen stored;
  if (!load_golden(name, stored, error)) return false;
  for (int row = 0; row < kTextRows; ++row) {
    for (int col = 0; col < kTextColumns; ++col) {
      g.ch[row * kTextColumns + col] = stored.char_at(col, row);
      g.at[row * kTextColumns + col] = stored.attr_at(col, row);
    }
  }
  return true;
}

// The main screen on the monochrome adapter takes each element's monochrome attribute: the grid,
// the panels and the mouse picture 07h, the mode label reverse video.
bool mono_from_colour(Golden& g, std::string& error) {
  for (int i = 0; i < kCells; ++i) {
    switch (g.at[i]) {
      case 0x07:
      case 0x0F:
      case 0x0A:
        g.at[i] = 0x07;
        break;
      case 0x0C:
        g.at[i] = 0x70;
        break;
      default:
        error = "no monochrome attribute for colour attribute " + std::to_string(g.at[i]);
        return false;
    }
  }
  return true;
}

// The stored screens show the mouse cursor where the driver's reset put it, on cell (40, 12) of
// the grid, with the driver's default masks (the attribute inverted); under it is the grid's own
// attribute, that of the cell beside it.
constexpr int kStoredCursorCell = 12 * kTextColumns + 40;

bool golden_for(const SoakSetup& setup, Golden& g, std::string& error) {
  bool ok = setup.golden[0] != '\0' ? read_golden(setup.golden, g, error) : read_golden(setup.colour_golden, g, error);
  if (!ok) return false;
  g.at[kStoredCursorCell] = g.at[kStoredCursorCell - 1];
  return setup.golden[0] != '\0' || mono_from_colour(g, error);
}

// --- what the main screen may show besides the stored picture --------------------------------------

struct Attrs {
  uint8_t plain, lit, notice, range_footer, range_mark, compartment_up, compartment_down, readout_title;
};
constexpr Attrs kColourAttrs{0x0F, 0x7E, 0x8F, 0x0F, 0x7F, 0x00, 0x70, 0xFF};
constexpr Attrs kMonoAttrs{0x07, 0x70, 0x87, 0x87, 0x77, 0x07, 0x70, 0x87};

constexpr int kGridCols = 57, kGridRows = 18, kButtons = 18;
constexpr int kMessageCol = 1, kMessageWidth = 36;

// One row of the message area, columns 1-36, as (character, attribute) cells.
struct MessageRow {
  uint8_t ch[kMessageWidth];
  uint8_t at[kMessageWidth];
};

MessageRow blank_row(uint8_t attr) {
  MessageRow r;
  std::fill(r.ch, r.ch + kMessageWidth, ' ');
  std::fill(r.at, r.at + kMessageWidth, attr);
  return r;
}

MessageRow with_text(MessageRow r, int col, const std::string& text, uint8_t attr) {
  for (size_t i = 0; i < text.size(); ++i) {
    r.ch[col - kMessageCol + i] = static_cast<uint8_t>(text[i]);
    r.at[col - kMessageCol + i] = attr;
  }
  return r;
}

class MainScreen {
 public:
  bool load(const SoakSetup& setup, std::string& error) {
    three_buttons_ = setup.mouse == MouseType::PcMouse;
    a_ = setup.display == DisplayType::Mono ? kMonoAttrs : kColourAttrs;
    if (!golden_for(setup, g_, error)) return false;
    // Between tests the message area holds the footer prompt (either one), or what the cursor
    // tests leave there: the Disable Cursor notice, whose prompt covers the footer from column 1
    // (the last cell of the longer footer stays), and the Enable Cursor notice of a right press.
    // Each row is a list of the states its cells may come from.
    const MessageRow blank = blank_row(a_.plain);
    allowed_[0] = {blank};
    allowed_[1] = {blank, with_text(blank, 12, "HIDE  CURSOR", a_.notice),
                   with_text(blank, 12, "SHOW  CURSOR", a_.notice)};
    allowed_[2] = {blank};
    const MessageRow exit_footer = with_text(blank, 2, "Press any key to EXIT.", a_.plain);
    const MessageRow range_footer = with_text(blank, 2, "Press right button to reset range.", a_.range_footer);
    const std::string show_prompt = "Press Right button to show cursor.";
    allowed_[3] = {exit_footer, range_footer, with_text(exit_footer, 1, show_prompt, a_.notice),
                   with_text(range_footer, 1, show_prompt, a_.notice)};
    return true;
  }

  const Attrs& attrs() const { return a_; }

  // The grid button lit while its test runs: one of its three rows lit from end to end.
  int lit_cell(const Screen& s) const {
    for (int k = 0; k < kButtons; ++k) {
      for (int r = 0; r < 3; ++r) {
        int row = 3 * (k / 3) + r, col0 = 19 * (k % 3);
        bool all = true;
        for (int c = col0; c < col0 + 19 && all; ++c) all = s.attr_at(c, row) == a_.lit;
        if (all) return k;
      }
    }
    return -1;
  }

  // Every cell of the grid as stored: no test has the screen.
  bool grid_intact(const Screen& s) const {
    for (int row = 0; row < kGridRows; ++row)
      for (int col = 0; col < kGridCols; ++col)
        if (!s.cell_is(row * kTextColumns + col, g_.ch[row * kTextColumns + col], g_.at[row * kTextColumns + col]))
          return false;
    return true;
  }

  // The differences from the stored screen outside what lives: the POSITION and RANGE values,
  // the RANGE title's mark, the compartments' up and down look, and the message area's states.
  // Cells that DOS's line input may have echoed outside its field are counted in echo_cells
  // instead.
  std::string differences(const Screen& s, int& echo_cells) const {
    std::ostringstream diff;
    echo_cells = 0;
    for (int row = 0; row < kTextRows; ++row) {
      for (int col = 0; col < kTextColumns; ++col) {
        if (row >= 20 && row <= 23 && col >= kMessageCol && col < kMessageCol + kMessageWidth) continue;
        int i = row * kTextColumns + col;
        bool ok = cell_ok(col, row, s.ch[i], s.at[i]) || (i == s.cursor && cell_ok(col, row, s.memory_ch, s.memory_at));
        if (ok) continue;
        if (dos_echo_cell(col, row) && s.at[i] == g_.at[i])
          ++echo_cells;
        else
          diff << cell_change(col, row, g_.ch[i], g_.at[i], s.ch[i], s.at[i]);
      }
    }
    for (int r = 0; r < 4; ++r) {
      int row = 20 + r;
      if (!message_row_ok(s, row, allowed_[r]))
        diff << " message row " << row << " |" << cp437_to_utf8(s.ch + row * kTextColumns + kMessageCol, kMessageWidth)
             << "|";
    }
    return diff.str();
  }

  // The screen but for what moves by itself on the main screen (the POSITION values and the
  // compartments), for telling when painting has stopped. FNV-1a.
  uint64_t still_part_hash(const Screen& s) const {
    uint64_t h = 1469598103934665603ull;
    for (int i = 0; i < kCells; ++i) {
      int col = i % kTextColumns, row = i / kTextColumns;
      if ((row == 19 && col >= 39 && col <= 55) || compartment(col, row)) continue;
      h = (h ^ s.ch[i]) * 1099511628211ull;
      h = (h ^ s.at[i]) * 1099511628211ull;
    }
    return h;
  }

  std::string golden_dump() const {
    std::string out = "text\n";
    for (int row = 0; row < kTextRows; ++row) {
      char number[8];
      std::snprintf(number, sizeof number, "%02d|", row);
      out += number + cp437_to_utf8(g_.ch + row * kTextColumns, kTextColumns) + "|\n";
    }
    out += "attributes\n";
    for (int row = 0; row < kTextRows; ++row) {
      char cell[8];
      std::snprintf(cell, sizeof cell, "%02d|", row);
      out += cell;
      for (int col = 0; col < kTextColumns; ++col) {
        std::snprintf(cell, sizeof cell, "%02X", g_.at[row * kTextColumns + col]);
        out += cell;
      }
      out += "|\n";
    }
    return out;
  }

 private:
  // The POSITION and RANGE values, each a whole line inside its panel: a value of four or five
  // characters (a negative one, after a range test allowed it) runs past its field.
  static bool live_text(int col, int row) { return (row == 19 || row == 22 || row == 23) && col >= 39 && col <= 55; }
  static bool range_title(int col, int row) { return row == 21 && col >= 45 && col <= 49; }
  static bool position_title(int col, int row) { return row == 18 && col >= 43 && col <= 50; }
  // The echo of DOS buffered input in the number fields (rows 21 and 22) can leave its field:
  // Esc starts the line again on the next row, indented to DOS's own output column, which the
  // program's cursor moves never changed (column 0); a Tab expands to that column's next
  // multiple of 8. What is echoed there stays (the program repaints only its field), over the
  // message box's edges and the panels beside it. The teletype keeps each cell's attribute.
  static bool dos_echo_cell(int, int row) { return row >= 21 && row <= 24; }

 public:
  // The Read Btn. & Pos. readout makes the POSITION title blink and puts it back when it ends
  // without hiding the mouse cursor: a letter the cursor stood on comes back blinking when the
  // driver restores the word it saved. The program's own quirk, counted but let pass.
  bool position_title_blinking(const Screen& s) const {
    for (int col = 43; col <= 50; ++col)
      if (s.attr_at(col, 18) == a_.readout_title) return true;
    return false;
  }

 private:
  bool compartment(int col, int row) const {
    if (row < 12 || row > 15) return false;
    if (three_buttons_) return (col >= 60 && col <= 64) || (col >= 66 && col <= 70) || (col >= 72 && col <= 76);
    return (col >= 60 && col <= 67) || (col >= 69 && col <= 76);
  }
  // One cell outside the message area against the stored one and what may live there.
  bool cell_ok(int col, int row, uint8_t c, uint8_t a) const {
    int i = row * kTextColumns + col;
    bool char_ok = c == g_.ch[i] || live_text(col, row);
    bool attr_ok = a == g_.at[i] || (range_title(col, row) && a == a_.range_mark) ||
                   (position_title(col, row) && a == a_.readout_title) ||
                   (compartment(col, row) && (a == a_.compartment_up || a == a_.compartment_down));
    return char_ok && attr_ok;
  }
  // Each cell of a message row holds what one of the row's states puts there. The notices are
  // written over the visible mouse cursor, so a cell of one may keep what the driver saved under
  // the cursor (the blank or the footer's letter) until the area is cleared.
  static bool message_row_ok(const Screen& s, int row, const std::vector<MessageRow>& states) {
    for (int i = 0; i < kMessageWidth; ++i) {
      bool ok = false;
      for (const MessageRow& m : states) ok = ok || s.cell_is(row * kTextColumns + kMessageCol + i, m.ch[i], m.at[i]);
      if (!ok) return false;
    }
    return true;
  }
  static std::string cell_change(int col, int row, uint8_t want_ch, uint8_t want_at, uint8_t got_ch, uint8_t got_at) {
    char text[64];
    std::snprintf(text, sizeof text, " (%d, %d) %02X%02X->%02X%02X", col, row, want_at, want_ch, got_at, got_ch);
    return text;
  }

  Golden g_;
  Attrs a_ = kColourAttrs;
  bool three_buttons_ = false;
  std::vector<MessageRow> allowed_[4];
};

// --- the grid's buttons --------------------------------------------------------------------------

const char* const kButtonNames[kButtons] = {"Reset",
                                            "Enable Cursor",
                                            "Disable Cursor",
                                            "Read Btn. & Pos.",
                                            "Set Cursor Pos.",
                                            "Get Btn. Press",
                                            "Get Btn. Release",
                                            "Set X Range",
                                            "Set Y Range",
                                            "Text Cursor",
                                            "Motion Number",
                                            "Movement/Pixel",
                                            "Conditional OFF",
                                            "PS/2 Mouse Attr.",
                                            "Resolution",
                                            "Report Rate",
                                            "Tracking Speed",
                                            "EXIT"};

enum Button : int {
  kReset,
  kEnableCursor,
  kDisableCursor,
  kReadButtons,
  kSetPosition,
  kGetPress,
  kGetRelease,
  kSetXRange,
  kSetYRange,
  kTextCursor,
  kMotionNumber,
  kMovementPixel,
  kConditionalOff,
  kPs2Attr,
  kResolution,
  kReportRate,
  kTrackingSpeed,
  kExit
};

// How long a user may stay on a screen before the watchdog takes it out: the screens that end by
// themselves within a few pauses, and the ones the user works in.
Micros screen_bound(int cell) {
  switch (cell) {
    case kReset:
    case kEnableCursor:
    case kDisableCursor:
    case kExit:
      return 20 * kMicrosPerSecond;
    case kPs2Attr:
      return 300 * kMicrosPerSecond;
    case kReportRate:
      return 180 * kMicrosPerSecond;
    default:
      return 120 * kMicrosPerSecond;
  }
}

// The screens whose only ways out are mouse buttons.
bool mouse_only(int cell) {
  switch (cell) {
    case kGetPress:
    case kGetRelease:
    case kTextCursor:
    case kMotionNumber:
    case kResolution:
    case kTrackingSpeed:
      return true;
    default:
      return false;
  }
}

constexpr Micros kBootBound = 20 * kMicrosPerSecond;
constexpr Micros kDamagedBound = 3 * kMicrosPerSecond;

// --- watching every frame ------------------------------------------------------------------------

enum class Where : uint8_t { Boot, Main, Test };

// Follows the program at every vertical retrace: which test has the screen (its grid button is
// lit, or the screen it covered the grid with stands), and whether the main screen came back as
// stored once the test is over (no button lit, the grid whole, the POSITION values painted).
class Watch {
 public:
  explicit Watch(const MainScreen& model) : model_(model) {}

  void frame(const Pc& pc) {
    Screen s = seen_screen(pc);
    Micros now = pc.clock.now;
    uint64_t h = model_.still_part_hash(s);
    if (h != hash_) {
      hash_ = h;
      changed_at_ = now;
    }
    int lit = model_.lit_cell(s);
    if (lit >= 0) {
      if (where != Where::Test || cell != lit) {
        where = Where::Test;
        cell = lit;
        since = now;
        ++entries[lit];
      }
      check_due = true;
      damaged_since = -1;
      return;
    }
    if (model_.grid_intact(s) && position_painted(s)) {
      if (where != Where::Main) {
        where = Where::Main;
        since = now;
      }
      // Once the screen stands still: a clearing of the message area takes a retrace a row.
      if (check_due && settled(s, now)) {
        check(s, "after a return to the main screen", true);
        check_due = false;
      }
      damaged_since = -1;
    } else if (where == Where::Main && damaged_since < 0) {
      damaged_since = now;
    }
  }

  // A comparison of the main screen now (the user looks at it before acting).
  void check(const Screen& s, const char* when, bool after_return = false) {
    ++checks;
    if (after_return && model_.position_title_blinking(s)) ++blinking_titles;
    if (!mismatch.empty()) return;
    int echo_cells = 0;
    std::string diff = model_.differences(s, echo_cells);
    if (after_return && echo_cells > 0) ++dos_echoes;
    if (diff.empty()) return;
    mismatch = std::string("the main screen ") + when +
               " differs from the stored one (cell wanted->found, attribute and "
               "character):" +
               diff + "\n" + screen_dump(s);
  }

  // Nothing but the live panels changed for a few frames, and nothing since the last frame.
  bool settled(const Screen& s, Micros now) const {
    return model_.still_part_hash(s) == hash_ && now - changed_at_ >= kSettleUs;
  }

  static bool position_painted(const Screen& s) {
    std::string values = s.text(43, 19, 11);
    return values.find_first_of("0123456789") != std::string::npos;
  }

  const MainScreen& model_;
  Where where = Where::Boot;
  int cell = -1;
  Micros since = 0;
  Micros damaged_since = -1;
  bool check_due = true;
  long checks = 0;
  long blinking_titles = 0;  // returns that found a letter of the POSITION title blinking
  long dos_echoes = 0;       // returns that found DOS's echo of a number field outside the field
  long entries[kButtons] = {};
  std::string mismatch;

 private:
  static constexpr Micros kSettleUs = 45 * kMicrosPerMs;  // three frames
  uint64_t hash_ = 0;
  Micros changed_at_ = 0;
};

// The player's session with the watch at every frame. It only reads the PC, so a script replays
// the same run without it.
class WatchedSession : public Session {
 public:
  WatchedSession(const PcConfig& config, Watch* watch) : Session(config), watch_(watch) {}
  WatchedSession(const PcConfig& config, std::vector<uint8_t> image, Watch* watch)
      : Session(config, std::move(image), {}), watch_(watch) {}
  void frame(Pc& pc) override {
    watch_->frame(pc);
    Session::frame(pc);
  }

 private:
  Watch* watch_;
};

// --- the random numbers --------------------------------------------------------------------------

// splitmix64: the same sequence on every platform and library.
class Dice {
 public:
  explicit Dice(uint64_t seed) : state_(seed) {}
  uint64_t next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  int below(int n) { return n <= 0 ? 0 : static_cast<int>(next() % static_cast<uint64_t>(n)); }
  int between(int lo, int hi) { return lo + below(hi - lo + 1); }
  bool chance(double p) { return static_cast<double>(next() >> 11) / 9007199254740992.0 < p; }
  // An index chosen by weight.
  int pick(const std::vector<double>& weights) {
    double total = 0;
    for (double w : weights) total += w;
    double x = static_cast<double>(next() >> 11) / 9007199254740992.0 * total;
    for (size_t i = 0; i < weights.size(); ++i) {
      if (x < weights[i]) return static_cast<int>(i);
      x -= weights[i];
    }
    return static_cast<int>(weights.size()) - 1;
  }

 private:
  uint64_t state_;
};

const char* const kButtonWords[3] = {"left", "right", "middle"};

// --- one run ------------------------------------------------------------------------------------

// The PS/2 screens' states the user acts on (waiting for a choice, a number or an answer).
enum class Ps2State : uint8_t {
  Busy,
  PsOnly,
  Submenu,
  RateList,
  ResolutionList,
  PackageList,
  CommandList,
  Echo,
  Question
};

struct ListShape {
  int count, width, per_row, prompt_col, prompt_row;
  int left, right, top, bottom;  // the pointer's confinement, in cells
};
constexpr ListShape kRateList{7, 14, 3, 22, 10, 3, 44, 8, 10};
constexpr ListShape kResolutionList{4, 17, 3, 25, 9, 3, 53, 8, 9};
constexpr ListShape kPackageList{8, 13, 3, 34, 10, 3, 41, 8, 10};
constexpr ListShape kCommandList{8, 23, 2, 8, 12, 3, 48, 8, 11};

const char* const kPs2ItemNames[9] = {"1) Enable / Disable", "2) Reset Device",     "3) Set Report Rate",
                                      "4) Set Resolution",   "5) Read Device Type", "6) Init. & Set Data Package",
                                      "7) Switch Scaling",   "8) Mouse Commands",   "9) EXIT"};
const char* const kCommandNames[8] = {"1) Resend",        "2) Set Default",       "3) Set Remote Mode",
                                      "4) Set Wrap Mode", "5) Set Stream Mode",   "6) Reset Wrap Mode",
                                      "7) Read Data",     "8) EXIT to PS/2 Attr."};

class Soak {
 public:
  Soak(const SoakSetup& setup, const SoakOptions& options, SoakResult& result)
      : setup_(setup), options_(options), result_(result), dice_(soak_seed(setup, options.seed)) {
    if (!options.executable.empty()) {
      std::ifstream in(options.executable, std::ios::binary);
      image_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
  }

  void run() {
    std::string error;
    if (!model_.load(setup_, error)) return stop(error);
    if (!options_.executable.empty() && image_.empty()) return stop("cannot read " + options_.executable);
    result_.log_path =
        (std::filesystem::path(options_.log_dir) / (std::string("soak-") + setup_.name + ".txt")).string();
    auto started = std::chrono::steady_clock::now();
    while (!stop_ && result_.actions < options_.actions) {
      boot();
      while (!stop_ && !pc_failed_ && result_.actions < options_.actions && session_ && !session_->ended()) act();
      if (session_) finish_pc();
    }
    result_.wall_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  }

 private:
  // --- PCs ---

  PcConfig config() const {
    PcConfig c;
    c.mouse = setup_.mouse;
    c.display = setup_.display;
    return c;
  }

  std::string environment() const {
    const char* mouse = setup_.mouse == MouseType::Ps2      ? "ps2"
                        : setup_.mouse == MouseType::Serial ? "serial"
                                                            : "pcmouse";
    return std::string("ZEM_MOUSE=") + mouse +
           " ZEM_DISPLAY=" + (setup_.display == DisplayType::Mono ? "mono" : "color");
  }

  // The player's option that runs the same executable, with its space; "" for the built-in program.
  std::string exe_option() const { return image_.empty() ? "" : "--exe " + options_.executable + " "; }

  // What the watch of a PC counted goes into the run's figures.
  void absorb_watch() {
    if (!watch_) return;
    result_.main_checks += watch_->checks;
    if (watch_->blinking_titles > 0)
      result_.quirks["POSITION title letter left blinking under the mouse cursor (returns)"] += watch_->blinking_titles;
    if (watch_->dos_echoes > 0)
      result_.quirks["DOS echo of a number field left outside the field (Esc, Tab) (returns)"] += watch_->dos_echoes;
    for (int k = 0; k < kButtons; ++k) result_.reached[kButtonNames[k]] += watch_->entries[k];
    watch_.reset();
  }

  void boot() {
    watch_ = std::make_unique<Watch>(model_);
    session_ = image_.empty() ? std::make_unique<WatchedSession>(config(), watch_.get())
                              : std::make_unique<WatchedSession>(config(), image_, watch_.get());
    ++result_.pcs;
    pc_actions_ = 0;
    pc_failed_ = false;
    exit_clicked_ = false;
    gain_x_ = gain_y_ = 0;
    failed_aims_ = 0;
    noted_screen_.clear();
    log_.clear();
    log_file_.close();
    log_file_.open(result_.log_path, std::ios::trunc);
    note("zemtest soak of " + std::string(setup_.name) + ", seed " + std::to_string(options_.seed) + " (user " +
         std::to_string(soak_seed(setup_, options_.seed)) + "), PC " + std::to_string(result_.pcs) + ", from action " +
         std::to_string(result_.actions));
    note("replay: " + environment() + " zemtest-play " + exe_option() + result_.log_path);
  }

  // The program ended, or the user was left with no way to go on: this PC is done.
  void finish_pc() {
    if (session_->ended() && !pc_failed_) {
      if (session_->exit_status() != 0)
        fail("the program ended with status " + std::to_string(session_->exit_status()));
      if (exit_clicked_) ++result_.reached[kButtonNames[kExit]];
      ++result_.ended_by[exit_clicked_ ? "the EXIT button" : last_key_kind_];
    }
    result_.virtual_seconds += static_cast<double>(session_->now()) / kMicrosPerSecond;
    result_.last_log = log_;
    result_.last_state = session_->screen_text() + session_->state();
    session_.reset();
    absorb_watch();
  }

  Pc& pc() { return session_->pc(); }
  Screen screen() { return seen_screen(pc()); }
  Micros now() const { return session_->now(); }

  // --- running script lines ---

  void note(const std::string& text) {
    std::string line = "# " + text + "\n";
    log_ += line;
    log_file_ << line << std::flush;
  }

  // One command of the script language, run as zemtest-play runs it, and written to the log first
  // (so the log is whole even when a sanitizer stops the process inside the command).
  void run(const std::string& line) {
    if (stop_ || pc_failed_ || !session_ || session_->ended()) return;
    log_ += line + "\n";
    log_file_ << line << "\n" << std::flush;
    ScriptParse parsed = parse_script_line(line, 1);
    if (!parsed.ok) return stop("the soak wrote a line the player cannot parse: " + line + ": " + parsed.error);
    // One line as the player runs the lines of a script, with no run-on at its end (the player
    // gives the program that only after a whole script): the log replays to the same machine.
    std::ostream discard(nullptr);
    std::ostringstream err;
    std::istringstream one(line);
    if (play_lines(*session_, one, false, "soak", discard, err) != kPlayPassed && session_->crash().empty())
      return stop("the player refused " + line + ": " + err.str());
    check_pc();
  }

  void check_pc() {
    if (!session_->crash().empty()) return fail("the program stopped: " + session_->crash());
    if (!pc().faults.empty()) return fail("the PC could not honour a request: " + pc().faults.front());
    if (!watch_->mismatch.empty()) return fail(watch_->mismatch);
  }

  void wait(int ms) { run("wait " + std::to_string(ms)); }
  void key(const char* name) {
    std::string n = name;
    last_key_kind_ = n == "ctrl-c" || n == "ctrl-break" ? "Ctrl-C or Ctrl-Break" : "a key";
    run("key " + n);
  }
  void type(const std::string& text) {
    if (text.empty()) return;
    last_key_kind_ = "a key";
    run("type " + script_quoted(text));
  }
  void click(int b) { run(std::string("click ") + kButtonWords[b]); }
  void press(int b) { run(std::string("press ") + kButtonWords[b]); }
  void release(int b) { run(std::string("release ") + kButtonWords[b]); }
  void move(int dx, int dy, int ms) {
    run("move " + std::to_string(dx) + " " + std::to_string(dy) + " " + std::to_string(ms));
  }

  // --- the hand and the eyes ---

  // Moves the hand until the driver's cursor stands on the cell, looking at the cursor after each
  // stroke and learning how far a count takes it (ratio, resolution, scaling, even a negative
  // ratio); gives up when the cursor does not follow (a range holds it, a device is silent).
  bool aim(int col, int row) {
    PointerInfo p = mouse_driver_pointer(pc());
    if (gain_x_ == 0 || ratio_x_ != p.ratio_x || ratio_y_ != p.ratio_y) {
      ratio_x_ = p.ratio_x;
      ratio_y_ = p.ratio_y;
      gain_x_ = std::clamp(p.ratio_x / 8.0, -64.0, 64.0);
      gain_y_ = std::clamp(p.ratio_y / 8.0, -64.0, 64.0);
      if (gain_x_ == 0) gain_x_ = 1;
      if (gain_y_ == 0) gain_y_ = 2;
    }
    int still = 0;
    for (int stroke = 0; stroke < 7 && !pc_failed_ && !stop_ && !session_->ended(); ++stroke) {
      p = mouse_driver_pointer(pc());
      if (p.x / 8 == col && p.y / 8 == row) {
        failed_aims_ = 0;
        return true;
      }
      int ex = col * 8 + 4 - p.x, ey = row * 8 + 4 - p.y;
      int cx = std::clamp(static_cast<int>(ex * gain_x_), -900, 900);
      int cy = std::clamp(static_cast<int>(ey * gain_y_), -900, 900);
      if (cx == 0 && p.x / 8 != col) cx = ex > 0 ? 1 : -1;
      if (cy == 0 && p.y / 8 != row) cy = ey > 0 ? 1 : -1;
      int span = std::clamp(std::max(std::abs(cx), std::abs(cy)) * 3 / 2, 40, 900);
      move(cx, cy, span);
      if (!session_ || session_->ended()) return false;
      PointerInfo q = mouse_driver_pointer(pc());
      learn(gain_x_, cx, q.x - p.x);
      learn(gain_y_, cy, q.y - p.y);
      still = q.x == p.x && q.y == p.y ? still + 1 : 0;
      if (still >= 2) break;
    }
    p = mouse_driver_pointer(pc());
    bool there = p.x / 8 == col && p.y / 8 == row;
    failed_aims_ = there ? 0 : failed_aims_ + 1;
    return there;
  }

  static void learn(double& gain, int counts, int pixels) {
    if (std::abs(counts) < 4 || std::abs(pixels) < 3) return;
    double g = static_cast<double>(counts) / pixels;
    double magnitude = std::clamp(std::abs(g), 0.05, 64.0);
    gain = g < 0 ? -magnitude : magnitude;
  }

  void random_move(int reach = 320) {
    int dx = dice_.between(-reach, reach), dy = dice_.between(-reach / 2, reach / 2);
    move(dx, dy, dice_.between(30, 700));
  }

  // A mouse button: mostly the left one; the middle one on any mouse (a two-button mouse has
  // none to send).
  int random_button() { return dice_.pick({6, 3, 1}); }

  // A few buttons held together, then let go in any order.
  void press_combination() {
    int first = random_button();
    press(first);
    int second = -1;
    if (dice_.chance(0.25)) {
      second = random_button();
      if (second != first) press(second);
    }
    if (dice_.chance(0.2)) random_move(60);
    release(first);
    if (second >= 0 && second != first) release(second);
  }

  // --- keys ---

  std::string random_printable() {
    static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 -+.,;/=*yYnN";
    return std::string(1, kChars[dice_.below(static_cast<int>(sizeof kChars) - 1)]);
  }

  // Mostly a character; now and then a key with no character (an arrow or a function key gives
  // two codes: a screen that reads one leaves the second for the next reader).
  void random_key() {
    static const char* const kNames[] = {"enter", "esc",   "space", "backspace", "tab", "up", "down",
                                         "left",  "right", "home",  "end",       "f1",  "f10"};
    if (dice_.chance(0.8))
      type(random_printable());
    else
      key(kNames[dice_.below(static_cast<int>(sizeof kNames / sizeof kNames[0]))]);
  }

  // A number as a person types it into a field of max_chars: mostly a fitting value, sometimes
  // nothing, a sign, garbage, a value out of range, or one character more than the field takes.
  std::string number(int max_chars, int usual_max) {
    std::string text;
    switch (dice_.pick({10, 45, 8, 8, 6, 18, 5})) {
      case 0:
        break;
      case 1:
        text = std::to_string(dice_.between(0, usual_max));
        break;
      case 2:
        text = "-" + std::to_string(dice_.between(1, 300));
        break;
      case 3:
        text = std::to_string(dice_.between(1000, 99999));
        break;
      case 4: {
        static const char* const kOdd[] = {"abc", "1a2", " 12", "+7", "--3", "0x10", "  ", "9-"};
        text = kOdd[dice_.below(8)];
        break;
      }
      case 5: {
        static const int kEdges[] = {0, 1, 8, 16, 192, 199, 200, 632, 633, 639, 640, 999, 32767, 32768, 65535};
        text = std::to_string(kEdges[dice_.below(15)]);
        break;
      }
      case 6:
        text = std::to_string(dice_.between(0, usual_max)) + "7";
        break;
    }
    if (static_cast<int>(text.size()) > max_chars + 1) text.resize(max_chars + 1);
    return text;
  }

  // A line typed at a DOS prompt, ended with Enter; now and then corrected with Backspace first.
  void enter_line(const std::string& text) {
    if (!text.empty() && dice_.chance(0.08)) {
      type(text + random_printable());
      key("backspace");
    } else {
      type(text);
    }
    key("enter");
  }

  // --- the screens ---

  TextCursor text_cursor() { return video_cursor(pc()); }
  // DOS input waits at (col, row): the text cursor at or right of the field (typed characters and
  // tabs move it on), or on a row below it (Esc starts the line afresh on the next row, indented
  // to DOS's own idea of the column, which knows nothing of the BIOS cursor: column 0).
  bool input_at(int col, int row) {
    if (keys_pending()) return false;
    TextCursor c = text_cursor();
    return c.visible && ((c.row == row && c.col >= col) || c.row > row);
  }
  bool shows(int col, int row, const std::string& text) { return screen().has(col, row, text); }

  void act() {
    ++result_.actions;
    ++pc_actions_;
    if (watch_->where == Where::Boot) {
      if (now() > kBootBound)
        return fail("no main screen " + std::to_string(kBootBound / kMicrosPerSecond) + " s after power-on");
      return wait(250);
    }
    if (watch_->where == Where::Main && watch_->damaged_since >= 0 && now() - watch_->damaged_since > kDamagedBound)
      return fail("the main screen lost part of its grid with no test running\n" + screen_dump(screen()));
    std::string here = watch_->where == Where::Main ? "the main screen" : kButtonNames[watch_->cell];
    if (here != noted_screen_) {
      noted_screen_ = here;
      note("on " + here);
    }
    if (watch_->where == Where::Test && now() - watch_->since > screen_bound(watch_->cell)) return steer_out();
    if (dice_.chance(0.0015)) {
      bool on_main = watch_->where == Where::Main && main_idle();
      key(dice_.chance(0.8) ? "ctrl-c" : "ctrl-break");
      if (on_main) expect_end("Ctrl-C on the main screen");
      return;
    }
    if (watch_->where == Where::Main) return main_action();
    if (dice_.chance(0.04)) return noise();
    test_action(watch_->cell);
  }

  // The main loop runs with nothing waiting: no button lit, the screen still, no key typed ahead.
  bool main_idle() {
    Screen s = screen();
    return model_.lit_cell(s) < 0 && model_.grid_intact(s) && watch_->settled(s, now()) && !keys_pending();
  }

  // The main loop looks for a key before every poll: the program ends at once, unless a click
  // still on its way from the mouse started a test first (the key then waits for its end), or
  // the poll is bringing a disabled cursor back (its two pauses come to 1.4 s).
  void expect_end(const char* what) {
    for (int i = 0; i < 10; ++i) {
      if (pc_failed_ || stop_ || !session_ || session_->ended() || watch_->where != Where::Main) return;
      wait(300);
    }
    if (!session_->ended() && watch_->where == Where::Main)
      fail(std::string(what) + " did not end the program\n" + screen_dump(screen()));
  }

  // A person fidgeting: a stray key, a click wherever the cursor is, a shove of the mouse.
  void noise() {
    switch (dice_.pick({1, 3, 4})) {
      case 0:
        return random_key();
      case 1:
        return click(random_button());
      default:
        return random_move();
    }
  }

  void main_action() {
    Screen s = screen();
    if (model_.lit_cell(s) < 0 && model_.grid_intact(s) && watch_->settled(s, now()))
      watch_->check(s, "before the user acts on it");
    bool range_changed = shows(2, 23, "Press right button to reset range.");
    std::vector<double> w = {
        50,                              // a grid button
        4,                               // a press on a button, dragged, released
        10,                              // a move
        8,                               // a click anywhere
        range_changed ? 20.0 : 3.0,      // the right button
        2,                               // the middle button
        8,                               // a pause
        failed_aims_ >= 3 ? 25.0 : 0.3,  // a key: the program ends
        6,                               // the cursor onto some cell
    };
    switch (dice_.pick(w)) {
      case 0:
        return click_grid_button();
      case 1:
        return drag_on_grid();
      case 2:
        return random_move();
      case 3:
        if (aim(dice_.below(kTextColumns), dice_.below(kTextRows))) click(random_button());
        return;
      case 4:
        return click(1);
      case 5:
        return click(2);
      case 6:
        return wait(dice_.between(50, 2000));
      case 7: {
        bool idle = main_idle();
        random_key();
        if (idle) expect_end("a key on the main screen");
        return;
      }
      default:
        aim(dice_.below(kTextColumns), dice_.below(kTextRows));
        return;
    }
  }

  int random_grid_button() {
    std::vector<double> w(kButtons, 1.0);
    w[kPs2Attr] = setup_.mouse == MouseType::Ps2 ? 1.6 : 0.5;
    w[kExit] = 0.06;
    return dice_.pick(w);
  }

  bool aim_at_button(int k) { return aim(19 * (k % 3) + dice_.between(0, 18), 3 * (k / 3) + dice_.between(0, 2)); }

  void click_grid_button() {
    int k = random_grid_button();
    if (!aim_at_button(k)) return;
    exit_clicked_ = k == kExit;
    click(0);
    exit_clicked_ = exit_clicked_ && session_ && session_->ended();
  }

  // A press that wanders before it is let go: the test starts at the press, wherever the hand
  // goes afterwards.
  void drag_on_grid() {
    int k = random_grid_button();
    if (!aim_at_button(k)) return;
    exit_clicked_ = k == kExit;
    press(0);
    random_move(120);
    if (dice_.chance(0.3)) wait(dice_.between(100, 1500));
    release(0);
    exit_clicked_ = exit_clicked_ && session_ && session_->ended();
  }

  void test_action(int cell) {
    switch (cell) {
      case kReadButtons:
        return read_buttons();
      case kSetPosition:
        return number_fields({{12, 22, 5, 700}, {25, 22, 5, 250}});
      case kGetPress:
      case kGetRelease:
        return button_counts();
      case kSetXRange:
        return number_fields({{14, 21, 5, 632}, {31, 21, 3, 639}});
      case kSetYRange:
        return number_fields({{14, 21, 5, 192}, {31, 21, 3, 199}});
      case kTextCursor:
        return text_cursor_table();
      case kMotionNumber:
        return any_button_after_motion();
      case kMovementPixel:
        return mickey_ratio();
      case kConditionalOff:
        return conditional_off();
      case kPs2Attr:
        return ps2_screen();
      case kResolution:
      case kTrackingSpeed:
        return counting(cell == kTrackingSpeed);
      case kReportRate:
        return report_rate();
      default:
        return dice_.chance(0.2) ? noise() : wait(dice_.between(100, 800));
    }
  }

  void read_buttons() {
    switch (dice_.pick({keys_pending() ? 0.0 : 4.0, 3, 3, 2})) {
      case 0:
        return random_key();  // any key ends the readout; an extended key leaves a second code
      case 1:
        return random_move();
      case 2:
        return press_combination();
      default:
        return wait(dice_.between(50, 600));
    }
  }

  struct Field {
    int col, row, max_chars, usual_max;
  };

  // The fields of a screen in the order it asks for them; the one waiting is the rightmost whose
  // place the text cursor has reached.
  void number_fields(std::initializer_list<Field> fields) {
    for (auto f = std::rbegin(fields); f != std::rend(fields); ++f) {
      if (!input_at(f->col, f->row)) continue;
      return enter_line(number(f->max_chars, f->usual_max));
    }
    if (input_at(0, fields.begin()->row + 1)) return enter_line(number(3, 100));  // after an Esc
    if (shows(2, 23, "Press any button to continue.")) return click(random_button());
    wait(dice_.between(100, 500));
  }

  void button_counts() {
    Screen s = screen();
    if (s.has(2, 23, "Press any button to continue.")) {
      if (dice_.chance(0.2)) random_move(80);
      return click(random_button());
    }
    if (s.has(8, 20, "Press BUTTON to select.")) {
      if (dice_.chance(0.03)) return random_key();  // keys do nothing here
      return press_combination();
    }
    wait(dice_.between(100, 400));
  }

  void text_cursor_table() {
    if (!shows(20, 1, ">>>   Define Text Mode Cursor Style   <<<")) return wait(200);
    switch (dice_.pick({6, 1, 2, 0.2})) {
      case 0:
        if (aim(5 * dice_.below(16) + 2, dice_.between(3, 18))) click(0);
        return;
      case 1:
        if (aim(dice_.below(kTextColumns), dice_.below(kTextRows))) click(0);  // mostly not on a character
        return;
      case 2:
        return click(1);
      default:
        return random_key();  // the table reads no keys
    }
  }

  void any_button_after_motion() {
    if (dice_.chance(0.4)) random_move();
    if (shows(2, 23, "Press any button to continue.") && dice_.chance(0.7)) return click(random_button());
    wait(dice_.between(50, 400));
  }

  void mickey_ratio() {
    for (int col : {30, 19, 0}) {  // the Y field right of the X field; column 0 after an Esc
      if (!input_at(col, col == 0 ? 23 : 22)) continue;
      std::string text;
      switch (dice_.pick({25, 15, 40, 8})) {
        case 0:
          break;
        case 1:
          text = "0";
          break;
        case 2:
          text = std::to_string(dice_.between(2, 32));
          break;
        default: {
          static const char* const kOdd[] = {"1", "64", "100", "-8", "-16", "200", "32767", "32768", "x", "99999"};
          text = kOdd[dice_.below(10)];
        }
      }
      return enter_line(text);
    }
    if (shows(2, 23, "Press any button to continue.")) return click(random_button());
    wait(dice_.between(100, 500));
  }

  void conditional_off() {
    double k = keys_pending() ? 0.0 : 1.0;
    switch (dice_.pick({5, 2, 2 * k, 1 * k, 1 * k, 2, 1})) {
      case 0:
        return random_move();
      case 1:  // into the box, or out of it
        aim(dice_.chance(0.6) ? dice_.between(16, 59) : dice_.below(kTextColumns),
            dice_.chance(0.6) ? dice_.between(8, 17) : dice_.below(kTextRows));
        return;
      case 2:
        return type("1");
      case 3:
        return type("2");
      case 4:
        return random_key();
      case 5:
        return click(random_button());
      default:
        return wait(dice_.between(50, 800));
    }
  }

  void counting(bool tracking) {
    switch (dice_.pick({5, 2, 2, 1})) {
      case 0:
        return tracking ? move(dice_.between(-1500, 1500), dice_.between(-800, 800), dice_.between(80, 600))
                        : random_move();
      case 1:
        return click(1);
      case 2:
        return click(0);
      default:
        return dice_.chance(0.05) ? random_key() : wait(dice_.between(100, 1200));
    }
  }

  void report_rate() {
    if (ps2_state() == Ps2State::RateList) return choose_from(kRateList, "Report Rate: sample rate list", {});
    double k = keys_pending() ? 0.0 : 1.0;
    switch (dice_.pick({6, 2 * k, 1 * k, 1, 2})) {
      case 0:
        return move(dice_.between(-400, 400), dice_.between(-200, 200), dice_.between(200, 1500));
      case 1:
        return key("space");
      case 2:
        return random_key();
      case 3:
        return click(random_button());
      default:
        return wait(dice_.between(300, 1500));
    }
  }

  // --- the PS/2 screens ---

  bool pointer_in(int left, int right, int top, int bottom) {
    PointerInfo p = mouse_driver_pointer(pc());
    return p.min_x == left * 8 && p.max_x == right * 8 && p.min_y == top * 8 && p.max_y == bottom * 8;
  }

  bool list_waiting(const ListShape& l) {
    return input_at(l.prompt_col, l.prompt_row) && pointer_in(l.left, l.right, l.top, l.bottom);
  }

  // Keys typed before are still in the BIOS buffer: the program is busy, the user waits for it.
  bool keys_pending() { return !keyboard_idle(pc()) || keyboard_bios_keys_waiting(pc()) > 0; }

  Ps2State ps2_state() {
    Screen s = screen();
    if (s.has(5, 20, "For PS/2 only")) return Ps2State::PsOnly;
    if (keys_pending()) return Ps2State::Busy;
    if (s.has(5, 22, "Y/N ==> ") && input_at(13, 22)) return Ps2State::Question;
    if (s.has(1, 20, "Key in a number range 0-235") && input_at(5, 22)) return Ps2State::Echo;
    if (s.has(3, 8, " 1)  Resend            ") && list_waiting(kCommandList)) return Ps2State::CommandList;
    if (s.has(3, 8, " 1)  10 rps/s ") && list_waiting(kRateList)) return Ps2State::RateList;
    if (s.has(3, 8, " 1)  1 count/mm  ") && list_waiting(kResolutionList)) return Ps2State::ResolutionList;
    if (s.has(3, 8, " 1)  1 byte  ") && list_waiting(kPackageList)) return Ps2State::PackageList;
    TextCursor c = text_cursor();
    if (s.has(1, 1, "*** Make a following choice") && c.visible && c.row == 1 && pointer_in(4, 56, 2, 6))
      return Ps2State::Submenu;
    return Ps2State::Busy;
  }

  bool pointer_selects() { return shows(1, 23, "LEFT Button or KEY to select."); }

  // A choice from a numbered list: its digit, or the pointer onto the item and a left click.
  void choose_from(const ListShape& l, const std::string& what, const std::vector<double>& weights) {
    int item = weights.empty() ? dice_.between(1, l.count) : dice_.pick(weights) + 1;
    if (dice_.chance(0.04)) return type(dice_.chance(0.5) ? "0" : "9");  // no such item
    if (dice_.chance(0.6) || !pointer_selects()) {
      ++result_.reached[what + " " + std::to_string(item)];
      return type(std::to_string(item));
    }
    int col = 3 + ((item - 1) % l.per_row) * l.width + l.width / 2;
    int row = 8 + (item - 1) / l.per_row;
    if (!aim(col, row)) return;
    ++result_.reached[what + " " + std::to_string(item)];
    click(0);
  }

  void ps2_screen() {
    switch (ps2_state()) {
      case Ps2State::Submenu:
        return ps2_submenu();
      case Ps2State::RateList:
        return choose_from(kRateList, "PS/2 3) rate", {});
      case Ps2State::ResolutionList:
        return choose_from(kResolutionList, "PS/2 4) resolution", {});
      case Ps2State::PackageList:
        return choose_from(kPackageList, "PS/2 6) package size", {1, 1, 12, 1, 1, 1, 1, 1});
      case Ps2State::CommandList:
        return ps2_commands();
      case Ps2State::Echo: {
        ++result_.reached["PS/2 8) commands: 4) echo test byte"];
        std::string text = dice_.chance(0.25) ? (dice_.chance(0.5) ? "0" : "") : std::to_string(dice_.between(1, 300));
        if (dice_.chance(0.05)) text = "-" + std::to_string(dice_.between(1, 99));
        return enter_line(text);
      }
      case Ps2State::Question: {
        ++result_.reached["PS/2 9) exit question"];
        static const char* const kAnswers[] = {"y", "y", "y", "y", "y", "Y", "n", "n", "q", "1"};
        return type(kAnswers[dice_.below(10)]);
      }
      case Ps2State::PsOnly:
      case Ps2State::Busy:
        return dice_.chance(0.1) ? noise() : wait(dice_.between(100, 700));
    }
  }

  void ps2_submenu() {
    int item = dice_.pick({10, 8, 12, 12, 10, 6, 10, 14, 9}) + 1;
    if (dice_.chance(0.03)) return type(dice_.chance(0.5) ? "0" : random_printable());
    if (dice_.chance(0.6) || !pointer_selects()) {
      ++result_.reached[std::string("PS/2 ") + kPs2ItemNames[item - 1]];
      return type(std::to_string(item));
    }
    // The sub-menu's items: odd ones left of column 25, even ones right of it, 9 alone on row 6.
    int row = 2 + (item - 1) / 2;
    int col = item % 2 == 1 ? dice_.between(4, 24) : dice_.between(26, 54);
    if (!aim(col, row)) return;
    ++result_.reached[std::string("PS/2 ") + kPs2ItemNames[item - 1]];
    click(0);
  }

  void ps2_commands() {
    int item = dice_.pick({12, 8, 8, 14, 10, 10, 12, 14}) + 1;
    if (dice_.chance(0.6) || !pointer_selects()) {
      ++result_.reached[std::string("PS/2 8) commands: ") + kCommandNames[item - 1]];
      return type(std::to_string(item));
    }
    int col = 3 + ((item - 1) % 2) * 23 + 11, row = 8 + (item - 1) / 2;
    if (!aim(col, row)) return;
    ++result_.reached[std::string("PS/2 8) commands: ") + kCommandNames[item - 1]];
    click(0);
  }

  // --- the watchdog ---

  // The user has been on one screen too long: take the screen's own way out, step by step, and
  // fail only when that does not bring the main screen back.
  void steer_out() {
    int cell = watch_->cell;
    std::string name = kButtonNames[cell];
    note("the watchdog takes the user out of " + name + " after " +
         std::to_string((now() - watch_->since) / kMicrosPerSecond) + " s");
    // The script up to here, for a look at why the user stayed (the first few of the run).
    if (++watchdog_saves_ <= kSavedPerKind) {
      std::ofstream saved(std::filesystem::path(options_.log_dir) / (std::string("soak-") + setup_.name + "-watchdog-" +
                                                                     std::to_string(watchdog_saves_) + ".txt"));
      saved << log_ << "screen\nstate\n";
    }
    for (int b = 0; b < 3; ++b)
      if (pc().hand.buttons & (1 << b)) release(b);
    for (int step = 0; step < 16 && !pc_failed_ && !stop_ && !session_->ended(); ++step) {
      if (watch_->where == Where::Main) {
        ++result_.steered[name];
        return;
      }
      steer_step(cell);
      wait(600);
    }
    if (pc_failed_ || stop_ || session_->ended() || watch_->where == Where::Main) {
      if (!pc_failed_ && !stop_) ++result_.steered[name];
      return;
    }
    if (mouse_only(cell) && !mouse_answers()) {
      ++result_.stranded[name + ": the mouse no longer reports (device settings)"];
      note("the mouse no longer reports: this PC is given up");
      finish_pc();
      return;
    }
    fail("the user cannot leave " + name + " (" + stuck_cause() + "): still there after its ways out were taken\n" +
         devices() + "\n" + screen_dump(screen()));
  }

  // What holds the user, as far as the devices show it.
  std::string stuck_cause() {
    const Pc& p = pc();
    if (p.kbc.output_full && p.kbc.output_aux && !(p.kbc.command_byte & kbc_command_byte::kAuxIrq) && !keyboard_idle(p))
      return "keyboard blocked by a mouse byte left in the 8042 output buffer with its interrupt off";
    bool device_silent =
        p.ps2_mouse.present && (!p.ps2_mouse.reporting || p.ps2_mouse.mode == Ps2Mode::Remote || p.ps2_mouse.wrap);
    if ((p.mouse_driver.buttons & 1) && device_silent)
      return "the driver holds a left press and the device sends nothing more";
    return "cause not recognised";
  }

  // The mouse as the driver, the device and the BIOS have it, from the state lines.
  std::string devices() {
    std::istringstream lines(session_->state());
    std::string line, out;
    static const char* const kKeys[] = {
        "driver.buttons=",   "driver.reports=",          "ps2.mode=",         "ps2.reporting=", "ps2.wrap=",
        "bios_mouse.index=", "bios_mouse.package_size=", "bios.keys_waiting="};
    while (std::getline(lines, line))
      for (const char* k : kKeys)
        if (line.rfind(k, 0) == 0) out += (out.empty() ? "" : " ") + line;
    return out;
  }

  void steer_step(int cell) {
    switch (cell) {
      case kReadButtons:
        return key("space");
      case kSetPosition:
      case kSetXRange:
      case kSetYRange:
      case kMovementPixel:
        return text_cursor().visible ? key("enter") : click(0);
      case kTextCursor:
        return click(1);
      case kConditionalOff:
        return type("2");
      case kPs2Attr:
        return ps2_steer_step();
      case kReportRate:
        if (ps2_state() == Ps2State::RateList) return type("1");
        move(60, 0, 400);
        return key("space");
      case kGetPress:
      case kGetRelease:
      case kMotionNumber:
      case kResolution:
      case kTrackingSpeed:
        return click(0);
      default:
        return wait(1000);
    }
  }

  void ps2_steer_step() {
    switch (ps2_state()) {
      case Ps2State::Echo:
        return key("enter");
      case Ps2State::Question:
        return type("y");
      case Ps2State::CommandList:
        return type("8");
      case Ps2State::RateList:
      case Ps2State::ResolutionList:
        return type("1");
      case Ps2State::PackageList:
        return type("3");
      case Ps2State::Submenu:
        return type("9");
      default:
        return wait(1000);
    }
  }

  // Whether the driver still hears the mouse: its left button, pressed and let go.
  bool mouse_answers() {
    press(0);
    bool heard = session_ && !session_->ended() && (pc().mouse_driver.buttons & 1);
    release(0);
    return heard;
  }

  // --- failing ---

  // The run cannot go on (the stored screen is missing, the soak itself wrote a bad line).
  void stop(const std::string& what) {
    stop_ = true;
    if (!pc_failed_) fail(what);
  }

  // A fault of the program or the PC: its PC's script goes to a file of its own (the first few
  // of each kind), with the screen and the state printed at the end of the replay; the run goes
  // on with a new PC, so that one fault does not hide the next.
  void fail(const std::string& what) {
    if (pc_failed_) return;
    pc_failed_ = true;
    result_.passed = false;
    std::string first_line = what.substr(0, what.find('\n'));
    // Its kind: the first line up to the details that differ from one failure to the next.
    std::string kind = first_line.substr(0, first_line.find(": "));
    long seen = ++result_.failure_kinds[kind];
    int number = static_cast<int>(result_.failures.size()) + 1;
    std::string path = (std::filesystem::path(options_.log_dir) /
                        (std::string("soak-") + setup_.name + "-failure-" + std::to_string(number) + ".txt"))
                           .string();
    std::ostringstream out;
    out << setup_.name << ": " << what << "\n";
    out << "seed " << options_.seed << " (user " << soak_seed(setup_, options_.seed) << "), PC " << result_.pcs
        << ", action " << result_.actions << " (" << pc_actions_ << " on this PC)";
    if (session_) out << ", " << static_cast<double>(session_->now()) / kMicrosPerSecond << " s after its power-on";
    out << "\n";
    if (session_) {
      std::istringstream lines(what);
      std::string line;
      std::getline(lines, line);
      note("FAIL: " + line);
      while (std::getline(lines, line)) note("  " + line);
      log_ += "screen\nstate\n";
      log_file_ << "screen\nstate\n" << std::flush;
      if (seen <= kSavedPerKind) {
        std::ofstream saved(path, std::ios::trunc);
        saved << log_;
      }
      result_.last_log = log_;
      result_.last_state = session_->screen_text() + session_->state();
    }
    out << "replay: " << environment() << " zemtest-play " << exe_option() << path << "\n";
    if (seen <= kSavedPerKind)
      result_.failures.push_back(first_line + "\n    replay: " + environment() + " zemtest-play " + exe_option() + path);
    if (result_.failure.empty()) result_.failure = out.str() + "--- the script of this PC ---\n" + log_;
  }

  static constexpr long kSavedPerKind = 3;  // scripts kept of each kind of failure

  const SoakSetup& setup_;
  const SoakOptions& options_;
  std::vector<uint8_t> image_;  // the executable's bytes, or empty
  SoakResult& result_;
  Dice dice_;
  MainScreen model_;
  std::unique_ptr<Watch> watch_;
  std::unique_ptr<WatchedSession> session_;
  std::string log_;
  std::ofstream log_file_;
  long pc_actions_ = 0;
  double gain_x_ = 0, gain_y_ = 0;
  int ratio_x_ = 0, ratio_y_ = 0;
  int failed_aims_ = 0;
  std::string last_key_kind_ = "a key";
  std::string noted_screen_;
  bool pc_failed_ = false;     // this PC showed a fault: it is given up after the current action
  bool stop_ = false;          // the run ends
  bool exit_clicked_ = false;  // the program ended on a click of the EXIT button
  long watchdog_saves_ = 0;
};

}  // namespace

const std::vector<SoakSetup>& soak_setups() {
  static const std::vector<SoakSetup> setups = {
      {MouseType::Ps2, DisplayType::Color, "ps2-color", "main_ps2_color.txt", ""},
      {MouseType::Ps2, DisplayType::Mono, "ps2-mono", "", "main_ps2_color.txt"},
      {MouseType::Serial, DisplayType::Color, "serial-color", "main_serial_color.txt", ""},
      {MouseType::Serial, DisplayType::Mono, "serial-mono", "main_serial_mono.txt", ""},
      {MouseType::PcMouse, DisplayType::Color, "pcmouse-color", "main_pcmouse_color.txt", ""},
      {MouseType::PcMouse, DisplayType::Mono, "pcmouse-mono", "", "main_pcmouse_color.txt"},
  };
  return setups;
}

uint64_t soak_seed(const SoakSetup& setup, uint64_t seed) {
  uint64_t h = 1469598103934665603ull;  // FNV-1a of the name, then the seed
  for (const char* p = setup.name; *p; ++p) h = (h ^ static_cast<uint8_t>(*p)) * 1099511628211ull;
  return h ^ (seed * 0x9E3779B97F4A7C15ull);
}

SoakResult run_soak(const SoakSetup& setup, const SoakOptions& options) {
  SoakResult result;
  Soak soak(setup, options, result);
  soak.run();
  return result;
}

std::string soak_summary(const SoakSetup& setup, const SoakOptions& options, const SoakResult& r) {
  std::ostringstream out;
  char number[64];
  out << "soak " << setup.name << ": " << (r.passed ? "PASS" : "FAIL") << "\n";
  out << "  seed: " << options.seed << "\n";
  out << "  actions: " << r.actions << "\n";
  out << "  PCs booted: " << r.pcs << "\n";
  std::snprintf(number, sizeof number, "%.1f", r.virtual_seconds);
  out << "  virtual time: " << number << " s\n";
  std::snprintf(number, sizeof number, "%.1f", r.wall_seconds);
  out << "  wall time: " << number << " s\n";
  out << "  main screens compared: " << r.main_checks << "\n";
  for (const auto& [how, n] : r.ended_by) out << "  program ended by " << how << ": " << n << "\n";
  out << "  screens reached (times):\n";
  for (const auto& [name, n] : r.reached) out << "    " << name << ": " << n << "\n";
  for (const auto& [name, n] : r.steered) out << "  watchdog took the user out of " << name << ": " << n << "\n";
  for (const auto& [why, n] : r.stranded) out << "  PC given up, " << why << ": " << n << "\n";
  for (const auto& [what, n] : r.quirks) out << "  quirk: " << what << ": " << n << "\n";
  for (const auto& [kind, n] : r.failure_kinds) out << "  FAILURE (" << n << " times): " << kind << "\n";
  for (const std::string& f : r.failures) out << "  failure: " << f << "\n";
  out << "  log of the last PC: " << r.log_path << "\n";
  return out.str();
}

std::vector<std::string> soak_grid_tests() { return std::vector<std::string>(kButtonNames, kButtonNames + kExit); }

std::string soak_golden_text(const SoakSetup& setup, std::string& error) {
  MainScreen model;
  if (!model.load(setup, error)) return "";
  return model.golden_dump();
}
