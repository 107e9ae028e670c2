// zemtest-play SCRIPT [WORD] | zemtest-play --bare SCRIPT: the program, or the PC alone, headless,
// driven by a script (see player.h).
#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "player.h"

extern char** environ;

int main(int argc, char* argv[]) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::vector<std::string> environment;
  for (char** e = environ; e && *e; ++e) environment.emplace_back(*e);
  return player_main(args, environment, std::cin, std::cout, std::cerr, isatty(STDIN_FILENO) == 1);
}
