// The window's parts that need no display: its settings, the count scaler, the button hold, the
// layout and the pointer's place, and the incremental cell rasteriser it draws with.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cell_raster.h"
#include "config.h"
#include "screen_png.h"
#ifdef ZEM_HAVE_SDL
#include "window_host.h"
#endif

namespace {

bool parse(const std::vector<std::string>& env, HostConfig& c, std::string& error) {
  return config_from_environment(env, c, error);
}

TEST(WindowSettings, DefaultsAndGoodValues) {
  HostConfig c;
  std::string error;
  ASSERT_TRUE(parse({}, c, error)) << error;
  EXPECT_FALSE(c.aspect_4_3);
  EXPECT_TRUE(c.capture_on_click);
  EXPECT_EQ(c.desktop_counts_milli, 1000);
  EXPECT_EQ(c.window_dump, "");
  ASSERT_TRUE(parse({"ZEM_ASPECT=4:3", "ZEM_CAPTURE=never", "ZEM_DESKTOP_COUNTS=2.5", "ZEM_WINDOW_DUMP=/tmp/x"}, c, error))
      << error;
  EXPECT_TRUE(c.aspect_4_3);
  EXPECT_FALSE(c.capture_on_click);
  EXPECT_EQ(c.desktop_counts_milli, 2500);
  EXPECT_EQ(c.window_dump, "/tmp/x");
  struct Case {
    const char* entry;
    // In thousandths of a desktop count, so 2.5 is 2500 and the smallest accepted value, 0.01, is
    // 10.
    int milli;
  } counts[] = {{"ZEM_DESKTOP_COUNTS=1", 1000}, {"ZEM_DESKTOP_COUNTS=0.5", 500}, {"ZEM_DESKTOP_COUNTS=.25", 250},
                {"ZEM_DESKTOP_COUNTS=0.01", 10}, {"ZEM_DESKTOP_COUNTS=100", 100000}, {"ZEM_DESKTOP_COUNTS=1.125", 1125},
                {"ZEM_DESKTOP_COUNTS=", 1000}};
  // One HostConfig serves the whole loop, so the empty value at the end must set 1000 itself;
  // keeping what it found would leave 1125.
  for (const Case& k : counts) {
    SCOPED_TRACE(k.entry);
    ASSERT_TRUE(parse({k.entry}, c, error)) << error;
    EXPECT_EQ(c.desktop_counts_milli, k.milli);
  }
  ASSERT_TRUE(parse({"ZEM_ASPECT=off", "ZEM_CAPTURE=click"}, c, error));
  EXPECT_FALSE(c.aspect_4_3);
  EXPECT_TRUE(c.capture_on_click);
}

TEST(WindowSettings, BadValuesAreOneClearLine) {
  struct Case {
    const char* entry;
    const char* message;
  } cases[] = {
      {"ZEM_ASPECT=16:9", "ZEM_ASPECT=16:9 is not valid; use off or 4:3"},
      {"ZEM_CAPTURE=always", "ZEM_CAPTURE=always is not valid; use click or never"},
      {"ZEM_DESKTOP_COUNTS=0", "ZEM_DESKTOP_COUNTS=0 is not valid; use a number of desktop counts per count of the PC's "
                               "mouse from 0.01 to 100, such as 1, 2 or 0.5 (at most three decimals)"},
  };
  for (const Case& k : cases) {
    HostConfig c;
    std::string error;
    EXPECT_FALSE(parse({k.entry}, c, error)) << k.entry;
    EXPECT_EQ(error, k.message);
  }
  // The limits and the grammar, one slip at a time: 0.001 is under 0.01, 1.2345 has a fourth
  // decimal, and a point needs a digit after it although .25 may do without one before it.
  for (const char* bad : {"ZEM_DESKTOP_COUNTS=0.001", "ZEM_DESKTOP_COUNTS=101", "ZEM_DESKTOP_COUNTS=-1",
                          "ZEM_DESKTOP_COUNTS=1.2345", "ZEM_DESKTOP_COUNTS=1.", "ZEM_DESKTOP_COUNTS=.",
                          "ZEM_DESKTOP_COUNTS=2x", "ZEM_DESKTOP_COUNTS=1e2", "ZEM_DESKTOP_COUNTS= 1"}) {
    HostConfig c;
    std::string error;
    EXPECT_FALSE(parse({bad}, c, error)) << bad;
    // rfind from position 0 can match only at the start, so the message has to open with the entry
    // exactly as given, leading space included.
    EXPECT_EQ(error.rfind(std::string(bad) + " is not valid; use ", 0), 0u) << error;
  }
  std::string usage = config_usage();
  for (const char* name : {"ZEM_ASPECT=", "ZEM_CAPTURE=", "ZEM_DESKTOP_COUNTS=", "ZEM_WINDOW_DUMP="})
    EXPECT_NE(usage.find(name), std::string::npos) << name;
}

// --- the incremental rasteriser ---------------------------------------------------------------------

struct Text {
  uint8_t bytes[kTextBytes];
  // Attributes stop at 127, which leaves the blink bit clear everywhere: a test that needs a
  // blinking cell has to put one.
  Text() {
    for (int i = 0; i < kTextColumns * kTextRows; ++i) {
      bytes[i * 2] = static_cast<uint8_t>('A' + i % 26);
      bytes[i * 2 + 1] = static_cast<uint8_t>(i % 128);
    }
  }
  void put(int col, int row, uint8_t ch, uint8_t attr) {
    bytes[(row * kTextColumns + col) * 2] = ch;
    bytes[(row * kTextColumns + col) * 2 + 1] = attr;
  }
};

// Since 7 is odd, g * 7 mod 256 differs for all 256 codes, so no two glyphs share a pattern in the
// same row and a wrong glyph shows in a pixel comparison. Glyph 65, row 2: 455 + 26 = 481, stored
// as E1h.
BitmapFont striped_font() {
  BitmapFont f;
  f.width = 8, f.height = 16, f.glyph_count = 256, f.row_bytes = 1;
  f.glyphs.resize(256 * 16);
  for (int g = 0; g < 256; ++g)
    for (int y = 0; y < 16; ++y) f.glyphs[g * 16 + y] = static_cast<uint8_t>(g * 7 + y * 13);
  return f;
}

// Drawn incrementally through any number of changes, the picture is the whole drawing of the
// last screen, pixel for pixel; and only the cells whose look changed are drawn.
TEST(CellRasterIncremental, RedrawsOnlyChangedCellsAndEndsEqualToAFullDrawing) {
  BitmapFont font = striped_font();
  Text t;
  // EEh is no colour index from 0 to 15, so a pixel that is never drawn fails the comparison at
  // the end.
  std::vector<uint8_t> pixels(kPictureWidth * kPictureHeight, 0xEE);
  CellRaster r;
  TextCursor cursor;
  cursor.visible = true, cursor.col = 3, cursor.row = 4, cursor.start = 14, cursor.end = 15;
  RasterPhase on{true, true};
  // The first update has no earlier screen to compare with, so it draws all 80 x 25 = 2000 cells.
  EXPECT_EQ(r.update(t.bytes, false, cursor, on, font, pixels.data(), kPictureWidth), 2000);
  EXPECT_EQ(r.update(t.bytes, false, cursor, on, font, pixels.data(), kPictureWidth), 0) << "nothing changed";
  t.put(10, 10, 'x', 0x1E);
  EXPECT_EQ(r.update(t.bytes, false, cursor, on, font, pixels.data(), kPictureWidth), 1);
  EXPECT_TRUE(r.dirty(10, 10));
  EXPECT_EQ(r.dirty_left(), 10);
  EXPECT_EQ(r.dirty_bottom(), 10);
  // The cursor moves: its old cell and its new one.
  cursor.col = 70;
  EXPECT_EQ(r.update(t.bytes, false, cursor, on, font, pixels.data(), kPictureWidth), 2);
  EXPECT_TRUE(r.dirty(3, 4));
  EXPECT_TRUE(r.dirty(70, 4));
  // The cursor's blink phase: its cell alone.
  EXPECT_EQ(r.update(t.bytes, false, cursor, RasterPhase{true, false}, font, pixels.data(), kPictureWidth), 1);
  // The text's blink phase: the cells with the blink bit (attributes 80h-FFh: none in i % 128 but
  // the ones put).
  t.put(0, 0, 'b', 0x8C);
  t.put(1, 0, 'c', 0xF9);
  // The phases are the same as in the previous call; these two cells are drawn because their
  // contents changed, which is why phase_only is false below.
  EXPECT_EQ(r.update(t.bytes, false, cursor, RasterPhase{true, false}, font, pixels.data(), kPictureWidth), 2);
  EXPECT_TRUE(r.screen_blinks());
  EXPECT_FALSE(r.phase_only());
  EXPECT_EQ(r.update(t.bytes, false, cursor, RasterPhase{false, false}, font, pixels.data(), kPictureWidth), 2);
  EXPECT_TRUE(r.phase_only()) << "only the blink's phase changed";
  // Both phases return in one update: the two blinking cells and the cursor's cell make three.
  EXPECT_EQ(r.update(t.bytes, false, cursor, RasterPhase{true, true}, font, pixels.data(), kPictureWidth), 3);
  EXPECT_TRUE(r.phase_only());
  // The adapter: everything.
  EXPECT_EQ(r.update(t.bytes, true, cursor, on, font, pixels.data(), kPictureWidth), 2000);
  EXPECT_EQ(r.update(t.bytes, false, cursor, on, font, pixels.data(), kPictureWidth), 2000);

  ScreenPicture whole;
  std::string error;
  // draw_screen takes no phase, so the comparison holds only because the last update above had
  // both phases on, the same cursor and the colour adapter.
  ASSERT_TRUE(draw_screen(t.bytes, false, cursor, font, whole, error)) << error;
  EXPECT_TRUE(whole.pixels == pixels) << "the incremental picture is the png's";
}

TEST(CellRasterIncremental, DarkPhasesShowTheBackgroundAndNoCursor) {
  BitmapFont font = striped_font();
  Text t;
  t.put(5, 5, 'B', 0x9C);  // blinking light red on blue
  TextCursor cursor;
  cursor.visible = true, cursor.col = 6, cursor.row = 5, cursor.start = 0, cursor.end = 15;
  t.put(6, 5, ' ', 0x07);
  std::vector<uint8_t> pixels(kPictureWidth * kPictureHeight, 0);
  std::vector<uint8_t> plain(kPictureWidth * kPictureHeight, 0);
  // The reference is the cell drawn without a cursor. Background colour alone would not do: in the
  // striped font even the space has set pixels (its row 0 is E0h).
  raster_cell(t.bytes, 6, 5, false, TextCursor{}, RasterPhase{}, font, plain.data(), kPictureWidth);
  raster_cell(t.bytes, 5, 5, false, cursor, RasterPhase{false, false}, font, pixels.data(), kPictureWidth);
  raster_cell(t.bytes, 6, 5, false, cursor, RasterPhase{false, false}, font, pixels.data(), kPictureWidth);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 9; ++x) {
      size_t at = static_cast<size_t>(80 + y) * kPictureWidth;
      // Attribute 9Ch is the blink bit, background 1 and foreground 12, so a hidden character
      // leaves only index 1.
      ASSERT_EQ(pixels[at + 45 + x], 1) << "blink's dark phase: the background";
      ASSERT_EQ(pixels[at + 54 + x], plain[at + 54 + x]) << "the cursor's dark phase: the cell alone";
    }
  raster_cell(t.bytes, 6, 5, false, cursor, RasterPhase{false, true}, font, pixels.data(), kPictureWidth);
  // The space's own glyph leaves this pixel column unset in some rows (row 3 is 07h), so an
  // unbroken column of 7 can only come from the cursor.
  for (int y = 0; y < 16; ++y) ASSERT_EQ(pixels[(80 + y) * kPictureWidth + 54], 7) << "a block cursor, light grey";
  EXPECT_TRUE(vga_cursor_phase_visible(0));
  EXPECT_TRUE(vga_cursor_phase_visible(7));
  // The cursor goes dark after 8 counts, the text after 16, so the two phases have to be tracked
  // separately.
  EXPECT_FALSE(vga_cursor_phase_visible(8));
  EXPECT_TRUE(vga_blink_phase_visible(15));
  EXPECT_FALSE(vga_blink_phase_visible(16));
  EXPECT_TRUE(vga_blink_phase_visible(32));
}

#ifdef ZEM_HAVE_SDL
// --- the window host's pieces ----------------------------------------------------------------------

TEST(CountScaler, OneForOneAndFractionsWithoutLosingACount) {
  CountScaler one;
  EXPECT_EQ(one.take(0, 5), 5);
  EXPECT_EQ(one.take(1, -7), -7);
  CountScaler two(2000);  // two desktop counts to one
  int sum = 0;
  for (int i = 0; i < 9; ++i) sum += two.take(0, 1);
  // In thousandths, 9000 / 2000 gives 4 and leaves 1000, which the next single count completes.
  EXPECT_EQ(sum, 4) << "the ninth is still owed";
  EXPECT_EQ(two.take(0, 1), 1);
  // -3000 / 2000 gives -1 and keeps -1000; the next -1 brings that to -2000, another whole count.
  EXPECT_EQ(two.take(0, -3), -1);  // the remainder runs both ways: -3 + 0 ...
  EXPECT_EQ(two.take(0, -1), -1);
  CountScaler half(500);  // one desktop count makes two
  EXPECT_EQ(half.take(1, 3), 6);
  CountScaler odd(1500);
  int total = 0;
  for (int i = 0; i < 300; ++i) total += odd.take(0, 1);
  // 300 x 1000 / 1500 = 200 exactly; dropping the remainder at each call would give 0.
  EXPECT_EQ(total, 200);
  total = 0;
  for (int i = 0; i < 300; ++i) total += odd.take(1, i % 2 ? 1 : -1);
  EXPECT_EQ(total, 0) << "to and fro comes back to where it started";
}

TEST(ButtonHold, EachChangeIsHeldForTheSlowestReportAndUntilTheDriverShowsIt) {
  EXPECT_EQ(slowest_report_interval(MouseType::Ps2), 100 * kMicrosPerMs);
  EXPECT_LT(slowest_report_interval(MouseType::Serial), 100 * kMicrosPerMs);
  ButtonHold hold(100 * kMicrosPerMs, 250 * kMicrosPerMs);
  uint8_t b = 0;
  // Both changes are queued before next is called, so the press must survive as a step of its own
  // and not be merged with the release.
  hold.change(1);  // a press and its release in the same millisecond
  hold.change(0);
  ASSERT_TRUE(hold.next(0, 0, b));
  EXPECT_EQ(b, 1);
  EXPECT_FALSE(hold.next(50 * kMicrosPerMs, 1, b)) << "held for the slowest report interval";
  EXPECT_FALSE(hold.next(120 * kMicrosPerMs, 0, b)) << "and until the driver shows it";
  // Now both conditions hold: 130 ms is past the 100 ms minimum and the driver reports state 1.
  // The release goes out here, and its own hold counts from 130 ms.
  ASSERT_TRUE(hold.next(130 * kMicrosPerMs, 1, b));
  EXPECT_EQ(b, 0);
  EXPECT_TRUE(hold.empty());
  hold.change(2);
  ASSERT_TRUE(hold.next(300 * kMicrosPerMs, 0, b));
  hold.change(0);
  // State 2 went out at 300 ms, so 200 ms have passed: over the minimum, but the driver still
  // shows 0 and the 250 ms limit is not reached. At 560 ms it is.
  EXPECT_FALSE(hold.next(500 * kMicrosPerMs, 0, b));
  EXPECT_TRUE(hold.next(560 * kMicrosPerMs, 0, b)) << "a driver that never shows it: at most the longest hold";
  hold.change(0);
  EXPECT_TRUE(hold.empty()) << "no change, nothing queued";
}

TEST(WindowLayout, WholeNumberScalesCentredAndFourThree) {
  WindowLayout l = window_layout(720, 400, false);
  EXPECT_EQ(l.scale, 1);
  EXPECT_EQ(l.x, 0);
  EXPECT_EQ(l.w, 720);
  l = window_layout(1600, 900, false);
  // 1600 / 720 and 900 / 400 both round down to 2; the 160 and 100 pixels left over are halved
  // into the margins.
  EXPECT_EQ(l.scale, 2);
  EXPECT_EQ(l.w, 1440);
  EXPECT_EQ(l.h, 800);
  EXPECT_EQ(l.x, 80);
  EXPECT_EQ(l.y, 50);
  l = window_layout(720, 540, true);
  EXPECT_EQ(l.w, 720);
  EXPECT_EQ(l.h, 540);
  l = window_layout(360, 400, false);
  // Half size is no whole scale, so scale is 0 and the picture shrinks to fit the width: 400 x 360
  // / 720 = 200 lines, with 100 above.
  EXPECT_EQ(l.scale, 0);
  EXPECT_EQ(l.w, 360);
  EXPECT_EQ(l.h, 200);
  EXPECT_EQ(l.y, 100);
}

TEST(WindowLayout, PointerPositionsAsDriverPixels) {
  WindowLayout l = window_layout(720, 400, false);
  EXPECT_EQ(window_point(l, 0, 0), (DriverPoint{0, 0}));
  // A 9 x 16 cell maps to 8 x 8 driver pixels, rounding down: 4 x 8 / 9 gives 3, and 8 / 2 gives
  // 4.
  EXPECT_EQ(window_point(l, 9 * 40 + 4, 16 * 12 + 8), (DriverPoint{320 + 3, 96 + 4}));
  EXPECT_EQ(window_point(l, 719, 399), (DriverPoint{639, 199}));
  // Points outside the picture are clamped to its nearest edge, so the driver never gets a
  // position off its 640 x 200 screen.
  EXPECT_EQ(window_point(l, -5, 1000), (DriverPoint{0, 199}));
  l = window_layout(1600, 900, false);  // at 2x, offset 80, 50
  // The offset comes off first, then the scale: 180 / 2 = 90 is the left edge of column 10, driver
  // x 80; 160 / 2 = 80 is the top of row 5, driver y 40.
  EXPECT_EQ(window_point(l, 80 + 18 * 10, 50 + 32 * 5), (DriverPoint{80, 40}));
}
#endif

}  // namespace
