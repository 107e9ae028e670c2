// The host's configuration: the ZEM_ environment variables, validated before anything runs.
// Every variable is optional; a set but empty one means its default. Values are lower case as
// listed in config_usage(). A value outside its list, or a variable named ZEM_ that is not one of
// ours (a mistyped setting must not be silently ignored), is an error: one line naming the
// variable, what it held and what is accepted. The executables print it after their own name
// ("zemtest: ZEM_MOUSE=usb is not valid; use ps2, serial or pcmouse") and exit with status 2.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "pc_config.h"

struct HostConfig {
  PcConfig pc;
  std::string input = "terminal";  // ZEM_INPUT: "terminal", or the path of a Linux input device
  bool grab = false;               // ZEM_GRAB: take the input device for this program alone
  // The window (zemtest --window):
  bool aspect_4_3 = false;         // ZEM_ASPECT=4:3: the 720 x 400 screen shown at 4:3, as a monitor did
  // ZEM_DESKTOP_COUNTS: desktop mouse counts that make one count of the PC's mouse while the
  // window has captured the mouse, in thousandths (1000: one for one).
  int desktop_counts_milli = 1000;
  bool capture_on_click = true;    // ZEM_CAPTURE=click: a click captures the mouse; never: it never does
  std::string window_dump;         // ZEM_WINDOW_DUMP: for tests, where the window writes each frame it shows
};

// Looks a variable up by name; nullptr when it is not set.
using EnvLookup = std::function<const char*(const char*)>;

// Reads the known variables through the lookup. Cannot see unknown names: use the overloads
// below where the whole environment is at hand. On failure `error` holds the message (without
// the program's name) and `out` is left as it was.
bool config_from_environment(const EnvLookup& getenv, HostConfig& out, std::string& error);

// The whole environment as NAME=value strings (as in environ): the known variables, and every
// other name that starts with ZEM_ is an error.
bool config_from_environment(const std::vector<std::string>& environment, HostConfig& out, std::string& error);

// This process's environment (environ), as the executables use it.
bool config_from_environment(HostConfig& out, std::string& error);

// The table of variables, their values (default first) and what they pick, for --help.
std::string config_usage();
