/*
 * Runs either the built-in program or a list of DOS executables on a Pc, and reports through
 * ProgramEnd how the run ended. For executables, ExeOption::take is given the command line a word
 * at a time and problem is asked after the last one; read_executables then loads the files with
 * their tails, and run_executables starts them. Exit and power-off both arrive as exceptions,
 * which are turned into a result here.
 */
#include "program_runner.h"

#include "dos_process.h"
#include "machine.h"
#ifdef ZEM_HAVE_CPU
#include "cpu.h"
#endif
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "runtime_host.h"
#include "shell/program_entry.h"

ProgramEnd run_program(Pc& pc, const std::vector<std::string>& args) {
  // argv as DOS's start-up code builds it: the program's name, then the words of the tail.
  std::vector<std::string> words;
  words.push_back("ZEMTEST.EXE");
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers lead into the strings of words, so words must not change or grow from here until
  // the program has ended.
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  ProgramEnd end;
  program_load();
  runtime_attach(&pc);
  try {
    zemtest_main(static_cast<int>(words.size()), argv.data());
  } catch (const ProgramExit& e) {
    end.exited = true;
    end.status = e.status;
  } catch (const PowerOff&) {
    end.exited = false;
  }
  runtime_attach(nullptr);
  return end;
}

ProgramEnd run_executables(Pc& pc, const std::vector<Executable>& programs, const std::vector<std::string>& args) {
  ProgramEnd end;
#ifdef ZEM_HAVE_CPU
  std::string tail;
  // The words are joined with single blanks and no leading one: "a" and "b" give "a b".
  for (const std::string& a : args) tail += (tail.empty() ? "" : " ") + a;
  // A --tail given for the last program replaces the joined words entirely, even when its text is
  // empty.
  if (!programs.empty() && programs.back().tail) tail = *programs.back().tail;
  std::vector<DosProgram> list;
  for (const Executable& e : programs) list.push_back(DosProgram{e.dos_path, e.image, e.tail.value_or("")});
  try {
    cpu_run_programs(pc, list, tail);
  } catch (const ProgramExit& e) {
    end.exited = true;
    end.status = e.status;
  } catch (const PowerOff&) {
    end.exited = false;
  }
#else
  (void)pc;
  (void)programs;
  (void)args;
  throw std::runtime_error("this build has no processor core to run an executable on");
#endif
  return end;
}

ExeOption::Word ExeOption::take(const std::string& word) {
  auto starts = [&](const char* option) { return word.rfind(option, 0) == 0; };
  auto file = [&](const std::string& name) {
    if (name.empty() && problem_.empty()) problem_ = "--exe needs the name of a .COM or .EXE file";
    // Added even when the name is empty, so that files and tails keep the same length;
    // read_executables uses one index for both.
    files.push_back(name);
    tails.emplace_back();
  };
  auto tail = [&](const std::string& text) {
    // Only the first problem is kept, as later ones may merely follow from it.
    if (!problem_.empty()) return;
    if (files.empty())
      problem_ = "--tail needs an --exe before it: it is the command tail of that program";
    else if (tails.back())
      problem_ = "--tail is given twice for " + files.back();
    else
      tails.back() = text;
  };
  // A word that an option is waiting for is taken whatever it looks like: after "--exe", the word
  // "--tail" is a file name.
  switch (wants_) {
    case Wants::File: wants_ = Wants::Nothing; file(word); return Word::Taken;
    case Wants::Tail: wants_ = Wants::Nothing; tail(word); return Word::Taken;
    case Wants::Nothing: break;
  }
  if (word == "--exe") {
    wants_ = Wants::File;
  } else if (starts("--exe=")) {
    file(word.substr(6));
  } else if (word == "--tail") {
    wants_ = Wants::Tail;
  } else if (starts("--tail=")) {
    tail(word.substr(7));
  } else {
    return Word::No;
  }
  return Word::Taken;
}

std::string ExeOption::problem() const {
  // An option still waiting after the last word has no value; an earlier problem goes first.
  if (wants_ == Wants::File && problem_.empty()) return "--exe needs the name of a .COM or .EXE file";
  if (wants_ == Wants::Tail && problem_.empty()) return "--tail needs the text of the command tail";
  return problem_;
}

bool read_executables(const ExeOption& exe, std::vector<Executable>& programs, std::string& error) {
  programs.assign(exe.files.size(), Executable{});
  for (size_t i = 0; i < exe.files.size(); ++i) {
    if (!read_executable(exe.files[i], programs[i], error)) return false;
    programs[i].tail = exe.tails[i];
  }
  return true;
}

bool read_executable(const std::string& path, std::vector<uint8_t>& image, std::string& error) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    error = "cannot read the executable " + path + ": " + std::strerror(errno);
    return false;
  }
  image.clear();
  uint8_t buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) image.insert(image.end(), buf, buf + n);
  bool failed = std::ferror(f) != 0;
  // Saved before fclose, which may change errno.
  int read_errno = errno;
  std::fclose(f);
  if (failed) {
    error = "cannot read the executable " + path + ": " + std::strerror(read_errno);
    return false;
  }
#ifdef ZEM_HAVE_CPU
  std::string problem = cpu_program_problem(image);
  if (!problem.empty()) {
    error = "cannot run " + path + ": " + problem;
    return false;
  }
  return true;
#else
  error = "cannot run " + path + ": this build has no processor core (it was built without unicorn 2)";
  return false;
#endif
}

bool read_executable(const std::string& path, Executable& program, std::string& error) {
  program.dos_path = dos_path_of(path);
  return read_executable(path, program.image, error);
}

std::string dos_path_of(const std::string& host_path) {
  size_t slash = host_path.find_last_of('/');
  std::string name = slash == std::string::npos ? host_path : host_path.substr(slash + 1);
  // Only ASCII letters are raised, and the host's directories are dropped: "games/demo.exe"
  // becomes "C:\DEMO.EXE".
  for (char& c : name)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return "C:\\" + name;
}
