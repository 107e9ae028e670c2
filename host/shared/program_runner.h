// Runs the test program on a booted PC, the way DOS loads and starts it: its globals back to
// their load-time values, the runtime pointed at this PC, its entry called with the command line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct Pc;

struct ProgramEnd {
  bool exited = false;  // the program ended itself (INT 21h AH=4Ch, or Ctrl-C); else powered off
  int status = 0;
};

ProgramEnd run_program(Pc& pc, const std::vector<std::string>& args);

// Runs a .COM image on the processor core (a build with one: ZEM_HAVE_CPU) the same way, its
// command tail made of args. A fault of the core escapes as CpuFault.
ProgramEnd run_executable(Pc& pc, const std::vector<uint8_t>& image, const std::vector<std::string>& args);

// The --exe option of the executables' command lines, "--exe FILE" or "--exe=FILE", read a word
// at a time: Taken for a word of the option (the word after a bare --exe included, whatever it
// is), Twice for a second --exe, No for any other word.
struct ExeOption {
  enum class Word : uint8_t { No, Taken, Twice };
  Word take(const std::string& word);
  bool missing_file() const { return given && file.empty(); }  // --exe with nothing after it
  std::string file;
  bool given = false;
  bool wants_file = false;
};

// The bytes of the executable at path, for run_executable; false, with a message naming the file
// and what is wrong (it cannot be read, cannot be a .COM, or this build has no core), when not.
bool read_executable(const std::string& path, std::vector<uint8_t>& image, std::string& error);
