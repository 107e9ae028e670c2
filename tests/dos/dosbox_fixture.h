// DOS programs on DOSBox (Debian's dosbox 0.74): a batch of DOS commands runs in a fresh folder
// mounted as drive C:, with the programs and the input files copied in; DOSBox ends when the
// batch has run, and the files the batch left in the folder come back. Headless (no window at
// all), or in a window on a virtual X display (Xvfb) that a test reads through the display's
// frame buffer and works with XTEST pointer events (xdotool), as a person with a mouse would.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

struct DosboxBatch {
  std::vector<std::string> programs;          // host paths, copied to C:\ under their file names
  std::map<std::string, std::string> inputs;  // more files for C:\, by name: their bytes
  std::vector<std::string> commands;          // the batch, run from C:\ after "@echo off"
  int time_limit_s = 120;                     // a run takes a few seconds; past this it has hung
  // DOSBox's mouse sensitivity ([sdl] sensitivity, 1 to 1000 per cent). In a window the X
  // pointer's place in the window, times this, is where DOSBox puts the mouse: its own driver's
  // cursor, and the motion it hands a program's pointing-device handler.
  int mouse_sensitivity_percent = 100;
};

struct DosboxRun {
  std::map<std::string, std::string> files;  // every file in C:\ after the batch, by name
  std::string log;                           // DOSBox's own output
  bool has(const std::string& name) const { return files.count(name) != 0; }
  // The file's bytes, "" when the batch did not leave it.
  std::string file(const std::string& name) const;
  // The names of the files and DOSBox's output, for failure messages.
  std::string listing() const;
};

// Runs the batch and fills run. Fails, saying why, when dosbox is not installed, when the folder
// cannot be prepared, or when DOSBox has not ended by the time limit (it is killed then) or
// ended before the batch's last line.
::testing::AssertionResult run_dosbox(const DosboxBatch& batch, DosboxRun& run);

// DOSBox's window in text mode, as the display shows it: 80 x 25 cells of 8 x 16 pixels.
class DosboxWindow {
 public:
  // What a test does in the window, as a person would.
  using Act = std::function<::testing::AssertionResult(DosboxWindow&)>;

  static constexpr uint32_t kBlack = 0x000000, kLightGrey = 0xAAAAAA, kWhite = 0xFFFFFF;

  // The colour most of the cell's pixels have now (its background, for most characters), whether
  // any pixel has a colour, and whether all have one (a blank, a space or an empty glyph).
  uint32_t main_colour(int col, int row) const;
  bool has_colour(int col, int row, uint32_t rgb) const;
  bool blank(int col, int row) const;
  // Looks at the screen until shown() holds (true) or limit_s seconds passed (false).
  bool wait_until(const std::function<bool()>& shown, int limit_s = 30) const;
  // The X pointer onto a pixel of the window, and the left button down or up (XTEST events).
  bool move_pointer(int x, int y) const;
  bool left_button(bool down) const;

 private:
  friend ::testing::AssertionResult run_dosbox_windowed(const DosboxBatch&, DosboxRun&, const Act&);
  uint32_t pixel(int x, int y) const;

  std::string display_;                 // ":N"
  std::string scratch_;                 // a file for xdotool's output
  const uint8_t* frame_ = nullptr;      // the display's frame buffer file (XWD), mapped
  size_t pixels_at_ = 0, bytes_per_line_ = 0;
  bool msb_first_ = false;
  int width_ = 0, height_ = 0;          // the display's
  int origin_x_ = 0, origin_y_ = 0;     // the window's place on the display
};

// As run_dosbox, with DOSBox in a window on a display of its own; act runs once the window is
// there, at 640 x 400 pixels (its text mode), and DOSBox is then waited for. Fails as run_dosbox
// does, and when Xvfb or xdotool is not installed or the display or the window does not come.
::testing::AssertionResult run_dosbox_windowed(const DosboxBatch& batch, DosboxRun& run, const DosboxWindow::Act& act);
