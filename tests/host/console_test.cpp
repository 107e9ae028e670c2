// The console through the whole player: --bare, standard input a line at a time, the answers of
// the driver, the BIOS and the devices to direct interrupts and port I/O, and every way a console
// request is refused while the PC carries on.
#include "console.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "hand.h"
#include "machine.h"
#include "play_fixture.h"
#include "player.h"
#include "session.h"

namespace {

PlayRun bare(const std::string& script, const std::vector<std::string>& env = {}) {
  return play({"--bare", "-"}, script, env);
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream s(text);
  for (std::string line; std::getline(s, line);) lines.push_back(line);
  return lines;
}

// One script line and what it prints (nothing for the hand's actions).
struct Step {
  const char* command;
  const char* answer;
};

// Runs the steps as one --bare script and checks each answer in turn.
void expect_answers(const std::vector<Step>& steps) {
  std::string script;
  std::vector<const Step*> answering;
  for (const Step& s : steps) {
    script += std::string(s.command) + "\n";
    if (*s.answer) answering.push_back(&s);
  }
  PlayRun r = bare(script);
  EXPECT_EQ(r.status, kPlayPassed) << r.err;
  EXPECT_EQ(r.err, "");
  std::vector<std::string> got = lines_of(r.out);
  ASSERT_EQ(got.size(), answering.size()) << r.out;
  for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], answering[i]->answer) << answering[i]->command;
}

// INT 33h as the classic driver documents it: only the listed registers change, coordinates are
// reported truncated to the 8-pixel cell, reversed limits are swapped and the position clamped at
// once, the motion counters are raw mickeys cleared by the read, a press count is cleared by its
// read but its position is kept, and an unknown function leaves every register as it came.
TEST(Console, Int33AnswersAsTheDriverIsDocumented) {
  expect_answers({
      // reset: installed, 2 buttons, PS/2 protocol mode 4, version 8.00
      {"int 33 AX=0000", "AX=FFFF BX=0002 CX=0004 DX=0800 SI=0000 DI=0000 ES=0000 CF=0"},
      // the centre of the 640 x 200 virtual screen, (320,100), reported as (320,96); AX unchanged
      {"int 33 AX=0003", "AX=0003 BX=0000 CX=0140 DX=0060 SI=0000 DI=0000 ES=0000 CF=0"},
      // set position returns nothing; (333,107) is kept whole and reported as (328,104)
      {"int 33 AX=0004 CX=014D DX=006B", "AX=0004 BX=0000 CX=014D DX=006B SI=0000 DI=0000 ES=0000 CF=0"},
      {"int 33 AX=0003", "AX=0003 BX=0000 CX=0148 DX=0068 SI=0000 DI=0000 ES=0000 CF=0"},
      // reversed ranges: x 512..400 becomes 400..512, y 80..16 becomes 16..80, the cursor clamped
      {"int 33 AX=0007 CX=0200 DX=0190", "AX=0007 BX=0000 CX=0200 DX=0190 SI=0000 DI=0000 ES=0000 CF=0"},
      {"int 33 AX=0008 CX=0050 DX=0010", "AX=0008 BX=0000 CX=0050 DX=0010 SI=0000 DI=0000 ES=0000 CF=0"},
      {"int 33 AX=0003", "AX=0003 BX=0000 CX=0190 DX=0050 SI=0000 DI=0000 ES=0000 CF=0"},
      // a position outside the ranges, (1000,-5), is pinned to their edges
      {"int 33 AX=0004 CX=03E8 DX=FFFB", "AX=0004 BX=0000 CX=03E8 DX=FFFB SI=0000 DI=0000 ES=0000 CF=0"},
      {"int 33 AX=0003", "AX=0003 BX=0000 CX=0200 DX=0010 SI=0000 DI=0000 ES=0000 CF=0"},
      {"int 33 AX=0007 CX=0000 DX=027F", "AX=0007 BX=0000 CX=0000 DX=027F SI=0000 DI=0000 ES=0000 CF=0"},
      {"int 33 AX=0008 CX=0000 DX=00C7", "AX=0008 BX=0000 CX=0000 DX=00C7 SI=0000 DI=0000 ES=0000 CF=0"},
      // motion counters: nothing since the reset; then 24 right, 10 up as signed mickeys, cleared
      // by the read; the cursor moved 24 pixels at 8 mickeys per 8 pixels, 5 at 16
      {"int 33 AX=000B", "AX=000B BX=0000 CX=0000 DX=0000 SI=0000 DI=0000 ES=0000 CF=0"},
      {"move 24 -10", ""},
      {"int 33 AX=000B", "AX=000B BX=0000 CX=0018 DX=FFF6 SI=0000 DI=0000 ES=0000 CF=0"},
      {"int 33 AX=000B", "AX=000B BX=0000 CX=0000 DX=0000 SI=0000 DI=0000 ES=0000 CF=0"},
      {"int 33 AX=0003", "AX=0003 BX=0000 CX=0218 DX=0008 SI=0000 DI=0000 ES=0000 CF=0"},
      // press and release information: AX the buttons now, BX the count since the last read,
      // CX, DX where it happened; the count is cleared, the position stays
      {"press left", ""},
      {"int 33 AX=0003", "AX=0003 BX=0001 CX=0218 DX=0008 SI=0000 DI=0000 ES=0000 CF=0"},
      {"release left", ""},
      {"int 33 AX=0005 BX=0000", "AX=0000 BX=0001 CX=0218 DX=0008 SI=0000 DI=0000 ES=0000 CF=0"},
      {"int 33 AX=0005 BX=0000", "AX=0000 BX=0000 CX=0218 DX=0008 SI=0000 DI=0000 ES=0000 CF=0"},
      {"int 33 AX=0006 BX=0000", "AX=0000 BX=0001 CX=0218 DX=0008 SI=0000 DI=0000 ES=0000 CF=0"},
      {"int 33 AX=0005 BX=0001", "AX=0000 BX=0000 CX=0000 DX=0000 SI=0000 DI=0000 ES=0000 CF=0"},
      // a button number out of range: AX the buttons, BX = CX = DX = 0
      {"int 33 AX=0005 BX=0007 CX=1111 DX=2222", "AX=0000 BX=0000 CX=0000 DX=0000 SI=0000 DI=0000 ES=0000 CF=0"},
      // an unknown function: every register as it came
      {"int 33 AX=0040 BX=1234 CX=5678 DX=9ABC SI=1111 DI=2222 ES=3333",
       "AX=0040 BX=1234 CX=5678 DX=9ABC SI=1111 DI=2222 ES=3333 CF=0"},
  });
}

// The 8042 and the PS/2 mouse by hand. With IRQ 12 off in the command byte the mouse's bytes stay
// in the output buffer for the CPU to poll (the BIOS's IRQ 12 routine would take them); each byte
// comes after its time on the wire. Status 14h is SYS and not-inhibited; 35h adds a full output
// buffer holding an auxiliary byte. Reset: FA, then after the self-test AA and the ID 00. Status
// request: FA, then stream mode with reporting off after the reset, 4 counts/mm (02), 100 Hz (64).
TEST(Console, Ps2ResetAndStatusRequestThroughThe8042) {
  expect_answers({
      {"in 64", "14"},
      {"out 64 60", ""},  // write the command byte:
      {"out 60 45", ""},  // 47h less the IRQ 12 enable
      {"out 64 D4", ""},  // the next data byte goes to the auxiliary device
      {"out 60 FF", ""},  // reset
      {"in 64", "14"},    // nothing yet: the command is still on the wire
      {"wait 3", ""},
      {"in 64", "35"},
      {"in 60", "FA"},
      {"in 64", "14"},
      {"wait 30", ""},  // the self-test
      {"in 64", "35"},
      {"in 60", "AA"},
      {"wait 3", ""},
      {"in 60", "00"},
      {"in 64", "14"},
      {"out 64 D4", ""},
      {"out 60 E9", ""},  // status request
      {"wait 3", ""},
      {"in 60", "FA"},
      {"wait 3", ""},
      {"in 60", "00"},
      {"wait 3", ""},
      {"in 60", "02"},
      {"wait 3", ""},
      {"in 60", "64"},
      {"in 64", "14"},
      {"out 64 60", ""},
      {"out 60 47", ""},
      // the BIOS's own status request agrees: BL status byte 1, CL resolution, DL rate
      {"int 15 AX=C206 BX=0000", "AX=0006 BX=0000 CX=0002 DX=0064 SI=0000 DI=0000 ES=0000 CF=0"},
  });
}

// The walk-through of the README, as it stands there.
TEST(Console, ReadmeWalkThrough) {
  expect_answers({
      {"int 33 AX=0000", "AX=FFFF BX=0002 CX=0004 DX=0800 SI=0000 DI=0000 ES=0000 CF=0"},
      {"int 33 AX=0007 CX=0100 DX=0000", "AX=0007 BX=0000 CX=0100 DX=0000 SI=0000 DI=0000 ES=0000 CF=0"},
      {"int 33 AX=0003", "AX=0003 BX=0000 CX=0100 DX=0060 SI=0000 DI=0000 ES=0000 CF=0"},
      {"move -300 0", ""},
      {"int 33 AX=0003", "AX=0003 BX=0000 CX=0000 DX=0060 SI=0000 DI=0000 ES=0000 CF=0"},
      {"int 15 AX=C206 BX=0000", "AX=0006 BX=0020 CX=0002 DX=0064 SI=0000 DI=0000 ES=0000 CF=0"},
  });
}

// Interrupts reach the BIOS and DOS through their vectors; DOS's output reaches standard output
// until the video is touched, and an answer always starts a line of its own; peek reads memory as
// real-mode addressing does, the offset wrapping within the segment.
TEST(Console, BiosDosAndMemory) {
  expect_answers({
      {"peek F000:FFF8 20", "F000:FFF8  00 00 00 00 00 00 FC 00 00 00 00 00 00 00 00 00"},
      {"", "F000:0008  00 00 00 00"},
      {"type \"b\"", ""},
      {"int 21 AX=0100", "b"},  // read a key with echo
      {"", "AX=0162 BX=0000 CX=0000 DX=0000 SI=0000 DI=0000 ES=0000 CF=0"},
      {"int 21 AX=3000", "AX=1606 BX=FF00 CX=0000 DX=0000 SI=0000 DI=0000 ES=0000 CF=0"},  // DOS 6.22
      {"int 10 AX=0E41", "AX=0E41 BX=0000 CX=0000 DX=0000 SI=0000 DI=0000 ES=0000 CF=0"},  // teletype A
      {"peek B800:0000 4", "B800:0000  41 07 20 07"},
      {"int 21 AX=2560 DS=1234 DX=5678", "AX=2560 BX=0000 CX=0000 DX=5678 SI=0000 DI=0000 ES=0000 CF=0"},
      {"int 21 AX=3560", "AX=3560 BX=5678 CX=0000 DX=0000 SI=0000 DI=0000 ES=1234 CF=0"},
      {"int 15 AX=C209", "AX=0109 BX=0000 CX=0000 DX=0000 SI=0000 DI=0000 ES=0000 CF=1"},  // no such service
  });
}

// A motion is done when the driver has it: the position and the motion counters read right after
// a move hold all of it, whatever the mouse and however many reports the motion took (300 counts
// are two PS/2 reports, three serial ones). Nothing is on its way after a goto either.
TEST(Console, MoveAndGotoReturnOnceTheDriverHasReadTheMotion) {
  for (const char* mouse : {"ps2", "serial", "pcmouse"}) {
    PlayRun r = bare(
        "int 33 AX=0000\n"
        "move -300 0\n"
        "int 33 AX=0003 -> CX=0010 DX=0060\n"  // 320 - 300, truncated to the cell
        "move 40 -16 30\n"
        "int 33 AX=000B -> CX=FEFC DX=FFF0\n"  // -260 and -16 mickeys
        "goto 70 20\n"
        "int 33 AX=000B\n"                     // the counters cleared, then nothing more comes
        "wait 300\n"
        "int 33 AX=000B -> CX=0000 DX=0000\n",
        {std::string("ZEM_MOUSE=") + mouse});
    EXPECT_EQ(r.status, kPlayPassed) << mouse << ": " << r.err;
  }
  // Nothing reads a mouse whose interrupt is off: the move is done when the hand is.
  PlayRun stalled = bare("out 64 60\nout 60 45\nmove 10 0\nout 64 60\nout 60 47\n");
  EXPECT_EQ(stalled.status, kPlayPassed) << stalled.err;
}

// Expectations on the answers: checked instead of printed; only the registers named are checked.
TEST(Console, ExpectationsOnAnswersThatHoldPrintNothing) {
  PlayRun r = bare(
      "int 33 AX=0000 -> AX=FFFF BX=2 CX=4 DX=0800 CF=0\n"
      "int 33 AX=0003 -> DX=0060 CX=0140\n"
      "int 15 AX=C206 BX=0000 -> CF=0 AH=00 BL=20 CL=02 DL=64\n"
      "int 21 AX=2560 DS=1234 DX=5678\n"
      "int 21 AX=3560 -> ES=1234 BX=5678\n"
      "int 15 AX=C209 -> CF=1 AH=01\n"
      "in 64 -> 14\n"
      "peek F000:FFFC 4 -> ?? ?? FC 00\n"
      "in 64\n");
  EXPECT_EQ(r.status, kPlayPassed) << r.err;
  EXPECT_EQ(r.out, "AX=2560 BX=0000 CX=0000 DX=5678 SI=0000 DI=0000 ES=0000 CF=0\n14\n");
}

// A failed expectation fails the script at its line with status 1, as expect does; the message
// says what was expected, what differs, and the whole answer. A refusal is still status 2.
TEST(Console, FailedExpectationsStopTheScriptNamingTheLine) {
  struct Case {
    std::string line;
    int status;
    std::string err;  // after "zemtest-play: PATH:2: "
  };
  const Case cases[] = {
      {"int 33 AX=0003 -> CX=0140 DX=0061 CF=1", kPlayFailed,
       "expected CX=0140 DX=0061 CF=1 from INT 33h, found DX=0060 CF=0 in AX=0003 BX=0000 CX=0140 DX=0060 SI=0000 "
       "DI=0000 ES=0000 CF=0"},
      {"int 15 AX=C206 BX=0000 -> BH=20", kPlayFailed,
       "expected BH=20 from INT 15h, found BH=00 in AX=0006 BX=0020 CX=0002 DX=0064 SI=0000 DI=0000 ES=0000 CF=0"},
      {"in 64 -> 15", kPlayFailed, "expected 15 from port 64h, found 14"},
      {"peek F000:FFFD 3 -> 00 ?? 01", kPlayFailed, "expected 00 ?? 01 from F000:FFFD, found 00 FC 00 (00 at F000:FFFF)"},
      {"int 60 -> AX=0000", kPlayBadInput, "INT 60h has no handler (vector 0000:0000)"},
  };
  const std::string path = ::testing::TempDir() + "console_expect.txt";
  for (const Case& c : cases) {
    {
      std::ofstream f(path);
      f << "int 33 AX=0000 -> AX=FFFF\n" << c.line << "\nint 33 AX=0003\n";
    }
    PlayRun r = play({"--bare", path}, "");
    EXPECT_EQ(r.status, c.status) << c.line;
    EXPECT_EQ(r.out, "") << c.line;  // the line after it never ran
    EXPECT_EQ(r.err, "zemtest-play: " + path + ":2: " + c.err + "\n");
  }
  std::remove(path.c_str());
}

// A fault switched on mid-run takes effect at the device's next use, and none switches it off:
// the PS/2 mouse stops answering (the BIOS's reset fails) and its motion stops reaching the
// driver; the clock refuses the alarm, or the BIOS ignores the call.
TEST(Console, FaultsSwitchOnAndOffMidRun) {
  PlayRun r = bare(
      "int 15 AX=C201 -> CF=0 AH=00\n"
      "fault ps2-silent\n"
      "move 80 0\n"
      "int 33 AX=0003 -> CX=0140\n"
      "int 15 AX=C201 -> CF=1\n"
      "fault ps2-resend\n"
      "int 15 AX=C201 -> CF=1\n"
      "fault none\n"
      "int 15 AX=C201 -> CF=0 AH=00\n"
      "fault rtc-alarm\n"
      "int 1A AX=0600 CX=1000 -> CF=1\n"
      "fault rtc-no-alarm\n"
      "int 1A AX=0600 CX=1000 -> AX=0600 CX=1000 CF=0\n"
      "fault none\n"
      "int 1A AX=0600 CX=1000 -> CF=0\n"
      "int 1A AX=0600 CX=1000 -> CF=1\n");  // already set
  EXPECT_EQ(r.status, kPlayPassed) << r.err;
}

TEST(Console, HistoryFileFollowsTheBaseDirectorySpec) {
  struct Case {
    std::vector<std::string> env;
    std::string path;
  };
  const Case cases[] = {
      {{"HOME=/home/u", "XDG_STATE_HOME=/s"}, "/s/zemtest/history"},
      {{"HOME=/home/u"}, "/home/u/.local/state/zemtest/history"},
      {{"HOME=/home/u", "XDG_STATE_HOME="}, "/home/u/.local/state/zemtest/history"},
      {{"HOME=/home/u", "XDG_STATE_HOME=rel"}, "/home/u/.local/state/zemtest/history"},
      {{"HOME="}, ""},
      {{}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(console_history_path(c.env), c.path) << c.path;
}

// The executable at a terminal (a pseudo-terminal here): with libedit, Up brings the last line
// back, in this run and in the next one through the history file; without it the escape
// sequence is a line like any other.
class ConsoleAtTerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    self[n] = 0;
    std::filesystem::path dir = std::filesystem::path(self).parent_path().parent_path();  // tests/ beside it
    binary_ = (dir / "zemtest-play").string();
    if (access(binary_.c_str(), X_OK) != 0) GTEST_SKIP() << "zemtest-play is not built at " << binary_;
    state_ = ::testing::TempDir() + "console_state_" + std::to_string(getpid());
    std::filesystem::remove_all(state_);
  }
  void TearDown() override {
    if (!state_.empty()) std::filesystem::remove_all(state_);
  }

  // Runs it on a terminal, typing each key string once the output so far ends with a prompt that starts a line;
  // returns the output and the exit status.
  std::string run(const std::vector<std::string>& keys, int& status) {
    int master = -1;
    pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
      for (const char* v : {"ZEM_MOUSE", "ZEM_DISPLAY", "ZEM_DRIVER", "ZEM_MODEL", "ZEM_DOS", "ZEM_INPUT", "ZEM_GRAB",
                            "ZEM_FAULT", "NO_COLOR"})
        unsetenv(v);
      setenv("XDG_STATE_HOME", state_.c_str(), 1);
      setenv("TERM", "xterm", 1);
      execl(binary_.c_str(), "zemtest-play", "--bare", "-", static_cast<char*>(nullptr));
      _exit(127);
    }
    std::string out;
    size_t next = 0;
    for (;;) {
      pollfd p{master, POLLIN, 0};
      if (poll(&p, 1, 10000) <= 0) break;  // a guard against a hang, not a measurement
      char buf[4096];
      ssize_t got = read(master, buf, sizeof buf);
      if (got <= 0) break;
      out.append(buf, static_cast<size_t>(got));
      if (next < keys.size() && at_fresh_prompt(out)) {
        wait_for_line_editing(master);
        const std::string& k = keys[next++];
        (void)!write(master, k.data(), k.size());
      }
    }
    close(master);
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    return out;
  }

  // The prompt that starts a line: line editing also redraws the prompt after a carriage return
  // when it recalls a line, and a key typed then would arrive before the line is taken.
  static bool at_fresh_prompt(const std::string& out) {
    if (out.size() < 2 || out.compare(out.size() - 2, 2, "> ") != 0) return false;
    return out.size() == 2 || out[out.size() - 3] == '\n';
  }

  // libedit writes the prompt before it puts the terminal into character mode; a Ctrl-D that
  // arrives in between is taken by the line discipline as the end of a line and never reaches
  // the editor. The master sees the terminal's modes, so the key waits until the editor has it.
  static void wait_for_line_editing(int master) {
#if __has_include(<histedit.h>)
    for (int tries = 0; tries < 5000; ++tries) {  // a guard against a hang, not a measurement
      termios modes{};
      if (tcgetattr(master, &modes) != 0 || (modes.c_lflag & ICANON) == 0) return;
      usleep(1000);
    }
#else
    (void)master;
#endif
  }

  static int count(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  }

  std::string binary_, state_;
};

TEST_F(ConsoleAtTerminal, UpRecallsTheLastLineAndTheHistoryOutlivesTheRun) {
  const std::string reset = "AX=FFFF BX=0002 CX=0004 DX=0800 SI=0000 DI=0000 ES=0000 CF=0";
  int status = -1;
  std::string first = run({"int 33 AX=0000\r", "\x1b[A\r", "\x04"}, status);
#if __has_include(<histedit.h>)
  EXPECT_EQ(status, kPlayPassed) << first;
  EXPECT_EQ(count(first, reset), 2) << first;
  std::string second = run({"\x1b[A\r", "\x04"}, status);
  EXPECT_EQ(status, kPlayPassed) << second;
  EXPECT_EQ(count(second, reset), 1) << second;
  std::ifstream history(state_ + "/zemtest/history");
  EXPECT_TRUE(history.good());
#else
  EXPECT_EQ(status, kPlayBadInput) << first;
  EXPECT_EQ(count(first, reset), 1) << first;
#endif
}

// In a script a request the PC cannot carry out stops the script with status 2 at its line; the
// messages say what happened. The lines after it never run.
TEST(Console, RefusedRequestsEndAScriptWithStatusTwo) {
  struct Case {
    std::vector<std::string> env;
    std::string script;
    std::string out;
    std::string err;  // after "zemtest-play: PATH:"
  };
  const Case cases[] = {
      {{"ZEM_DRIVER=none"}, "int 33 AX=0000\n", "", "1: INT 33h has no handler (vector 0000:0000)\n"},
      {{}, "int 00\n", "", "1: INT 00h has no handler (vector 0000:0000)\n"},
      {{}, "int 21 AX=2560 DS=1234 DX=5678\nint 60\n",
       "AX=2560 BX=0000 CX=0000 DX=5678 SI=0000 DI=0000 ES=0000 CF=0\n",
       "2: INT 60h has no handler (vector 1234:5678)\n"},
      {{}, "int 16 AX=0000\n", "",
       "1: INT 16h did not return within 2000 ms (it waits for something that has not come); the call was abandoned\n"},
      {{}, "int 21 AX=0100\n", "",
       "1: INT 21h did not return within 2000 ms (it waits for something that has not come); the call was abandoned\n"},
      {{}, "int 21 AX=4C05\n", "",
       "1: INT 21h would end the program (status 5); the console ends no program, so the PC carries on\n"},
      {{}, "int 20\n", "", "1: INT 20h would end the program (status 0); the console ends no program, so the PC carries on\n"},
  };
  const std::string path = ::testing::TempDir() + "console_refused.txt";
  for (const Case& c : cases) {
    {
      std::ofstream f(path);
      f << c.script << "int 33 AX=0003\n";
    }
    PlayRun r = play({"--bare", path}, "", c.env);
    EXPECT_EQ(r.status, kPlayBadInput) << c.script;
    EXPECT_EQ(r.out, c.out) << c.script;
    EXPECT_EQ(r.err, "zemtest-play: " + path + ":" + c.err);
  }
  std::remove(path.c_str());
}

// At standard input every line gets its answer or its message and the next line runs: after an
// abandoned wait for a key the keyboard still works, after a refused exit DOS still answers. The
// status at the end is the worst of the lines.
TEST(Console, StandardInputGoesOnAfterEveryKindOfError) {
  PlayRun r = bare(
      "int 16 AX=0000\n"
      "type \"a\"\n"
      "int 16 AX=0000\n"
      "int 21 AX=4C00\n"
      "int 21 AX=3000\n"
      "int 33 AX=0003 AX=0003\n"
      "expect 0 0 \"nothing\"\n"
      "int 23\n"
      "int 33 AX=0003\n");
  EXPECT_EQ(r.status, kPlayBadInput);
  EXPECT_EQ(r.out,
            "AX=1E61 BX=0000 CX=0000 DX=0000 SI=0000 DI=0000 ES=0000 CF=0\n"
            "AX=1606 BX=FF00 CX=0000 DX=0000 SI=0000 DI=0000 ES=0000 CF=0\n"
            "AX=0003 BX=0000 CX=0140 DX=0060 SI=0000 DI=0000 ES=0000 CF=0\n");
  EXPECT_EQ(r.err,
            "zemtest-play: <stdin>:1: INT 16h did not return within 2000 ms (it waits for something that has not "
            "come); the call was abandoned\n"
            "zemtest-play: <stdin>:4: INT 21h would end the program (status 0); the console ends no program, so the "
            "PC carries on\n"
            "zemtest-play: <stdin>:6: expected each register once after int 33 AX=0003, found a second AX in "
            "'AX=0003'\n"
            "zemtest-play: <stdin>:7: expected \"nothing\" at column 0, row 0, found \"       \"\n"
            "zemtest-play: <stdin>:8: INT 23h would end the program (status 0); the console ends no program, so the "
            "PC carries on\n");

  PlayRun failed_only = bare("expect 0 0 \"x\"\nint 33 AX=0003\n");
  EXPECT_EQ(failed_only.status, kPlayFailed);
  PlayRun passed = bare("# nothing but a comment\n\n");
  EXPECT_EQ(passed.status, kPlayPassed);
  EXPECT_EQ(passed.out + passed.err, "");
}

// Standard input that holds its lines back, as a person typing does: it records what had been
// written when each line was asked for.
class TypedLines : public std::streambuf {
 public:
  TypedLines(std::vector<std::string> lines, const std::ostringstream& out) : lines_(std::move(lines)), out_(out) {}
  const std::vector<std::string>& written_before_line() const { return written_; }

 protected:
  int_type underflow() override {
    if (next_ == lines_.size()) return traits_type::eof();
    written_.push_back(out_.str());
    current_ = lines_[next_++] + "\n";
    setg(current_.data(), current_.data(), current_.data() + current_.size());
    return traits_type::to_int_type(current_[0]);
  }

 private:
  std::vector<std::string> lines_;
  const std::ostringstream& out_;
  std::string current_;
  size_t next_ = 0;
  std::vector<std::string> written_;
};

TEST(Console, EachLineIsAnsweredBeforeTheNextIsReadWithAPromptOnlyAtATerminal) {
  for (bool terminal : {false, true}) {
    std::ostringstream out, err;
    TypedLines typed({"int 33 AX=0000", "in 64"}, out);
    std::istream in(&typed);
    int status = player_main({"--bare", "-"}, {}, in, out, err, terminal);
    EXPECT_EQ(status, kPlayPassed) << err.str();
    std::string p = terminal ? "> " : "";
    std::string reset = "AX=FFFF BX=0002 CX=0004 DX=0800 SI=0000 DI=0000 ES=0000 CF=0\n";
    ASSERT_EQ(typed.written_before_line().size(), 2u);
    EXPECT_EQ(typed.written_before_line()[0], p);
    EXPECT_EQ(typed.written_before_line()[1], p + reset + p);
    EXPECT_EQ(out.str(), p + reset + p + "14\n" + p + (terminal ? "\n" : ""));
  }
}

// With the program running the console acts between its instructions, and a call that blocks is
// abandoned without harm to the program, which goes on to its exit.
TEST(Console, BetweenTheProgramsInstructions) {
  Session session{PcConfig{}};
  auto run = [&](const std::string& script, std::string& out, std::string& err) {
    PlayRun r = play_on(session, script);
    out = r.out;
    err = r.err;
    return r.status;
  };
  std::string out, err;
  EXPECT_EQ(run("until \"Press any key to EXIT.\"\n"
                "int 33 AX=0004 CX=0012 DX=000B\n"
                "wait 100\n"
                "int 33 AX=0003\n"
                "int 16 AX=0000\n"
                "screen\n",
                out, err),
            kPlayBadInput);
  EXPECT_EQ(out,
            "AX=0004 BX=0000 CX=0012 DX=000B SI=0000 DI=0000 ES=0000 CF=0\n"
            "AX=0003 BX=0000 CX=0010 DX=0008 SI=0000 DI=0000 ES=0000 CF=0\n");
  EXPECT_EQ(err,
            "zemtest-play: t.txt:5: INT 16h did not return within 2000 ms (it waits for something that has not come); "
            "the call was abandoned\n");
  EXPECT_EQ(run("goto 45 16\nclick left\nexpect-exit 0 3000\n", out, err), kPlayPassed) << err;
}

// A user event handler that takes its time: 1.5 s of virtual time in each call.
constexpr Micros kSlowHandlerUs = 1500 * kMicrosPerMs;
int slow_handler_calls = 0;
void slow_handler(Pc& pc, Regs&) {
  ++slow_handler_calls;
  machine_spin(pc, kSlowHandlerUs);
}

// The limit falls while the driver is inside its user event handler, called from the mouse's
// interrupt: the console lets the routine finish before it abandons its own call, so the driver
// is not left believing its handler still runs, and the handler is called again afterwards.
TEST(Console, AbandoningACallNeverCutsAnInterruptRoutineOff) {
  Session session{PcConfig{}, {}, SessionProgram::Bare};
  Pc& pc = session.pc();
  slow_handler_calls = 0;
  FarAddr handler = machine_add_routine(pc, kDriverSegment, slow_handler, "slow user event handler");
  Regs set;
  set.ax = 0x000C;  // user event handler for every motion
  set.cx = 0x0001;
  set.es = handler.seg;
  set.dx = handler.off;
  ASSERT_TRUE(console_int(pc, 0x33, set).ok);

  hand_move(pc, 3000, 0, 4000 * kMicrosPerMs);
  Micros start = clock_now(pc);
  const bool interrupts_on = pc.interrupt_flag;
  Regs read_key;  // INT 16h AH=00h: no key will come
  ConsoleAnswer a = console_int(pc, 0x16, read_key);
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.text, "INT 16h did not return within 2000 ms (it waits for something that has not come); the call "
                    "was abandoned");
  // The first call ran from about 10 ms to 1.5 s, the second spans the limit: it was waited for.
  EXPECT_EQ(slow_handler_calls, 2);
  EXPECT_GE(clock_now(pc) - start, 2 * kSlowHandlerUs);
  EXPECT_FALSE(pc.mouse_driver.handler_running);
  EXPECT_EQ(pc.interrupt_depth, 0);
  EXPECT_EQ(pc.interrupt_flag, interrupts_on);
  EXPECT_FALSE(pc.power_off);

  session.run_for(2000);
  EXPECT_GT(slow_handler_calls, 2);
}

}  // namespace
