// The terminal host's decisions, as pure functions: which terminals it refuses, and when the
// pointer's reports may be in pixels.
#include <gtest/gtest.h>

#include <string>

#include "terminal_host.h"

namespace {

TEST(TerminalHost, TerminalsThatCannotShowTheScreenAreRefused) {
  struct Case {
    const char* term;
    const char* refusal_has;  // "" for a terminal that is used
  } cases[] = {
      {"xterm", ""},
      {"xterm-256color", ""},
      {"tmux-256color", ""},
      {"screen", ""},
      {"linux", ""},
      {"dumb", "TERM=dumb cannot show the full screen"},
      {"", "TERM is not set"},
      {nullptr, "TERM is not set"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.term ? c.term : "(unset)");
    std::string why = terminal_type_refusal(c.term);
    if (*c.refusal_has) {
      EXPECT_NE(why.find(c.refusal_has), std::string::npos) << why;
      EXPECT_NE(why.find("xterm-compatible"), std::string::npos) << "says what is accepted: " << why;
      EXPECT_EQ(why.find('\n'), std::string::npos) << "one line";
    } else {
      EXPECT_EQ(why, "");
    }
  }
}

// xterm -b 16 at 100 x 32 with a 6 x 13 font: TIOCGWINSZ says 632 x 448 pixels, borders and all,
// which divided by the cells is a 6 x 14 cell; pixel reports on that cell put the cursor rows
// off by the bottom of the screen. Only the terminal's own cell size is believed.
TEST(TerminalHost, PixelReportsOnlyWithTheTerminalsCellSize) {
  const WindowSize bordered{100, 32, 100 * 6 + 2 * 16, 32 * 13 + 2 * 16};
  const WindowSize wide_border{80, 25, 80 * 9 + 2 * 40, 25 * 20 + 2 * 40};
  const WindowSize no_pixels{100, 32, 0, 0};  // tmux, and most terminals over ssh
  struct Case {
    const char* name;
    bool has_pixels;
    int cell_w, cell_h;
    WindowSize window;
    bool pixels;
  } cases[] = {
      {"bordered window, no cell size: cells", true, 0, 0, bordered, false},
      {"wide border, no cell size: cells", true, 0, 0, wide_border, false},
      {"bordered window with the cell size", true, 6, 13, bordered, true},
      {"wide border with the cell size", true, 9, 20, wide_border, true},
      {"no window pixels, the cell size", true, 9, 20, no_pixels, true},
      {"no window pixels, no cell size", true, 0, 0, no_pixels, false},
      {"a cell size the window cannot hold", true, 9, 20, bordered, false},
      {"no pixel reports in this terminal", false, 6, 13, bordered, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(pixel_reports_usable(c.has_pixels, c.cell_w, c.cell_h, c.window), c.pixels);
  }
}

}  // namespace
