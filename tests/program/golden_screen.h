// The stored main screens of tests/program/golden: a "text" section and an "attributes" section,
// each of 25 "NN|...|" rows (the text in UTF-8, 80 glyphs of code page 437; the attributes as 80
// pairs of hex digits). Lines that are empty or start with '#' are comments. Header-only, so that
// the soak (a folder of its own, linked without this folder's fixtures) reads the same files the
// same way.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "cp437.h"
#include "video.h"

struct GoldenScreen {
  std::string text[kTextRows];   // code page 437, 80 a row
  std::string attrs[kTextRows];  // 160 hex digits a row

  uint8_t char_at(int col, int row) const { return static_cast<uint8_t>(text[row][col]); }
  uint8_t attr_at(int col, int row) const {
    return static_cast<uint8_t>(std::stoi(attrs[row].substr(2 * col, 2), nullptr, 16));
  }
};

namespace golden_detail {

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

inline bool is_hex(const std::string& s) {
  for (char c : s)
    if (!is_digit(c) && !(c >= 'A' && c <= 'F') && !(c >= 'a' && c <= 'f')) return false;
  return true;
}

// "NN|...|": the row number, then the row between bars.
inline bool parse_row(const std::string& line, int& row, std::string& body) {
  if (line.size() < 4 || !is_digit(line[0]) || !is_digit(line[1]) || line[2] != '|' || line.back() != '|')
    return false;
  row = (line[0] - '0') * 10 + (line[1] - '0');
  body = line.substr(3, line.size() - 4);
  return row < kTextRows;
}

}  // namespace golden_detail

inline std::filesystem::path golden_path(const std::string& name) {
  return std::filesystem::path(__FILE__).parent_path() / "golden" / name;
}

// Reads a screen file; false with the reason in error when the file is missing or any line of it
// is not as described above (every row present once, none of another length).
inline bool load_golden_file(const std::filesystem::path& path, GoldenScreen& golden, std::string& error) {
  std::ifstream in(path);
  if (!in) {
    error = "cannot read " + path.string();
    return false;
  }
  golden = GoldenScreen{};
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
    if (section == None || !golden_detail::parse_row(line, row, body)) {
      error = path.string() + ": bad line: " + line;
      return false;
    }
    std::string& slot = section == Text ? golden.text[row] : golden.attrs[row];
    if (!slot.empty()) {
      error = path.string() + ": row " + std::to_string(row) + " given twice";
      return false;
    }
    if (section == Text) {
      if (!utf8_to_cp437(body, slot) || slot.size() != kTextColumns) {
        error = path.string() + ": text row " + std::to_string(row) + " is not 80 code page 437 glyphs";
        return false;
      }
    } else {
      if (body.size() != 2 * kTextColumns || !golden_detail::is_hex(body)) {
        error = path.string() + ": attribute row " + std::to_string(row) + " is not 80 hex pairs";
        return false;
      }
      slot = body;
    }
    ++rows;
  }
  if (rows != 2 * kTextRows) {
    error = path.string() + ": expected 25 text and 25 attribute rows";
    return false;
  }
  return true;
}

// Reads golden/<name>.
inline bool load_golden(const std::string& name, GoldenScreen& golden, std::string& error) {
  return load_golden_file(golden_path(name), golden, error);
}
