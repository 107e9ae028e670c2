// A random user driving the whole program on the headless PC for a long time: moves, clicks on
// every part of every screen, keys, numbers, Enter, Esc and Ctrl-C at random moments. It watches
// for faults of the PC, anything that escapes the program, screens that never let the user out,
// and a main screen that does not come back cell for cell after a test. Every action is a line of
// the player's script language, written to a log as it runs, so a failing run replays with
// `zemtest-play LOG`.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "pc_config.h"

struct SoakSetup {
  MouseType mouse;
  DisplayType display;
  const char* name;           // "ps2-color": also the log's name
  const char* golden;         // the stored main screen in tests/program/golden, or "" to derive it
  const char* colour_golden;  // for a derived monochrome screen: the colour one it comes from
};

const std::vector<SoakSetup>& soak_setups();  // every mouse on both displays

struct SoakOptions {
  long actions = 3000;
  uint64_t seed = 1;
  std::string log_dir = ".";  // where soak-<name>.txt, the log of the PC running now, is kept
  // A .COM to run on the PC's processor core in place of the built-in program (the DOS build);
  // empty: the built-in program.
  std::string executable;
};

struct SoakResult {
  bool passed = true;
  std::string failure;                        // the first failure in full: what went wrong, where, the PC's script
  std::vector<std::string> failures;          // every failure: its first line and its replay command
  std::map<std::string, long> failure_kinds;  // failures by kind (their first line, without details)
  long actions = 0;
  long pcs = 0;          // PCs booted
  long main_checks = 0;  // main screens compared with the stored one
  double virtual_seconds = 0;
  double wall_seconds = 0;
  std::map<std::string, long> reached;   // screen or choice: times the user got there
  std::map<std::string, long> steered;   // screen: times the watchdog took the user out
  std::map<std::string, long> stranded;  // why a PC was given up without a fault of the program
  std::map<std::string, long> ended_by;  // how the program ended
  std::map<std::string, long> quirks;    // the program's own oddities seen and let pass
  std::string log_path;
  std::string last_log;    // the script of the last PC, as written to the log
  std::string last_state;  // that PC's screen and state when the run stopped
};

// The seed of one setup: the run's seed mixed with the setup's name, so each gets its own user.
uint64_t soak_seed(const SoakSetup& setup, uint64_t seed);
SoakResult run_soak(const SoakSetup& setup, const SoakOptions& options);
// The figures of a run, one "name: value" a line, then the screens reached.
std::string soak_summary(const SoakSetup& setup, const SoakOptions& options, const SoakResult& result);

// The grid's buttons that start a test (EXIT aside), by the names SoakResult::reached counts them.
std::vector<std::string> soak_grid_tests();

// The stored main screen of a setup (derived for the monochrome ones without a file) as its 25
// rows of text (UTF-8) and of attributes (hex), for tests of the derivation; "" when unreadable.
std::string soak_golden_text(const SoakSetup& setup, std::string& error);
