// Runs the test program on a booted PC, the way DOS loads and starts it: its globals back to
// their load-time values, the runtime pointed at this PC, its entry called with the command line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct Pc;

struct ProgramEnd {
  bool exited = false;  // the program ended itself (INT 21h AH=4Ch, or Ctrl-C); else powered off
  int status = 0;
};

ProgramEnd run_program(Pc& pc, const std::vector<std::string>& args);

// A DOS executable to run on the processor core: its DOS path (C:\NAME.COM), for its
// environment, its bytes, and the command tail it was given (--tail), if any.
struct Executable {
  Executable(std::string path = {}, std::vector<uint8_t> bytes = {}, std::optional<std::string> command_tail = {})
      : dos_path(std::move(path)), image(std::move(bytes)), tail(std::move(command_tail)) {}
  std::string dos_path;
  std::vector<uint8_t> image;
  std::optional<std::string> tail;
};

// Runs DOS executables (.COM or .EXE) on the processor core (a build with one: ZEM_HAVE_CPU) the
// same way, one after another in one boot as DOS runs them: each but the last until it ends or
// stays resident, then the last, whose end is the program's end. Each gets its own tail; one
// without gets an empty one, the last the words of args. A fault of the core, or a program
// that cannot be loaded, escapes as CpuFault.
ProgramEnd run_executables(Pc& pc, const std::vector<Executable>& programs, const std::vector<std::string>& args);

// The --exe and --tail options of the executables' command lines, "--exe FILE" or "--exe=FILE"
// and "--tail TEXT" or "--tail=TEXT", read a word at a time: Taken for a word of an option (the
// word after a bare --exe or --tail included, whatever it is), No for any other word. Each --exe
// adds a program, to run in that order; a --tail is the command tail of the --exe before it.
struct ExeOption {
  enum class Word : uint8_t { No, Taken };
  Word take(const std::string& word);
  // What is wrong with the options as given (an --exe with no file, a --tail with no --exe
  // before it or given twice for one program); empty when nothing is.
  std::string problem() const;
  bool given() const { return !files.empty() || !problem_.empty(); }
  bool last_has_tail() const { return !tails.empty() && tails.back().has_value(); }
  std::vector<std::string> files;
  std::vector<std::optional<std::string>> tails;  // one for each file
  bool wants_word() const { return wants_ != Wants::Nothing; }

 private:
  enum class Wants : uint8_t { Nothing, File, Tail };
  Wants wants_ = Wants::Nothing;
  std::string problem_;
};

// The executables the options name, read (read_executable) and given their tails; false, with
// the message, when one cannot be read or run.
bool read_executables(const ExeOption& exe, std::vector<Executable>& programs, std::string& error);

// The bytes of the executable at path, for run_executable; false, with a message naming the file
// and what is wrong (it cannot be read, cannot be run: empty, too large, a bad MZ header, more
// memory than the PC has; or this build has no core), when not.
bool read_executable(const std::string& path, std::vector<uint8_t>& image, std::string& error);
// The same into an Executable, its DOS path made from the file's name (C:\ and the name in
// capitals).
bool read_executable(const std::string& path, Executable& program, std::string& error);
std::string dos_path_of(const std::string& host_path);
