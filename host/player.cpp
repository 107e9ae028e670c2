/*
 * Plays a test script against an emulated PC and turns what happens into text and an exit status.
 * player_main checks the arguments and the configuration, then gives a Session to play_script,
 * which stops at the first command that does not pass, or to play_lines, which carries on after a
 * bad line and keeps the worst status. Both drive a ScriptRunner: it gets an Outcome from
 * run_command, lets its Echo copy out what the PC wrote meanwhile, then prints or reports. Echo
 * remembers how far it has read, so one runner has to serve the whole session.
 */
#include "player.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <iterator>
#include <optional>
#include <string_view>

#include "config.h"
#include "console.h"
#include "console_text.h"
#include "machine.h"
#include "screen_png.h"
#include "session.h"
#include "video.h"

namespace {

// Starts the messages and notes on the error stream, so that they can be told from the program's
// own output.
constexpr const char* kName = "zemtest-play";
constexpr const char* kUsage = "usage: zemtest-play SCRIPT [WORD]  or  zemtest-play --bare SCRIPT";
constexpr const char* kUsageHint = "   (zemtest-play --help for more)";
constexpr const char* kPrompt = "> ";

std::string at_cell(int col, int row) { return "column " + std::to_string(col) + ", row " + std::to_string(row); }

// Two digits and the terminating null take three bytes, so the largest value, FF, fits the buffer;
// 7 gives "07".
std::string hex2(uint8_t v) {
  char buf[4];
  std::snprintf(buf, sizeof buf, "%02X", v);
  return buf;
}

// Meant for a session whose ended() is true: the callers test that before they quote the status.
std::string ended_text(const Session& s) { return "the program ended with status " + std::to_string(s.exit_status()); }

// Each command's action; the failure's text (what was expected, what was found) when it fails.
using Failure = std::optional<std::string>;

Failure run_goto(Session& s, const ScriptCommand& c) {
  if (s.goto_cell(c.col, c.row)) return std::nullopt;
  // The program may end while the mouse is on its way; the cursor's place is quoted only when it
  // is still running.
  std::string found = s.ended() ? ended_text(s) : "it on " + at_cell(s.cursor_col(), s.cursor_row());
  return "expected the mouse cursor on " + at_cell(c.col, c.row) + ", found " + found;
}

// Spends up to c.ms of virtual time. The failure tells a text that did not show up in time from a
// program that ended first, since the second makes waiting longer pointless.
Failure run_until(Session& s, const ScriptCommand& c) {
  if (s.run_until_text(c.text, c.ms)) return std::nullopt;
  std::string found = s.ended() ? ended_text(s) : "it nowhere after " + std::to_string(c.ms) + " ms";
  return "expected " + script_quoted(c.text) + " on the screen, found " + found;
}

// Compares what is on the screen at this moment, without waiting; a script that has to wait for
// the text puts an "until" before it. The match is exact over c.count cells, blanks included.
Failure run_expect(Session& s, const ScriptCommand& c) {
  std::string got = s.text_at(c.col, c.row, c.count);
  if (got == c.text) return std::nullopt;
  return "expected " + script_quoted(c.text) + " at " + at_cell(c.col, c.row) + ", found " + script_quoted(got);
}

// Stops at the first cell that differs and names that cell, so the message gives both the range
// asked for and the place where it broke.
Failure run_expect_attr(Session& s, const ScriptCommand& c) {
  for (int i = 0; i < c.count; ++i) {
    // Counting cells from the top left lets a run go on into the next row: with 80 columns, column
    // 78 of row 3 is cell 318, and a count of 4 covers columns 78 and 79 of row 3, then 0 and 1 of
    // row 4.
    int cell = c.row * kTextColumns + c.col + i;
    uint8_t attr = s.attr_at(cell % kTextColumns, cell / kTextColumns);
    if (attr != c.attr)
      return "expected attribute " + hex2(c.attr) + " on " + std::to_string(c.count) + " cells from " +
             at_cell(c.col, c.row) + ", found " + hex2(attr) + " at " + at_cell(cell % kTextColumns, cell / kTextColumns);
  }
  return std::nullopt;
}

Failure run_expect_exit(Session& s, const ScriptCommand& c) {
  std::string expected = "expected the program to end with status " + std::to_string(c.status);
  // The time limit is checked first because there is no exit status to compare until the program
  // has ended.
  if (!s.run_until_exit(c.ms)) return expected + " within " + std::to_string(c.ms) + " ms, found it still running";
  if (s.exit_status() != c.status) return expected + ", found it ended with status " + std::to_string(s.exit_status());
  return std::nullopt;
}

// What a command came to: done; an expectation that did not hold; a console request that the PC
// cannot carry out, which makes the script a bad one, as a parse error does.
enum class Verdict : uint8_t { Done, Failed, Refused };

// What run_command hands to ScriptRunner::run. A default-constructed one means done with nothing
// to print, which is why the plain actions return {}.
struct Outcome {
  Verdict verdict = Verdict::Done;
  std::string message;  // Failed, Refused: what to say, after the script line
  std::string print;    // what the command prints on standard output
};

// An empty Failure leaves the default verdict, Done; a text makes it Failed, which ends as
// kPlayFailed.
Outcome from_failure(Failure f) {
  Outcome o;
  if (f) {
    o.verdict = Verdict::Failed;
    o.message = *f;
  }
  return o;
}

// Adds no line end: the text has to bring its own, because the runner takes the next output to
// start on a fresh line.
Outcome printed(std::string text) {
  Outcome o;
  o.print = std::move(text);
  return o;
}

// A refusal becomes Refused rather than Failed, so the script ends as bad input and not as an
// expectation that did not hold.
Outcome from_console(const ConsoleAnswer& a) {
  Outcome o;
  if (!a.ok) {
    o.verdict = Verdict::Refused;
    o.message = a.text;
  } else if (!a.text.empty()) {
    // The console's answers come without a line end, so it is added here; the empty answer of a
    // port write prints nothing, not a blank line.
    o.print = a.text + "\n";
  }
  return o;
}

// A picture that cannot be written counts as a failed command, with the renderer's own message
// passed on unchanged.
Failure run_png(Session& s, const ScriptCommand& c) {
  std::string error;
  if (render_screen_png(s.pc(), c.text, error)) return std::nullopt;
  return error;
}

// Carries out one command and reports back without printing anything itself, so that the runner
// can put the program's output ahead of the command's. A crash during the command is not looked
// for here; the runner does that for all commands.
Outcome run_command(Session& s, const ScriptCommand& c) {
  switch (c.op) {
    case ScriptOp::Wait:
      s.run_for(c.ms);
      return {};
    case ScriptOp::Move:
      s.move(c.dx, c.dy, c.ms);
      return {};
    case ScriptOp::Goto:
      return from_failure(run_goto(s, c));
    case ScriptOp::Press:
      s.press(c.buttons);
      return {};
    case ScriptOp::Release:
      s.release(c.buttons);
      return {};
    case ScriptOp::Click:
      s.click(c.buttons);
      return {};
    case ScriptOp::Type:
      s.type(c.text);
      return {};
    case ScriptOp::Key:
      s.key(c.key);
      return {};
    case ScriptOp::Until:
      return from_failure(run_until(s, c));
    case ScriptOp::Expect:
      return from_failure(run_expect(s, c));
    case ScriptOp::ExpectAttr:
      return from_failure(run_expect_attr(s, c));
    case ScriptOp::ExpectExit:
      return from_failure(run_expect_exit(s, c));
    case ScriptOp::Screen:
      return printed(s.screen_text());
    case ScriptOp::Attrs:
      return printed(s.attrs_text());
    case ScriptOp::Png:
      return from_failure(run_png(s, c));
    case ScriptOp::State: {
      std::string state = s.state();
      // Keeps the rule that printed text ends its line; an empty state stays empty and prints
      // nothing.
      if (!state.empty() && state.back() != '\n') state += '\n';
      return printed(state);
    }
    case ScriptOp::Int:
      return from_console(console_int(s.pc(), c.vector, c.regs));
    case ScriptOp::In:
      return from_console(console_in(s.pc(), c.port));
    case ScriptOp::Out:
      return from_console(console_out(s.pc(), c.port, c.value));
    case ScriptOp::Peek:
      return printed(console_peek(s.pc(), c.address, c.count));
  }
  // Reached only for an op that has no case above; it then counts as done.
  return {};
}

// What the program and the PC said since the last look: the program's standard output (before
// it touched the video) to stdout, requests the emulation could not honour to stderr.
class Echo {
 public:
  // Copies only what is new since the last call. With 10 bytes seen and 14 now present, the 4
  // bytes from offset 10 are fed and the mark moves to 14, which relies on the session's buffer
  // only growing.
  void flush(Session& s, const std::string& where, std::ostream& out, std::ostream& err) {
    const std::string& console = s.console_bytes();
    if (console.size() > console_seen_) {
      std::string text =
          text_.feed(reinterpret_cast<const uint8_t*>(console.data()) + console_seen_, console.size() - console_seen_);
      // Fed bytes may give no text yet; the last known line position then still stands.
      if (!text.empty()) at_line_start_ = text.back() == '\n';
      out << text;
      console_seen_ = console.size();
    }
    // Standard output goes out before the notes, so that on a terminal the two streams appear in
    // the order things happened.
    out.flush();
    const std::vector<std::string>& faults = s.pc().faults;
    for (; faults_seen_ < faults.size(); ++faults_seen_)
      err << kName << ": " << where << "note: the emulated PC cannot do this: " << faults[faults_seen_] << "\n";
  }
  // Puts out whatever text_ still holds back. It is called before each message as well as at the
  // end, so more bytes may be fed afterwards.
  void finish(std::ostream& out) { out << text_.finish() << std::flush; }
  // The program's output so far ends with a line end (or there is none).
  bool at_line_start() const { return at_line_start_; }
  // Called when the runner has put a command's text out, which flush does not see.
  void line_started() { at_line_start_ = true; }

 private:
  bool at_line_start_ = true;
  // Bytes of the session's console output already fed to text_.
  size_t console_seen_ = 0;
  // Index of the first fault not yet noted; each fault is noted once, under the command during
  // which it was found.
  size_t faults_seen_ = 0;
  ConsoleText text_;
};

// Runs commands one after another on a session and says what came of each.
class ScriptRunner {
 public:
  // Keeps references to the session and both streams, so these have to outlive the runner.
  ScriptRunner(Session& s, std::string name, std::ostream& out, std::ostream& err)
      : s_(s), name_(std::move(name)), out_(out), err_(err) {}

  // One command: what the PC said meanwhile, then what the command prints, then the message
  // when it did not hold. Returns kPlayPassed, kPlayFailed or kPlayBadInput.
  int run(const ScriptCommand& c) {
    Outcome o = run_command(s_, c);
    // Comes before the command's own print, because the program wrote its output while the command
    // was running.
    echo_.flush(s_, where(c.line), out_, err_);
    if (!o.print.empty()) {
      // What a command prints starts a line of its own, even after a character DOS wrote.
      if (!echo_.at_line_start()) out_ << "\n";
      echo_.line_started();
      out_ << o.print << std::flush;
    }
    // A program that died says nothing true about the expectation that was running.
    if (!s_.crash().empty()) {
      // Overrides even a Done verdict: a plain "wait" fails if the program crashed during it.
      o.verdict = Verdict::Failed;
      o.message = "the program stopped unexpectedly: " + s_.crash();
    }
    if (o.verdict == Verdict::Done) return kPlayPassed;
    report(c.line, o.message);
    // Refused is the one verdict left here, and it maps to kPlayBadInput.
    return o.verdict == Verdict::Failed ? kPlayFailed : kPlayBadInput;
  }

  // Also used by play_lines for lines that do not parse, so that these messages look like those of
  // commands.
  void report(int line, const std::string& message) {
    // Finishes and flushes standard output first, so that the message comes after the text it
    // refers to.
    echo_.finish(out_);
    err_ << kName << ": " << where(line) << message << "\n" << std::flush;
  }

  // Picks up what was written after the last command. No script line caused it, so its notes carry
  // the script's name without a number.
  void finish() {
    echo_.flush(s_, name_ + ": ", out_, err_);
    echo_.finish(out_);
  }

 private:
  std::string where(int line) const { return name_ + ":" + std::to_string(line) + ": "; }

  Session& s_;
  std::string name_;
  std::ostream& out_;
  std::ostream& err_;
  Echo echo_;
};

// Appends whole blocks by length, so null bytes in the file are kept. A file of 150000 bytes comes
// as 65536, 65536 and 18928, then 0 ends the loop.
bool read_all(std::FILE* f, std::string& text) {
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  // fread returns 0 both at the end of the file and on an error; ferror tells which.
  return !std::ferror(f);
}

// The script's text, from a file or ("-") the given stream; a message when it cannot be read.
bool read_script(const std::string& path, std::istream& in, std::string& text, std::string& error) {
  if (path == "-") {
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) {
      error = "cannot read the script from standard input";
      return false;
    }
    return true;
  }
  // Binary mode hands the bytes over unchanged, without line end translation on platforms that do
  // it.
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    error = "cannot read the script " + path + ": " + std::strerror(errno);
    return false;
  }
  bool ok = read_all(f, text);
  // Saved before fclose, which may set errno itself and so hide the reason of the failed read.
  int read_errno = errno;
  std::fclose(f);
  if (!ok) error = "cannot read the script " + path + ": " + std::strerror(read_errno);
  return ok;
}

}  // namespace

// Expects commands that have already been parsed, so a syntax error cannot turn up halfway through
// a run.
int play_script(Session& session, const std::vector<ScriptCommand>& commands, const std::string& script_name,
                std::ostream& out, std::ostream& err) {
  ScriptRunner runner(session, script_name, out, err);
  for (const ScriptCommand& c : commands) {
    int status = runner.run(c);
    // Returning without runner.finish() loses no text: run() has flushed the echo, and report()
    // has finished it before the message.
    if (status != kPlayPassed) return status;
  }
  // A program on its way out (the hidden word's banner, a refusal) finishes before the power goes:
  // even an empty script shows what the program says at once.
  session.run_until([&session] { return session.ended(); }, kEndGraceMs);
  // Shows what the program wrote during the grace time above.
  runner.finish();
  return kPlayPassed;
}

// Parses each line only when it is reached, so the effects of earlier lines stay when a later one
// is bad.
int play_lines(Session& session, std::istream& in, bool prompt, const std::string& script_name, std::ostream& out,
               std::ostream& err) {
  ScriptRunner runner(session, script_name, out, err);
  int worst = kPlayPassed;  // the statuses are ordered: passed, failed, bad input
  std::string line;
  // Counts each line read, blank ones and comments too, so that the numbers in messages match the
  // input.
  for (int number = 1;; ++number) {
    if (prompt) out << kPrompt << std::flush;
    if (!std::getline(in, line)) break;
    ScriptParse p = parse_script_line(line, number);
    int status = kPlayPassed;
    if (!p.ok) {
      runner.report(number, p.error);
      status = kPlayBadInput;
    }
    for (const ScriptCommand& c : p.commands) status = runner.run(c);
    // One failed expectation and, later, one bad line give the status for bad input; good lines
    // after them do not lower it.
    worst = std::max(worst, status);
    if (!session.crash().empty()) break;  // nothing runs on a PC whose thread is gone
  }
  if (prompt) out << "\n";  // the shell's prompt after the end of input starts on a line of its own
  runner.finish();
  // getline stops at the end of input and on a read error alike; only the error changes the
  // status.
  if (in.bad()) {
    err << kName << ": cannot read the script from standard input\n";
    worst = kPlayBadInput;
  }
  return worst;
}

// The console's time limit is put in from its constant, so the help follows it; the other limits
// are typed into the text and have to be changed by hand.
std::string player_usage() {
  return std::string(kUsage) +
         "\n"
         "Runs the mouse test program headless on the emulated PC, in virtual time, as SCRIPT says\n"
         "(- reads the script from standard input). WORD is the program's command-line word.\n"
         "--bare boots the PC with its BIOS, DOS and mouse driver but without the program, for the\n"
         "console commands below; with - it reads and runs one line at a time (a prompt \"> \" when\n"
         "standard input is a terminal), and a bad line gets its message and the next prompt.\n"
         "\n"
         "Script: one command a line; # starts a comment; times are virtual milliseconds; TEXT is\n"
         "UTF-8 in double quotes, \\\" and \\\\ for a quote and a backslash.\n"
         "  wait MS                      let the PC run for MS\n"
         "  move DX DY [MS]              move the mouse by DX, DY counts (+Y down), spread over MS\n"
         "  goto COL ROW                 move the mouse until the cursor is on that cell (COL 0-79,\n"
         "                               ROW 0-24); fails if it cannot get there\n"
         "  press B, release B, click B  B is left, right or middle; a click holds it 100 ms\n"
         "  type \"TEXT\"                  type the characters, one key every 50 ms\n"
         "  key NAME                     enter esc space backspace tab up down left right home end\n"
         "                               f1 ... f10 ctrl-c ctrl-break\n"
         "  until \"TEXT\" [MS]            run until TEXT is on the screen (limit 10000), or fail\n"
         "  expect COL ROW \"TEXT\"        fail unless the screen shows TEXT from (COL, ROW)\n"
         "  expect-attr COL ROW COUNT HH fail unless COUNT cells from (COL, ROW) have attribute HH\n"
         "  expect-exit STATUS [MS]      run until the program ends (limit 10000); fail unless\n"
         "                               it ends with STATUS\n"
         "  png FILE                     write the screen to FILE as a PNG picture (720 x 400)\n"
         "  screen | attrs | state       print the 25 rows of text, of attributes (hex), or the\n"
         "                               driver's and devices' state\n"
         "Console (hex numbers, no 0x or h; with the program running they act between its\n"
         "instructions):\n"
         "  int NN [AX=hhhh] [BX=hhhh] [CX=hhhh] [DX=hhhh] [SI=hhhh] [DI=hhhh] [DS=hhhh] [ES=hhhh]\n"
         "                               software interrupt NN through the vector table, the other\n"
         "                               registers zero; prints AX BX CX DX SI DI ES and CF after\n"
         "  in PP                        read port PP; prints the byte\n"
         "  out PP VV                    write byte VV to port PP\n"
         "  peek SSSS:OOOO N             print N bytes (1-256, decimal) of memory from SSSS:OOOO\n"
         "An interrupt with no handler, one still running after " +
         std::to_string(kConsoleCallLimitMs) +
         " ms of virtual time (waiting for a\n"
         "key, say) and one that would end the program are refused; the PC carries on.\n"
         "At the end of the script the PC runs on until the program ends, 100 ms at most, and\n"
         "is then powered off.\n"
         "\n"
         "Exit status: 0 every expectation held; 1 an expectation failed or the program stopped\n"
         "unexpectedly (the message names the script line); 2 wrong usage, a bad configuration, a\n"
         "script that cannot be read or parsed (nothing runs then), or a console command refused.\n"
         "Standard input in --bare mode runs to its end: the status is the worst of its lines.\n"
         "\n" +
         config_usage() + "ZEM_INPUT and ZEM_GRAB are checked but have no effect here: the script is the hand.\n";
}

// Goes from the cheapest check to the dearest, and creates the Session last, so that a wrong call
// or configuration ends with kPlayBadInput before a PC exists.
int player_main(const std::vector<std::string>& args, const std::vector<std::string>& environment, std::istream& in,
                std::ostream& out, std::ostream& err, bool in_is_terminal) {
  // Looked for in first place only; after --bare it is an unknown option.
  if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
    out << player_usage();
    return kPlayPassed;
  }
  const bool bare = !args.empty() && args[0] == "--bare";
  const std::vector<std::string> rest(args.begin() + (bare ? 1 : 0), args.end());
  // A lone "-" is standard input and not an option, hence the size test. Only the script's place
  // is tested, so a WORD may start with a dash.
  const bool option = !rest.empty() && rest[0].size() > 1 && rest[0][0] == '-';
  // Caught ahead of the general usage check, which would let two operands through; an unknown
  // option is left to that check, which names it.
  if (bare && rest.size() == 2 && !option) {
    err << kName << ": --bare runs no program, so it takes no WORD\n";
    err << kUsage << kUsageHint << "\n";
    return kPlayBadInput;
  }
  if (rest.empty() || rest.size() > 2 || option) {
    if (option) err << kName << ": unknown option " << rest[0] << "\n";
    err << kUsage << kUsageHint << "\n";
    return kPlayBadInput;
  }

  HostConfig config;
  std::string error;
  if (!config_from_environment(environment, config, error)) {
    err << kName << ": " << error << "\n";
    return kPlayBadInput;
  }

  const std::string& path = rest[0];
  std::string script_name = path == "-" ? "<stdin>" : path;
  // Standard input without --bare does not come this way: it is read to its end and parsed as a
  // whole, as a file is.
  if (bare && path == "-") {
    Session session(config.pc, {}, SessionProgram::Bare);  // its end powers the PC off
    return play_lines(session, in, in_is_terminal, script_name, out, err);
  }

  std::string text;
  if (!read_script(path, in, text, error)) {
    err << kName << ": " << error << "\n";
    return kPlayBadInput;
  }
  // The whole script is parsed before the PC boots, so an error in the last line keeps the first
  // from running.
  ScriptParse script = parse_script(text);
  if (!script.ok) {
    err << kName << ": " << script_name << ":" << script.error_line << ": " << script.error << "\n";
    return kPlayBadInput;
  }

  std::vector<std::string> words;
  // With --bare this adds nothing, as a second operand was refused above.
  if (rest.size() == 2) words.push_back(rest[1]);
  Session session(config.pc, words, bare ? SessionProgram::Bare : SessionProgram::TestProgram);
  return play_script(session, script.commands, script_name, out, err);
}
