/*
 * Runs scripted input and checks on an emulated PC and reports the result as text and an exit
 * status. player_main has read_command_line sort the arguments, checks the configuration, loads
 * the script and any executables, and only then creates a Session. play_script runs a parsed
 * script up to the first command that does not pass; play_lines takes a line at a time, from a
 * stream or a line editor, and keeps the worst status. In both, a ScriptRunner turns each
 * command's Outcome into output or a message, after its Echo has copied out what the PC wrote.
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
#include "program_runner.h"
#include "screen_png.h"
#include "session.h"
#include "video.h"

namespace {

// Shared by the messages, the notes on faults and the version line.
constexpr const char* kName = "zemtest-play";
constexpr const char* kUsage = "usage: zemtest-play SCRIPT [WORD]  or  zemtest-play --bare SCRIPT";
constexpr const char* kUsageHint = "   (zemtest-play --help for more)";
constexpr const char* kPrompt = "> ";

std::string at_cell(int col, int row) { return "column " + std::to_string(col) + ", row " + std::to_string(row); }

// The buffer holds two digits and the terminating null with a byte to spare; also used for the
// byte lists of the peek check, so it has to stay two digits wide.
std::string hex2(uint8_t v) {
  char buf[4];
  std::snprintf(buf, sizeof buf, "%02X", v);
  return buf;
}

// Reads the exit status without testing that there is one; ask s.ended() first, as the callers do.
std::string ended_text(const Session& s) { return "the program ended with status " + std::to_string(s.exit_status()); }

// Each command's action; the failure's text (what was expected, what was found) when it fails.
using Failure = std::optional<std::string>;

// Failing takes two forms, since the program may end before the cursor arrives: the message gives
// either the exit status or the cell where the cursor stopped.
Failure run_goto(Session& s, const ScriptCommand& c) {
  if (s.goto_cell(c.col, c.row)) return std::nullopt;
  std::string found = s.ended() ? ended_text(s) : "it on " + at_cell(s.cursor_col(), s.cursor_row());
  return "expected the mouse cursor on " + at_cell(c.col, c.row) + ", found " + found;
}

Failure run_until(Session& s, const ScriptCommand& c) {
  if (s.run_until_text(c.text, c.ms)) return std::nullopt;
  // Quotes the limit only while the program is still running; once it has ended, its status
  // explains the missing text better.
  std::string found = s.ended() ? ended_text(s) : "it nowhere after " + std::to_string(c.ms) + " ms";
  return "expected " + script_quoted(c.text) + " on the screen, found " + found;
}

// A single look with no waiting. The text found is quoted like the expected one, so that blanks at
// either end can be seen in the message.
Failure run_expect(Session& s, const ScriptCommand& c) {
  std::string got = s.text_at(c.col, c.row, c.count);
  if (got == c.text) return std::nullopt;
  return "expected " + script_quoted(c.text) + " at " + at_cell(c.col, c.row) + ", found " + script_quoted(got);
}

// A count of zero or less checks no cell and passes.
Failure run_expect_attr(Session& s, const ScriptCommand& c) {
  for (int i = 0; i < c.count; ++i) {
    // Works on a running cell number, so a range may pass the right edge: with 80 columns, column
    // 79 of row 0 and a count of 2 means cells 79 and 80, and 80 is column 0 of row 1.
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
  // Has to come before the status is compared: running on until the exit, or the limit, is what
  // makes the status meaningful.
  if (!s.run_until_exit(c.ms)) return expected + " within " + std::to_string(c.ms) + " ms, found it still running";
  if (s.exit_status() != c.status) return expected + ", found it ended with status " + std::to_string(s.exit_status());
  return std::nullopt;
}

// What a command came to: done; an expectation that did not hold; a console request that the PC
// cannot carry out, which makes the script a bad one, as a parse error does.
enum class Verdict : uint8_t { Done, Failed, Refused };

// Keeps apart the text for standard output and the message for the error stream; the runner
// decides when each is written.
struct Outcome {
  Verdict verdict = Verdict::Done;
  std::string message;  // Failed, Refused: what to say, after the script line
  std::string print;    // what the command prints on standard output
};

// The bridge from the checks that know only pass or fail. None of them can give Refused; that
// comes from from_console alone.
Outcome from_failure(Failure f) {
  Outcome o;
  if (f) {
    o.verdict = Verdict::Failed;
    o.message = *f;
  }
  return o;
}

// For text that is complete with its line ends; nothing is added here or in the runner.
Outcome printed(std::string text) {
  Outcome o;
  o.print = std::move(text);
  return o;
}

// Used for answers that are not checked and for refusals, checked or not.
Outcome from_console(const ConsoleAnswer& a) {
  Outcome o;
  if (!a.ok) {
    o.verdict = Verdict::Refused;
    o.message = a.text;
  } else if (!a.text.empty()) {
    // The answer's text has no line end of its own. A port write answers with an empty text and so
    // prints nothing.
    o.print = a.text + "\n";
  }
  return o;
}

// The console's answers checked against an expectation ("->"): a failure names what was expected,
// what differs and the whole answer.
Outcome checked_int(Pc& pc, const ScriptCommand& c) {
  ConsoleAnswer a = console_int(pc, c.vector, c.regs);
  // A refused call stays a refusal even when the line has an expectation: there is no answer to
  // compare, and the script ends as bad input instead of failed.
  if (!a.ok || !c.checked) return from_console(a);
  // "expected" collects all the checks of the line, "differs" only the registers that were wrong.
  // If AX and CF are checked and only AX is off, the message expects both and finds AX.
  std::string expected, differs;
  for (const ScriptRegisterCheck& r : c.expect_registers) {
    expected += (expected.empty() ? "" : " ") + script_register_text(r.reg, r.value);
    uint16_t got = script_register_value(a.regs, r.reg);
    if (got != r.value) differs += (differs.empty() ? "" : " ") + script_register_text(r.reg, got);
  }
  // A check that holds prints nothing; the registers are shown only when the line has no
  // expectation or it fails.
  if (differs.empty()) return {};
  char name[16];
  std::snprintf(name, sizeof name, "INT %02Xh", c.vector);
  // The whole answer is added at the end, because registers that were not checked often explain
  // the one that differs.
  return from_failure("expected " + expected + " from " + name + ", found " + differs + " in " + a.text);
}

Outcome checked_in(Pc& pc, const ScriptCommand& c) {
  ConsoleAnswer a = console_in(pc, c.port);
  if (!a.ok || !c.checked) return from_console(a);
  // Relies on the parser: a checked line has at least one expected byte. Its "any" mark is not
  // looked at here.
  if (a.byte == c.expect_bytes[0].value) return {};
  char text[64];
  std::snprintf(text, sizeof text, "expected %02X from port %Xh, found %02X", c.expect_bytes[0].value, c.port, a.byte);
  return from_failure(std::string(text));
}

std::string shown_bytes(const std::vector<ScriptByteCheck>& checks) {
  std::string out;
  for (const ScriptByteCheck& b : checks) out += (out.empty() ? "" : " ") + (b.any ? std::string("??") : hex2(b.value));
  return out;
}

// Unlike the other checks this one has no refusal to pass on, since looking at memory takes no
// virtual time and runs no guest code.
Outcome checked_peek(const Pc& pc, const ScriptCommand& c) {
  if (!c.checked) return printed(console_peek(pc, c.address, c.count));
  // The checks are indexed alongside these bytes, so a checked line has to hold c.count of them.
  std::vector<uint8_t> bytes = console_peek_bytes(pc, c.address, c.count);
  std::string got;
  // Index of the first byte that differs, -1 while there is none. The loop goes on after finding
  // one, because the message shows all the bytes.
  int first_wrong = -1;
  for (int i = 0; i < c.count; ++i) {
    got += (i == 0 ? "" : " ") + hex2(bytes[i]);
    const ScriptByteCheck& b = c.expect_bytes[i];
    if (first_wrong < 0 && !b.any && b.value != bytes[i]) first_wrong = i;
  }
  if (first_wrong < 0) return {};
  char at[32];
  std::snprintf(at, sizeof at, "%04X:%04X", c.address.seg, c.address.off);
  char wrong[32];
  // The cast wraps the offset within its segment just as the read did: from offset FFFE, the byte
  // with index 3 lies at 0001.
  std::snprintf(wrong, sizeof wrong, "%04X:%04X", c.address.seg, static_cast<uint16_t>(c.address.off + first_wrong));
  return from_failure("expected " + shown_bytes(c.expect_bytes) + " from " + at + ", found " + got + " (" +
                      hex2(bytes[first_wrong]) + " at " + wrong + ")");
}

// The path is in c.text. Failure here gives the same status as an expectation that did not hold.
Failure run_png(Session& s, const ScriptCommand& c) {
  std::string error;
  if (render_screen_png(s.pc(), c.text, error)) return std::nullopt;
  return error;
}

// Maps each op to a Session call, a check or a console call. It writes to no stream, which leaves
// the order of the output to ScriptRunner::run.
Outcome run_command(Session& s, const ScriptCommand& c) {
  switch (c.op) {
    case ScriptOp::Wait:
      // The plain actions report nothing of their own; if the program crashes during one of them,
      // the runner notices afterwards.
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
      // The next output is taken to start on a fresh line, so a state text that lacks its line end
      // gets one.
      if (!state.empty() && state.back() != '\n') state += '\n';
      return printed(state);
    }
    case ScriptOp::Int:
      return checked_int(s.pc(), c);
    case ScriptOp::In:
      return checked_in(s.pc(), c);
    case ScriptOp::Out:
      // A port write has no answer to compare, so it goes straight through from_console.
      return from_console(console_out(s.pc(), c.port, c.value));
    case ScriptOp::Peek:
      return checked_peek(s.pc(), c);
    case ScriptOp::Fault:
      // Affects the commands that come after it; it is done at once and has no way to fail here.
      s.set_fault(c.fault);
      return {};
  }
  return {};
}

// What the program and the PC said since the last look: the program's standard output (before
// it touched the video) to stdout, requests the emulation could not honour to stderr.
class Echo {
 public:
  // Called after each command and once at the end. The counters make it repeatable: a second call
  // with nothing new writes nothing.
  void flush(Session& s, const std::string& where, std::ostream& out, std::ostream& err) {
    const std::string& console = s.console_bytes();
    if (console.size() > console_seen_) {
      std::string text =
          text_.feed(reinterpret_cast<const uint8_t*>(console.data()) + console_seen_, console.size() - console_seen_);
      // Left alone when the new bytes gave no text, for then nothing on the screen has moved.
      if (!text.empty()) at_line_start_ = text.back() == '\n';
      out << text;
      console_seen_ = console.size();
    }
    // Done even when there was no new text, so that standard output is always ahead of the notes
    // written next.
    out.flush();
    const std::vector<std::string>& faults = s.pc().faults;
    for (; faults_seen_ < faults.size(); ++faults_seen_)
      err << kName << ": " << where << "note: the emulated PC cannot do this: " << faults[faults_seen_] << "\n";
  }
  // Ends the decoding for now and writes what was pending. As play_lines reports many messages in
  // one session, text_ has to accept more bytes after this.
  void finish(std::ostream& out) { out << text_.finish() << std::flush; }
  // The program's output so far ends with a line end (or there is none).
  bool at_line_start() const { return at_line_start_; }
  // Tells the echo about text that went to the stream without passing through flush.
  void line_started() { at_line_start_ = true; }

 private:
  bool at_line_start_ = true;
  // Offset into the session's console bytes; what lies before it has been fed to text_ and must
  // not be fed twice.
  size_t console_seen_ = 0;
  size_t faults_seen_ = 0;
  ConsoleText text_;
};

// Runs commands one after another on a session and says what came of each.
class ScriptRunner {
 public:
  // Only the name is copied. The session and the streams are held by reference and have to live
  // longer than the runner.
  ScriptRunner(Session& s, std::string name, std::ostream& out, std::ostream& err)
      : s_(s), name_(std::move(name)), out_(out), err_(err) {}

  // One command: what the PC said meanwhile, then what the command prints, then the message
  // when it did not hold. Returns kPlayPassed, kPlayFailed or kPlayBadInput.
  int run(const ScriptCommand& c) {
    Outcome o = run_command(s_, c);
    // Runs whatever the verdict is, so that output written just before a failure or a crash is not
    // lost.
    echo_.flush(s_, where(c.line), out_, err_);
    if (!o.print.empty()) {
      // What a command prints starts a line of its own, even after a character DOS wrote.
      if (!echo_.at_line_start()) out_ << "\n";
      echo_.line_started();
      out_ << o.print << std::flush;
    }
    // A program that died says nothing true about the expectation that was running.
    if (!s_.crash().empty()) {
      // Replaces any earlier message and turns a Done or Refused command into a failed one, so a
      // crash ends as kPlayFailed.
      o.verdict = Verdict::Failed;
      o.message = "the program stopped unexpectedly: " + s_.crash();
    }
    if (o.verdict == Verdict::Done) return kPlayPassed;
    report(c.line, o.message);
    return o.verdict == Verdict::Failed ? kPlayFailed : kPlayBadInput;
  }

  // Needs no command, only a line number, which lets play_lines use it for a line that did not
  // parse.
  void report(int line, const std::string& message) {
    // Standard output is completed and flushed first; otherwise the message could overtake the
    // text that led to it.
    echo_.finish(out_);
    err_ << kName << ": " << where(line) << message << "\n" << std::flush;
  }

  // To be called once the session has run for the last time; text written after it would not be
  // shown.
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
  // Lives as long as the runner: a second runner on the same session would start from zero and
  // show everything again.
  Echo echo_;
};

// On a read error the text already holds the part that was read; the caller has to go by the
// result.
bool read_all(std::FILE* f, std::string& text) {
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  // A zero from fread ends the loop at the end of the file and after an error alike, so the error
  // flag decides.
  return !std::ferror(f);
}

// The script's text, from a file or ("-") the given stream; a message when it cannot be read.
bool read_script(const std::string& path, std::istream& in, std::string& text, std::string& error) {
  // Takes the stream to its end before anything is parsed, so this way is no use for a person
  // typing commands; play_lines is for that.
  if (path == "-") {
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) {
      error = "cannot read the script from standard input";
      return false;
    }
    return true;
  }
  // Opened as binary, so the parser gets the bytes as they are in the file.
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    error = "cannot read the script " + path + ": " + std::strerror(errno);
    return false;
  }
  bool ok = read_all(f, text);
  // fclose may change errno, so the reason for the failed read is kept before the file is closed.
  int read_errno = errno;
  std::fclose(f);
  if (!ok) error = "cannot read the script " + path + ": " + std::strerror(read_errno);
  return ok;
}

}  // namespace

int play_script(Session& session, const std::vector<ScriptCommand>& commands, const std::string& script_name,
                std::ostream& out, std::ostream& err) {
  ScriptRunner runner(session, script_name, out, err);
  for (const ScriptCommand& c : commands) {
    int status = runner.run(c);
    // Nothing is left unshown on this way out: run() has already flushed the echo and finished it
    // with the message.
    if (status != kPlayPassed) return status;
  }
  // A program on its way out (the hidden word's banner, a refusal) finishes before the power goes:
  // even an empty script shows what the program says at once.
  session.run_until([&session] { return session.ended(); }, kEndGraceMs);
  // Needed although each command was flushed: the grace time above may have brought new output and
  // faults.
  runner.finish();
  return kPlayPassed;
}

// With an editor, lines and prompt are its business and "in" is not read. Without one, lines come
// from "in", and the prompt is written only if asked for.
int play_lines(Session& session, std::istream& in, bool prompt, const std::string& script_name, std::ostream& out,
               std::ostream& err, LineEditor* editor) {
  ScriptRunner runner(session, script_name, out, err);
  int worst = kPlayPassed;  // the statuses are ordered: passed, failed, bad input
  std::string line;
  for (int number = 1;; ++number) {
    if (editor) {
      // The editor's false ends the session just as the end of the stream does.
      if (!editor->read_line(kPrompt, line)) break;
    } else {
      if (prompt) out << kPrompt << std::flush;
      if (!std::getline(in, line)) break;
    }
    ScriptParse p = parse_script_line(line, number);
    int status = kPlayPassed;
    if (!p.ok) {
      // A bad line gets its message and the loop goes on, unlike play_script, whose script has to
      // parse as a whole.
      runner.report(number, p.error);
      status = kPlayBadInput;
    }
    for (const ScriptCommand& c : p.commands) status = runner.run(c);
    // Status 1 on one line and 0 on the next leave 1; a later 2 replaces it.
    worst = std::max(worst, status);
    if (!session.crash().empty()) break;  // nothing runs on a PC whose thread is gone
  }
  if (prompt || editor) out << "\n";  // the shell's prompt after the end of input starts on a line of its own
  runner.finish();
  // The stream's state says nothing about lines that came from the editor, so it is tested only
  // when the stream was read.
  if (!editor && in.bad()) {
    err << kName << ": cannot read the script from standard input\n";
    worst = kPlayBadInput;
  }
  return worst;
}

// Starts from a std::string so that the literals can be joined to it with +. The console limit
// comes from its constant and the settings from config_usage(); other numbers are plain text and
// have to be kept in step by hand.
std::string player_usage() {
  return std::string(kUsage) +
         "\n"
         "Runs the mouse test program headless on the emulated PC, in virtual time, as SCRIPT says\n"
         "(- reads the script from standard input). WORD is the program's command-line word.\n"
         "  --bare     boot the PC with its BIOS, DOS and mouse driver but without the program, for\n"
         "             the console commands below; with - it reads and runs one line at a time (a\n"
         "             prompt \"> \", line editing and a history when standard input is a terminal),\n"
         "             and a bad line gets its message and the next prompt\n"
         "  --exe FILE  run that DOS executable (.COM, or .EXE by its MZ header) on the PC's x86\n"
         "             processor core instead of the built-in program (the DOS build, ZEMTEST.COM,\n"
         "             say); a fault of the core (an invalid instruction, memory it cannot reach, a\n"
         "             hang with interrupts off) stops the program: status 1, the message naming\n"
         "             CS:IP. Given more than once, the programs run one after another in one boot,\n"
         "             as from a batch file: each but the last with its --tail until it ends\n"
         "             or stays resident (a driver, say), the next loaded above what stays; WORD\n"
         "             and the exit status are the last one's\n"
         "  --tail TEXT  the command tail of the --exe before it, as typed after the program's\n"
         "             name (--exe ZEMMOUSE.COM --tail /PS2); the last one's is WORD otherwise\n"
         "  --help     print this and exit;  --version  print the version and exit\n"
         "  --         the words after it are SCRIPT and WORD even when they start with a dash\n"
         "\n"
         "Script: one command a line; # starts a comment; times are virtual milliseconds; TEXT is\n"
         "UTF-8 in double quotes, \\\" and \\\\ for a quote and a backslash.\n"
         "  wait MS                      let the PC run for MS\n"
         "  move DX DY [MS]              move the mouse by DX, DY counts (+Y down), spread over MS;\n"
         "                               done once the driver has read the last report\n"
         "  goto COL ROW                 move the mouse until the cursor is on that cell (COL 0-79,\n"
         "                               ROW 0-24) and the last report is read; fails if it cannot\n"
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
         "  fault NAME                   switch a device fault on, as ZEM_FAULT does, from now on:\n"
         "                               ps2-silent ps2-resend rtc-alarm rtc-no-alarm; none: off\n"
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
         "Expectations on the answers: the answer is checked instead of printed, and the script\n"
         "fails at the line unless it holds:\n"
         "  int NN [REG=hhhh]... -> CHECK...   each CHECK a register of the answer: AX=hhhh (AX BX\n"
         "                               CX DX SI DI ES), AH=hh (AH AL BH BL CH CL DH DL) or CF=n;\n"
         "                               the registers not named are not checked\n"
         "  in PP -> VV                  the byte read\n"
         "  peek SSSS:OOOO N -> BB...    exactly N bytes, ?? for one not checked\n"
         "At the end of the script the PC runs on until the program ends, 100 ms at most, and\n"
         "is then powered off.\n"
         "\n"
         "Exit status: 0 every expectation held; 1 an expectation failed or the program stopped\n"
         "unexpectedly (the message names the script line); 2 wrong usage, a bad configuration, a\n"
         "script that cannot be read or parsed (nothing runs then), or a console command refused.\n"
         "Standard input in --bare mode runs to its end: the status is the worst of its lines.\n"
         "The console's history at a terminal: $XDG_STATE_HOME/zemtest/history (by default\n"
         "~/.local/state/zemtest/history).\n"
         "\n" +
         config_usage() + "ZEM_INPUT and ZEM_GRAB are checked but have no effect here: the script is the hand.\n";
}

namespace {

// The command line: options first or anywhere, as GNU tools take them; "--" ends the options,
// so that a SCRIPT or WORD that starts with a dash gets through. "-" alone is standard input.
struct CommandLine {
  bool bare = false;
  ExeOption exe;  // --exe and --tail: the DOS executables to run on the processor core, in order
  // SCRIPT and then, if given, WORD: one or two entries when read_command_line returns Run.
  std::vector<std::string> operands;
};

// Run: carry on with the filled CommandLine. Done: help or version was printed, a success. Bad:
// the message has been written, and the caller only returns the status.
enum class ArgsVerdict : uint8_t { Run, Done, Bad };


// Takes the words from left to right and leaves the combinations for afterwards, so the order of
// the options does not matter to those checks. --help and --version act where they stand: an
// unknown option before them is still an error, one after them is not reached.
ArgsVerdict read_command_line(const std::vector<std::string>& args, CommandLine& line, std::ostream& out,
                              std::ostream& err) {
  bool options = true;
  ExeOption& exe = line.exe;
  for (const std::string& a : args) {
    // Offered to exe before anything else, so a word it takes is not read as an option or operand
    // below. Once "--" has ended the options, it is offered a word only while it still waits for
    // one.
    if ((options || exe.wants_word()) && exe.take(a) == ExeOption::Word::Taken) continue;
    if (options && a == "--") {
      // Only the first "--" ends the options; a second one is an operand like any other word.
      options = false;
    } else if (options && a.size() > 1 && a[0] == '-') {
      if (a == "--help" || a == "-h") {
        out << player_usage();
        return ArgsVerdict::Done;
      }
      if (a == "--version") {
        out << player_version() << "\n";
        return ArgsVerdict::Done;
      }
      if (a != "--bare") {
        err << kName << ": unknown option " << a << " (-- before a SCRIPT or WORD that starts with a dash)\n";
        err << kUsage << kUsageHint << "\n";
        return ArgsVerdict::Bad;
      }
      if (line.bare) {
        err << kName << ": --bare is given twice\n" << kUsage << kUsageHint << "\n";
        return ArgsVerdict::Bad;
      }
      line.bare = true;
    } else {
      line.operands.push_back(a);
    }
  }
  // Asked after the last word, when exe has seen the whole command line.
  if (!exe.problem().empty()) {
    err << kName << ": " << exe.problem() << "\n" << kUsage << kUsageHint << "\n";
    return ArgsVerdict::Bad;
  }
  if (line.bare && exe.given()) {
    err << kName << ": --bare runs no program, so it takes no --exe\n" << kUsage << kUsageHint << "\n";
    return ArgsVerdict::Bad;
  }
  // The two-operand mistakes are caught before the count below, which would accept two; three or
  // more get the plain usage line.
  if (line.bare && line.operands.size() == 2) {
    err << kName << ": --bare runs no program, so it takes no WORD\n";
    err << kUsage << kUsageHint << "\n";
    return ArgsVerdict::Bad;
  }
  // WORD serves as the last program's tail, so giving both would leave two values for one thing.
  if (line.operands.size() == 2 && exe.last_has_tail()) {
    err << kName << ": the last --exe has a --tail, so it takes no WORD\n" << kUsage << kUsageHint << "\n";
    return ArgsVerdict::Bad;
  }
  if (line.operands.empty() || line.operands.size() > 2) {
    err << kUsage << kUsageHint << "\n";
    return ArgsVerdict::Bad;
  }
  return ArgsVerdict::Run;
}

}  // namespace

std::string player_version() { return std::string(kName) + " " + ZEM_VERSION; }

// Gives the file's path only and creates nothing. The result is empty when neither variable holds
// an absolute path.
std::string console_history_path(const std::vector<std::string>& environment) {
  std::string state_home, home;
  for (const std::string& e : environment) {
    // rfind from position 0 matches at the very start only, and 15 is the length of
    // "XDG_STATE_HOME=". If a name occurs twice, the later entry counts.
    if (e.rfind("XDG_STATE_HOME=", 0) == 0) state_home = e.substr(15);
    if (e.rfind("HOME=", 0) == 0) home = e.substr(5);
  }
  // XDG base directories: a relative path in XDG_STATE_HOME is invalid and to be ignored.
  if (!state_home.empty() && state_home[0] == '/') return state_home + "/zemtest/history";
  // The default place: HOME=/home/me gives /home/me/.local/state/zemtest/history.
  if (!home.empty() && home[0] == '/') return home + "/.local/state/zemtest/history";
  return {};
}

// The steps go from arguments to configuration, script, executables and Session, and each returns
// on failure, so no program has started when a status for bad input comes from here.
int player_main(const std::vector<std::string>& args, const std::vector<std::string>& environment, std::istream& in,
                std::ostream& out, std::ostream& err, bool in_is_terminal, LineEditor* editor) {
  CommandLine line;
  switch (read_command_line(args, line, out, err)) {
    case ArgsVerdict::Run: break;
    case ArgsVerdict::Done: return kPlayPassed;
    case ArgsVerdict::Bad: return kPlayBadInput;
  }
  const bool bare = line.bare;
  const std::vector<std::string>& rest = line.operands;

  HostConfig config;
  std::string error;
  if (!config_from_environment(environment, config, error)) {
    err << kName << ": " << error << "\n";
    return kPlayBadInput;
  }

  // There is a first operand: read_command_line returns Run only with one or two.
  const std::string& path = rest[0];
  std::string script_name = path == "-" ? "<stdin>" : path;
  if (bare && path == "-") {
    Session session(config.pc, {}, SessionProgram::Bare);  // its end powers the PC off
    // The editor is passed on only at a terminal; piped input goes through getline even if the
    // caller supplied one. A null editor at a terminal still gets the plain prompt.
    return play_lines(session, in, in_is_terminal, script_name, out, err, in_is_terminal ? editor : nullptr);
  }

  std::string text;
  if (!read_script(path, in, text, error)) {
    err << kName << ": " << error << "\n";
    return kPlayBadInput;
  }
  // Done before the executables are read and the PC boots, so a script with an error anywhere runs
  // none of its commands.
  ScriptParse script = parse_script(text);
  if (!script.ok) {
    err << kName << ": " << script_name << ":" << script.error_line << ": " << script.error << "\n";
    return kPlayBadInput;
  }

  std::vector<std::string> words;
  if (rest.size() == 2) words.push_back(rest[1]);
  // Cannot meet --bare here, as the two were refused together. The files are read before the
  // Session exists, so one that cannot be read ends as bad input.
  if (line.exe.given()) {
    std::vector<Executable> programs;
    if (!read_executables(line.exe, programs, error)) {
      err << kName << ": " << error << "\n";
      return kPlayBadInput;
    }
    // Takes over the loaded programs; "programs" is not to be used after the move.
    Session session(config.pc, std::move(programs), words);
    return play_script(session, script.commands, script_name, out, err);
  }
  Session session(config.pc, words, bare ? SessionProgram::Bare : SessionProgram::TestProgram);
  return play_script(session, script.commands, script_name, out, err);
}
