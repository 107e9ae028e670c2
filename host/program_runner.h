// Runs the test program on a booted PC, the way DOS loads and starts it: its globals back to
// their load-time values, the runtime pointed at this PC, its entry called with the command line.
#pragma once

#include <string>
#include <vector>

struct Pc;

struct ProgramEnd {
  bool exited = false;  // the program ended itself (INT 21h AH=4Ch, or Ctrl-C); else powered off
  int status = 0;
};

ProgramEnd run_program(Pc& pc, const std::vector<std::string>& args);
