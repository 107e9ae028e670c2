// zemtest-play: runs the program headless from a script on virtual time, through a Session; or,
// with --bare, the PC without the program, for the console commands (int, in, out, peek), where
// standard input ("-") is read and run a line at a time so that a person can type at a prompt.
// Exit status: 0 when every expectation held, 1 when one failed or the program stopped
// unexpectedly (the message names the script line), 2 for wrong usage, a bad configuration, a
// script that cannot be read or parsed (nothing runs then) or a console command that the PC
// cannot carry out (the script stops there). Standard input in --bare mode runs to its end
// whatever its lines came to, and ends with the worst of their statuses.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "script.h"

class Session;

constexpr int kPlayPassed = 0;
constexpr int kPlayFailed = 1;
constexpr int kPlayBadInput = 2;

// After the last command the PC runs on until the program ends, this long at most.
constexpr int kEndGraceMs = 100;

// Reads the console's lines from a person at a terminal, with line editing and history: one line
// (without its line end) after showing the prompt; false at the end of input.
class LineEditor {
 public:
  virtual ~LineEditor() = default;
  virtual bool read_line(const char* prompt, std::string& line) = 0;
};

// The whole executable: args without the program's own name, the environment as NAME=value
// strings, and the streams it reads the script from ("-") and writes to; in_is_terminal says
// whether `in` is a person at a terminal (the prompt is shown only then). At a terminal, the
// console (--bare -) reads its lines through `editor` when there is one, and from `in` as it
// would from a pipe when there is none.
int player_main(const std::vector<std::string>& args, const std::vector<std::string>& environment, std::istream& in,
                std::ostream& out, std::ostream& err, bool in_is_terminal = false, LineEditor* editor = nullptr);

// Runs parsed commands on a session; script_name is how messages name the script. Writes what
// the commands print and the program's console output to `out`, a failure to `err`. Stops at
// the first failure. Returns kPlayPassed, kPlayFailed or kPlayBadInput (a console command
// refused).
int play_script(Session& session, const std::vector<ScriptCommand>& commands, const std::string& script_name,
                std::ostream& out, std::ostream& err);

// Reads, parses and runs one line at a time from `in` until its end, with the prompt "> "
// before each line when `prompt` is set; from `editor` instead when there is one (which shows the
// prompt itself). A line that does not parse, an expectation that fails and a refused console
// command each get their message, and the next line runs. Returns the worst status of the lines
// (kPlayPassed when none went wrong).
int play_lines(Session& session, std::istream& in, bool prompt, const std::string& script_name, std::ostream& out,
               std::ostream& err, LineEditor* editor = nullptr);

std::string player_usage();    // the --help text
std::string player_version();  // the --version line, "zemtest-play 8.0"

// Where the console keeps the lines typed at its prompt from one run to the next, from the
// environment (NAME=value strings): $XDG_STATE_HOME/zemtest/history, or, with XDG_STATE_HOME
// unset, empty or not absolute, $HOME/.local/state/zemtest/history; empty when neither is known.
std::string console_history_path(const std::vector<std::string>& environment);
