// The reader of the stored screens: the stored files load, and a damaged file is refused with a
// reason, never taken with a row missing (which the comparisons would read past) and never
// thrown out of.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "golden_screen.h"

namespace {

using Lines = std::vector<std::string>;

// Lines come back without their newlines, which the writer of the damaged file puts back. A file
// that cannot be opened gives an empty list.
Lines read_lines(const std::filesystem::path& path) {
  Lines lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The index of the line that starts with prefix in the given section ("text" or "attributes").
size_t line_of(const Lines& lines, const std::string& section, const std::string& prefix) {
  // Both sections number their rows from 00, so a prefix such as "05|" matches twice in a file;
  // the flag, set anew at each section heading, picks the right one.
  bool in_section = false;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i] == "text" || lines[i] == "attributes") in_section = lines[i] == section;
    if (in_section && lines[i].rfind(prefix, 0) == 0) return i;
  }
  // The failure is recorded without stopping the test, since a function that returns a value
  // cannot use a fatal assertion; index 0 merely gives the caller something to return.
  ADD_FAILURE() << "no " << prefix << " in " << section;
  return 0;
}

TEST(GoldenScreen, StoredScreensLoad) {
  for (const char* name : {"main_serial_color.txt", "main_serial_mono.txt", "main_pcmouse_color.txt",
                           "main_ps2_color.txt"}) {
    GoldenScreen golden;
    std::string error;
    EXPECT_TRUE(load_golden(name, golden, error)) << error;
    EXPECT_EQ(golden.char_at(0, 0), 0xDA) << name << ": the grid's top left corner";
  }
}

// One way to spoil a stored file: apply edits the lines in place, and what names the case in
// failure messages.
struct Damage {
  const char* what;
  std::function<void(Lines&)> apply;
};

TEST(GoldenScreen, DamagedFilesAreRefused) {
  const Lines stored = read_lines(golden_path("main_serial_color.txt"));
  const Damage damages[] = {
      {"a text row given twice, another missing",
       [](Lines& l) { l[line_of(l, "text", "05|")] = l[line_of(l, "text", "04|")]; }},
      {"an attribute row given twice, another missing",
       [](Lines& l) { l[line_of(l, "attributes", "24|")] = l[line_of(l, "attributes", "23|")]; }},
      {"a row number that is no number", [](Lines& l) { l[line_of(l, "text", "07|")][0] = 'x'; }},
      {"a row number past the screen", [](Lines& l) { l[line_of(l, "text", "24|")].replace(0, 2, "25"); }},
      {"an attribute that is no hex pair", [](Lines& l) { l[line_of(l, "attributes", "10|")][3] = 'G'; }},
      {"a text row of 79 glyphs",
       [](Lines& l) {
         // The search starts at 3, past "NN|", and removes one space. A space is a single byte in
         // UTF-8, so the rest still decodes and only the count of glyphs, now 79, is wrong.
         std::string& row = l[line_of(l, "text", "20|")];
         row.erase(row.find(' ', 3), 1);
       }},
      {"an attribute row one digit short", [](Lines& l) { l[line_of(l, "attributes", "02|")].erase(3, 1); }},
      {"a row with no closing bar", [](Lines& l) { l[line_of(l, "text", "12|")].pop_back(); }},
      {"a row missing", [](Lines& l) { l.erase(l.begin() + static_cast<long>(line_of(l, "attributes", "13|"))); }},
      {"a row before any section", [](Lines& l) { l.insert(l.begin(), l[line_of(l, "text", "00|")]); }},
  };
  const std::filesystem::path path = std::filesystem::path(::testing::TempDir()) / "damaged_golden.txt";
  for (const Damage& d : damages) {
    // Each case starts from a fresh copy, so damages never add up.
    Lines lines = stored;
    d.apply(lines);
    {
      // The inner block closes the stream, which flushes the file before the loader opens it.
      std::ofstream out(path, std::ios::trunc);
      for (const std::string& line : lines) out << line << "\n";
    }
    GoldenScreen golden;
    std::string error;
    // Starting from true means that a throw, which skips the assignment, also fails the check
    // below.
    bool loaded = true;
    EXPECT_NO_THROW(loaded = load_golden_file(path, golden, error)) << d.what;
    EXPECT_FALSE(loaded) << d.what;
    EXPECT_NE(error, "") << d.what;
  }
  std::filesystem::remove(path);
}

TEST(GoldenScreen, MissingFileIsRefused) {
  GoldenScreen golden;
  std::string error;
  EXPECT_FALSE(load_golden("no_such_screen.txt", golden, error));
  EXPECT_NE(error.find("cannot read"), std::string::npos) << error;
}

}  // namespace
