// The player driven from the tests: the whole executable on a script from standard input, and
// a script's commands played on a session the test holds.
#pragma once

#include <string>
#include <vector>

class Session;

struct PlayRun {
  int status = -1;
  std::string out, err;
};

// player_main with the arguments and the environment given, the script as standard input;
// `terminal` says that standard input is a person at a terminal.
PlayRun play(const std::vector<std::string>& args, const std::string& script, const std::vector<std::string>& env = {},
             bool terminal = false);

// The script, which must parse, played on the session as the file "t.txt".
PlayRun play_on(Session& session, const std::string& script);
