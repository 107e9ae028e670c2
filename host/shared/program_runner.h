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

// A DOS executable to run on the processor core: its DOS path (C:\NAME.COM), for its
// environment, and its bytes.
struct Executable {
  std::string dos_path;
  std::vector<uint8_t> image;
};

// Runs DOS executables (.COM or .EXE) on the processor core (a build with one: ZEM_HAVE_CPU) the
// same way, one after another in one boot as DOS runs them: each but the last until it ends or
// stays resident, then the last with the command tail made of args, whose end is the program's
// end. A fault of the core, or a program that cannot be loaded, escapes as CpuFault.
ProgramEnd run_executables(Pc& pc, const std::vector<Executable>& programs, const std::vector<std::string>& args);
// One image, as C:\PROGRAM.COM.
ProgramEnd run_executable(Pc& pc, const std::vector<uint8_t>& image, const std::vector<std::string>& args);

// The --exe option of the executables' command lines, "--exe FILE" or "--exe=FILE", read a word
// at a time: Taken for a word of the option (the word after a bare --exe included, whatever it
// is), No for any other word. Each --exe adds a program to files, to run in that order.
struct ExeOption {
  enum class Word : uint8_t { No, Taken };
  Word take(const std::string& word);
  // --exe with nothing after it (or "--exe=")
  bool missing_file() const { return given && (wants_file || empty_file); }
  std::vector<std::string> files;
  bool given = false;
  bool wants_file = false;
  bool empty_file = false;
};

// The bytes of the executable at path, for run_executable; false, with a message naming the file
// and what is wrong (it cannot be read, cannot be run: empty, too large, a bad MZ header, more
// memory than the PC has; or this build has no core), when not.
bool read_executable(const std::string& path, std::vector<uint8_t>& image, std::string& error);
// The same into an Executable, its DOS path made from the file's name (C:\ and the name in
// capitals).
bool read_executable(const std::string& path, Executable& program, std::string& error);
std::string dos_path_of(const std::string& host_path);
