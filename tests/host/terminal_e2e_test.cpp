// zemtest itself in a real terminal: tmux, with a private server per test. The program runs from
// an interactive shell in the pane, which records `stty -g` before and after it and its exit
// status; mouse events are injected as SGR bytes (send-keys -l), keys with send-keys, and the
// screen is read back with capture-pane. Every wait polls with a generous limit.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <cctype>
#include <functional>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr auto kPoll = std::chrono::milliseconds(25);
constexpr int kLimitMs = 20000;
// What tmux shows while the program holds the terminal (alternate screen, any-motion mouse with
// SGR reports, cursor hidden), and once it has given it back.
constexpr const char* kRunningFlags = "1 1 1 1 0";
constexpr const char* kRestoredFlags = "0 0 0 0 1";
constexpr const char* kMainScreenText = "Press any key to EXIT.";

std::string zemtest_binary() {
  if (const char* env = std::getenv("ZEMTEST_BINARY")) return env;
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return "";
  self[n] = 0;
  std::string dir(self);
  dir = dir.substr(0, dir.rfind('/'));
  return dir.substr(0, dir.rfind('/')) + "/zemtest";  // tests/ sits beside the executables
}

bool executable(const std::string& path) { return !path.empty() && access(path.c_str(), X_OK) == 0; }

// Whether a capture-pane -e screen sets any colour at all (SGR 30-49, 90-107, but for 39 and 49,
// the default colours).
bool sets_a_colour(const std::string& screen) {
  auto is_colour = [](int v) { return ((v >= 30 && v <= 49) || (v >= 90 && v <= 107)) && v != 39 && v != 49; };
  for (size_t i = 0; (i = screen.find("\x1b[", i)) != std::string::npos; i += 2) {
    size_t j = i + 2;
    int v = 0;
    for (; j < screen.size() && screen[j] != 'm'; ++j) {
      char c = screen[j];
      if (c == ';') {
        if (is_colour(v)) return true;
        v = 0;
      } else if (std::isdigit(static_cast<unsigned char>(c))) {
        v = v * 10 + (c - '0');
      } else {
        break;
      }
    }
    if (j < screen.size() && screen[j] == 'm' && is_colour(v)) return true;
  }
  return false;
}

// Shell words that drop the caller's ZEM_ settings and NO_COLOR: each test gives the settings it
// means, and the rest are the defaults. The caller's display goes too: without a terminal but with
// a display zemtest opens a window, and these tests are about the terminal.
const std::string kDropSettings =
    "for v in $(env | sed -n 's/^\\(ZEM_[A-Z0-9_]*\\)=.*/\\1/p'); do unset \"$v\"; done; "
    "unset NO_COLOR DISPLAY WAYLAND_DISPLAY; ";

std::string run(const std::string& command, int* status = nullptr) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int st = pclose(p);
  if (status) *status = st;
  return out;
}

std::string shell_quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The foreground colour in force where `text` starts on a capture-pane -e screen, as its SGR
// parameters ("91", "38;5;248"; "39" the default); "" when the text is not there.
std::string foreground_at(const std::string& screen, const std::string& text) {
  size_t end = screen.find(text);
  if (end == std::string::npos) return "";
  std::string fg = "39";
  for (size_t i = 0; i < end; ++i) {
    if (screen[i] != '\x1b' || i + 1 >= end || screen[i + 1] != '[') continue;
    size_t j = i + 2;
    std::vector<int> n(1, 0);
    while (j < end && (std::isdigit(static_cast<unsigned char>(screen[j])) || screen[j] == ';')) {
      if (screen[j] == ';')
        n.push_back(0);
      else
        n.back() = n.back() * 10 + (screen[j] - '0');
      ++j;
    }
    if (j >= end || screen[j] != 'm') continue;
    for (size_t k = 0; k < n.size(); ++k) {
      int v = n[k];
      if (v == 0 || v == 39) {
        fg = "39";
      } else if ((v >= 30 && v <= 37) || (v >= 90 && v <= 97)) {
        fg = std::to_string(v);
      } else if ((v == 38 || v == 48) && k + 2 < n.size() && n[k + 1] == 5) {
        if (v == 38) fg = "38;5;" + std::to_string(n[k + 2]);
        k += 2;
      } else if ((v == 38 || v == 48) && k + 1 < n.size()) {
        k += 4;
      }
    }
    i = j;
  }
  return fg;
}

bool wait_for(const std::function<bool()>& done, int limit_ms = kLimitMs) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(kPoll);
  }
  return done();
}

class TmuxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (run("command -v tmux").empty()) GTEST_SKIP() << "tmux is not installed: the end-to-end tests need it";
    binary_ = zemtest_binary();
    if (!executable(binary_)) GTEST_SKIP() << "zemtest is not built at " << binary_ << " (set ZEMTEST_BINARY)";
    char dir[] = "/tmp/zemtest-e2e-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
    socket_ = "zemtest-e2e-" + std::to_string(getpid()) + "-" + std::to_string(counter_++);
  }

  void TearDown() override {
    if (!socket_.empty()) run(tmux("kill-server") + " 2>/dev/null");
    if (!dir_.empty()) run("rm -rf " + shell_quote(dir_));
  }

  std::string tmux(const std::string& args) const { return "tmux -L " + socket_ + " -f /dev/null " + args; }

  // A pane of that size running zemtest (with these environment settings and arguments) from a
  // script that records the terminal settings around it, its pid and its exit status, then
  // keeps the pane open.
  void start(int cols, int rows, const std::string& env = "", const std::string& args = "") {
    std::string script = dir_ + "/run.sh";
    std::ofstream(script) << "stty -g > " << dir_ << "/before\n"
                          << "bash -c " << shell_quote("echo $$ > " + dir_ + "/pid; " + kDropSettings + "exec env -u COLORTERM LANG=C.UTF-8 " + env + " " +
                                                       binary_ + " " + args)
                          << "\necho $? > " << dir_ << "/rc.tmp\n"
                          << "stty -g > " << dir_ << "/after\n"
                          << "mv " << dir_ << "/rc.tmp " << dir_ << "/rc\n"
                          << "exec sleep 600\n";
    int st = 0;
    run(tmux("new-session -d -s main -x " + std::to_string(cols) + " -y " + std::to_string(rows) + " 'bash " + script + "'"),
        &st);
    ASSERT_EQ(st, 0) << "tmux new-session failed";
    run(tmux("set-option -g status off"));
  }

  // The same from an interactive shell with job control, for suspension: zemtest is a job of
  // its own there (in a script its process group would be orphaned, and POSIX discards a
  // SIGTSTP sent to such a group).
  void start_from_shell(int cols, int rows) {
    std::string shell = "env -i PATH=/usr/bin:/bin TERM=tmux-256color HOME=" + dir_ + " PS1='$ ' bash --norc --noprofile -i";
    int st = 0;
    run(tmux("new-session -d -s main -x " + std::to_string(cols) + " -y " + std::to_string(rows) + " " +
             shell_quote(shell)),
        &st);
    ASSERT_EQ(st, 0) << "tmux new-session failed";
    run(tmux("set-option -g status off"));
    type_line("stty -g > " + dir_ + "/before; bash -c " +
              shell_quote("echo $$ > " + dir_ + "/pid; exec env LANG=C.UTF-8 " + binary_));
  }
  void type_line(const std::string& line) {
    run(tmux("send-keys -t main -l " + shell_quote(line)));
    run(tmux("send-keys -t main Enter"));
  }

  void send_literal(const std::string& bytes) { run(tmux("send-keys -t main -l " + shell_quote(bytes))); }
  void send_key(const std::string& name) { run(tmux("send-keys -t main " + name)); }

  std::string flags() const {
    std::string f = run(tmux("display -p -t main '#{alternate_on} #{mouse_any_flag} #{mouse_all_flag} #{mouse_sgr_flag} #{cursor_flag}'"));
    while (!f.empty() && (f.back() == '\n' || f.back() == '\r')) f.pop_back();
    return f;
  }
  std::string screen() const { return run(tmux("capture-pane -p -N -t main")); }
  std::string screen_with_colours() const { return run(tmux("capture-pane -p -e -N -t main")); }

  bool wait_flags(const std::string& want) {
    return wait_for([&] { return flags() == want; });
  }
  bool wait_text(const std::string& text) {
    return wait_for([&] { return screen().find(text) != std::string::npos; });
  }
  // Started, the terminal taken and the main screen on it, all painted (the same for 300 ms).
  void wait_main_screen() {
    ASSERT_TRUE(wait_flags(kRunningFlags)) << "flags: " << flags() << "\n" << screen();
    ASSERT_TRUE(wait_text(kMainScreenText)) << screen();
    std::string last;
    int same = 0;
    ASSERT_TRUE(wait_for([&] {
      std::string now = screen();
      same = now == last ? same + 1 : 0;
      last = now;
      return same >= 12;
    }));
  }
  int pid() const { return std::atoi(read_file(dir_ + "/pid").c_str()); }
  bool wait_exit() {
    return wait_for([&] { return access((dir_ + "/rc").c_str(), F_OK) == 0; });
  }
  int exit_status() const { return std::atoi(read_file(dir_ + "/rc").c_str()); }

  // The program has ended, its terminal state is what it found, tmux's modes are off.
  void expect_ended_and_restored(int status) {
    ASSERT_TRUE(wait_exit()) << "zemtest did not end\n" << screen();
    EXPECT_EQ(exit_status(), status);
    EXPECT_EQ(read_file(dir_ + "/before"), read_file(dir_ + "/after")) << "stty -g differs";
    EXPECT_FALSE(read_file(dir_ + "/before").empty());
    EXPECT_EQ(flags(), kRestoredFlags);
  }

  // The EXIT button's label cell, 1-based, in a pane whose PC screen starts at (left, top).
  static std::string click_exit(int left = 0, int top = 0) {
    std::string at = std::to_string(46 + left) + ";" + std::to_string(17 + top);
    // The pointer's arrival, the press and the release in one read.
    return "\x1b[<35;" + at + "M\x1b[<0;" + at + "M\x1b[<0;" + at + "m";
  }

  std::string binary_, dir_, socket_;
  static inline int counter_ = 0;
};

TEST_F(TmuxTest, MainScreenThenAClickOnExit) {
  start(80, 25, "TERM=screen");
  wait_main_screen();
  std::string s = screen();
  EXPECT_NE(s.find("│ EXIT            │"), std::string::npos) << s;
  EXPECT_NE(s.find("┌─────────>>>  Message  <<<──────────┐"), std::string::npos) << s;
  // 16 colours for a terminal that announces no more: the mode label is PC colour 12 (light
  // red, ANSI bright red 91), the grid PC colour 7 (ANSI 37), the message box PC colour 15
  // (ANSI 97).
  std::string coloured = screen_with_colours();
  EXPECT_EQ(foreground_at(coloured, " PS/2 Mode "), "91") << coloured;
  EXPECT_EQ(foreground_at(coloured, "EXIT "), "37") << coloured;
  EXPECT_EQ(foreground_at(coloured, "Press any key"), "97") << coloured;
  send_literal(click_exit());
  expect_ended_and_restored(0);
}

// The DOS build on the PC's processor core, in the terminal as the built-in program is.
TEST_F(TmuxTest, DosBuildOnTheProcessorCore) {
#if defined(ZEM_HAVE_CPU) && defined(ZEM_DOS_PROGRAMS)
  start(80, 25, "TERM=screen", std::string("--exe ") + ZEM_DOS_PROGRAMS + "/ZEMTEST.COM");
  wait_main_screen();
  std::string s = screen();
  EXPECT_NE(s.find("│ EXIT            │"), std::string::npos) << s;
  send_literal(click_exit());
  expect_ended_and_restored(0);
#else
  GTEST_SKIP() << "a build without the processor core or the DOS build";
#endif
}

// A terminal that announces 256 colours gets the VGA's colours as their nearest there, never
// the themable 16: light grey AAAAAAh is grey 248 (A8A8A8h), not the theme's colour 7.
TEST_F(TmuxTest, TwoHundredFiftySixColours) {
  start(80, 25, "TERM=tmux-256color");
  wait_main_screen();
  std::string coloured = screen_with_colours();
  EXPECT_EQ(foreground_at(coloured, "EXIT "), "38;5;248") << coloured;
  EXPECT_EQ(foreground_at(coloured, " PS/2 Mode "), "38;5;203") << coloured;  // FF5555h
  EXPECT_EQ(foreground_at(coloured, "Press any key"), "38;5;231") << coloured;
  send_key("C-]");
  expect_ended_and_restored(0);
}

// NO_COLOR: the monochrome adapter in the terminal's own colours (a light terminal keeps its
// light background), its attributes as bold, underline and reverse.
TEST_F(TmuxTest, NoColorUsesTheTerminalsColours) {
  start(80, 25, "NO_COLOR=1");
  wait_main_screen();
  std::string coloured = screen_with_colours();
  EXPECT_FALSE(sets_a_colour(coloured)) << coloured;
  EXPECT_NE(coloured.find("\x1b[7m"), std::string::npos) << "the reverse cells are reverse video\n" << coloured;
  send_key("C-]");
  expect_ended_and_restored(0);
}

// A mouse report cut by a slow link's pause (more than a local terminal ever takes) is waited
// for, and its rest never typed as keys: here a "2" would have ended the program.
TEST_F(TmuxTest, MouseReportSplitByASlowLink) {
  start(80, 25);
  wait_main_screen();
  send_literal("\x1b[<35;4");
  std::this_thread::sleep_for(std::chrono::milliseconds(80));  // the link's pause
  send_literal("2;12M");
  ASSERT_TRUE(wait_text("X  328  Y   88")) << screen();
  EXPECT_NE(access((dir_ + "/rc").c_str(), F_OK), 0) << "the report's rest was typed as a key";
  send_literal(click_exit());
  expect_ended_and_restored(0);
}

TEST_F(TmuxTest, AKeyEndsTheProgram) {
  start(80, 25);
  wait_main_screen();
  send_literal("q");
  expect_ended_and_restored(0);
}

TEST_F(TmuxTest, CentredInALargerTerminal) {
  start(100, 30);
  wait_main_screen();
  std::string s = screen();
  std::istringstream lines(s);
  std::string line;
  for (int i = 0; i <= 2 && std::getline(lines, line);) ++i;  // the third line: the PC's row 0
  EXPECT_EQ(line.rfind(std::string(10, ' ') + "┌─────────────────┐", 0), 0u) << s;
  send_literal(click_exit(10, 2));
  expect_ended_and_restored(0);
}

TEST_F(TmuxTest, PowerOffKey) {
  start(80, 25);
  wait_main_screen();
  send_key("C-]");
  expect_ended_and_restored(0);
}

TEST_F(TmuxTest, SignalsEndTheRunAndRestoreTheTerminal) {
  // The exit status is the shell's for a process killed by that signal; a crash's handler hands
  // the fault on (a sanitizer build reports it and exits its own way), so any failure will do.
  struct Case {
    int sig;
    const char* name;
  } cases[] = {{SIGTERM, "TERM"}, {SIGINT, "INT"}, {SIGHUP, "HUP"}, {SIGQUIT, "QUIT"}, {SIGSEGV, "SEGV"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    start(80, 25);
    wait_main_screen();
    ASSERT_EQ(kill(pid(), c.sig), 0);
    ASSERT_TRUE(wait_exit()) << screen();
    if (c.sig == SIGSEGV) {
      EXPECT_NE(exit_status(), 0);
      EXPECT_EQ(read_file(dir_ + "/before"), read_file(dir_ + "/after"));
      EXPECT_EQ(flags(), kRestoredFlags);
    } else {
      expect_ended_and_restored(128 + c.sig);
    }
  }
}

// Suspended (by Ctrl-Z, the host key, or by SIGTSTP from kill), the terminal is the shell's
// again; continued (the shell's fg), the screen comes back whole.
TEST_F(TmuxTest, SuspendAndResume) {
  for (bool by_key : {true, false}) {
    SCOPED_TRACE(by_key ? "Ctrl-Z" : "kill -TSTP");
    TearDown();
    SetUp();
    start_from_shell(80, 25);
    wait_main_screen();
    std::string before = screen();
    if (by_key)
      send_literal("\x1a");
    else
      ASSERT_EQ(kill(pid(), SIGTSTP), 0);
    ASSERT_TRUE(wait_flags(kRestoredFlags)) << flags();
    ASSERT_TRUE(wait_text("Stopped")) << screen();
    type_line("fg; echo $? > " + dir_ + "/rc.tmp; stty -g > " + dir_ + "/after; mv " + dir_ + "/rc.tmp " + dir_ + "/rc");
    ASSERT_TRUE(wait_flags(kRunningFlags)) << flags();
    ASSERT_TRUE(wait_for([&] { return screen() == before; })) << "expected\n" << before << "got\n" << screen();
    send_literal("x");
    expect_ended_and_restored(0);
  }
}

TEST_F(TmuxTest, TooSmallThenGrown) {
  start(80, 24);
  ASSERT_TRUE(wait_flags(kRunningFlags)) << flags();
  ASSERT_TRUE(wait_text("needs a terminal of at least 80 x 25")) << screen();
  EXPECT_NE(screen().find("This one is 80 x 24"), std::string::npos) << screen();
  run(tmux("resize-window -t main -x 80 -y 25"));
  ASSERT_TRUE(wait_text(kMainScreenText)) << screen();
  EXPECT_EQ(screen().find("needs a terminal"), std::string::npos) << screen();
  send_literal("x");
  expect_ended_and_restored(0);
}

// Keys typed while the notice hides the PC's screen are not typed into it blind (on the main
// screen a "q" would have ended the program unseen); the power-off key still works.
TEST_F(TmuxTest, NoKeysReachThePcWhileItsScreenIsHidden) {
  start(80, 24);
  ASSERT_TRUE(wait_flags(kRunningFlags)) << flags();
  ASSERT_TRUE(wait_text("needs a terminal of at least 80 x 25")) << screen();
  send_literal("q");
  run(tmux("resize-window -t main -x 80 -y 25"));
  wait_main_screen();
  EXPECT_NE(access((dir_ + "/rc").c_str(), F_OK), 0) << "the q reached the program";
  run(tmux("resize-window -t main -x 80 -y 24"));
  ASSERT_TRUE(wait_text("needs a terminal of at least 80 x 25")) << screen();
  send_key("C-]");
  expect_ended_and_restored(0);
}

// A run the user ended with Ctrl-C or Ctrl-Break (DOS's Ctrl-C handler ends the program where
// it stands) leaves a clean prompt: the PC's screen is not printed into the scrollback.
TEST_F(TmuxTest, BreakKeysLeaveACleanPrompt) {
  for (const char* key : {"\x03", "\x1c"}) {
    SCOPED_TRACE(key[0] == 3 ? "Ctrl-C" : "Ctrl-Break");
    TearDown();
    SetUp();
    start(80, 25);
    wait_main_screen();
    send_literal(key);
    expect_ended_and_restored(0);
    std::string s = screen();
    EXPECT_EQ(s.find("EXIT"), std::string::npos) << s;
    EXPECT_EQ(s.find("┌"), std::string::npos) << s;
  }
}

// A terminal that cannot show the full screen is refused before anything is sent to it; the
// credits banner, which is plain text, still prints.
TEST_F(TmuxTest, DumbTerminalIsRefused) {
  start(80, 25, "TERM=dumb");
  expect_ended_and_restored(2);
  std::string s = screen();
  EXPECT_NE(s.find("zemtest: TERM=dumb cannot show the full screen"), std::string::npos) << s;
  EXPECT_EQ(s.find("ZEM Mouse Test Program"), std::string::npos) << "the title box was drawn\n" << s;
  TearDown();
  SetUp();
  start(80, 25, "TERM=dumb", "ZoRoZiZaZi");
  expect_ended_and_restored(0);
  EXPECT_NE(screen().find("║     ZEM Mouse Test Program  V8.00         ║"), std::string::npos) << screen();
}

// The driver refusal leaves the title box and the message on the normal screen, as DOS would.
TEST_F(TmuxTest, DriverRefusalStaysOnTheNormalScreen) {
  start(80, 25, "ZEM_DRIVER=none");
  expect_ended_and_restored(0);
  std::string s = screen();
  EXPECT_NE(s.find("║    ZEM Mouse Test Program  Version 8.00          ║"), std::string::npos) << s;
  EXPECT_NE(s.find("Mouse driver not install or version error."), std::string::npos) << s;
}

// --- without a terminal ----------------------------------------------------------------------

class NoTerminalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    binary_ = zemtest_binary();
    if (!executable(binary_)) GTEST_SKIP() << "zemtest is not built at " << binary_ << " (set ZEMTEST_BINARY)";
    char dir[] = "/tmp/zemtest-e2e-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
  }
  void TearDown() override {
    if (!dir_.empty()) run("rm -rf " + shell_quote(dir_));
  }
  // Runs zemtest with standard output and error to files and no terminal at all.
  int run_zemtest(const std::string& env, const std::string& args) {
    int st = 0;
    run("cd " + dir_ + " && " + kDropSettings + "env LANG=C.UTF-8 " + env + " setsid " + binary_ + " " + args + " </dev/null >out 2>err", &st);
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  }
  std::string out() const { return read_file(dir_ + "/out"); }
  std::string err() const { return read_file(dir_ + "/err"); }
  std::string binary_, dir_;
};

TEST_F(NoTerminalTest, CreditsBannerPrintsWithoutATerminal) {
  EXPECT_EQ(run_zemtest("", "ZoRoZiZaZi"), 0);
  EXPECT_NE(out().find("╔═══════════════════════════════════════════╗\n"), std::string::npos) << out();
  EXPECT_NE(out().find("║     ZEM Mouse Test Program  V8.00         ║\n"), std::string::npos) << out();
  EXPECT_EQ(out().find('\r'), std::string::npos) << "DOS line ends become the host's";
  EXPECT_EQ(out().find('\x1b'), std::string::npos) << "the terminal is left alone";
  EXPECT_EQ(err(), "");
}

TEST_F(NoTerminalTest, InteractiveRunRefusesWithOneLine) {
  EXPECT_EQ(run_zemtest("", ""), 2);
  std::string e = err();
  EXPECT_EQ(e.rfind("zemtest: ", 0), 0u) << e;
  EXPECT_NE(e.find("not a terminal"), std::string::npos) << e;
  EXPECT_EQ(std::count(e.begin(), e.end(), '\n'), 1) << e;
  EXPECT_EQ(out().find('\x1b'), std::string::npos) << "nothing of the screen reached the file";
}

// A terminal that answers none of the start-up probes (a pseudo-terminal with nothing behind it,
// here script(1)'s) is refused once the wait for an answer has passed, the terminal restored.
TEST_F(NoTerminalTest, ATerminalThatAnswersNothingIsRefused) {
  if (run("command -v script").empty()) GTEST_SKIP() << "script(1) is not installed";
  int st = 0;
  run("cd " + dir_ + " && " + kDropSettings + "env LANG=C.UTF-8 TERM=xterm timeout 60 script -qec " +
          shell_quote(binary_) + " /dev/null </dev/null >out 2>&1",
      &st);
  std::string o = out();
  EXPECT_NE(o.find("zemtest: the terminal answered none of its queries"), std::string::npos) << o;
  EXPECT_NE(o.find("\x1b[?1049l"), std::string::npos) << "the normal screen is back";
  EXPECT_EQ(WIFEXITED(st) ? WEXITSTATUS(st) : -1, 2);
}

// The command line: our own options, an unknown one, and -- for a program's word with a dash.
TEST_F(NoTerminalTest, CommandLine) {
  struct Case {
    const char* args;
    int status;
    const char* out_has;  // "" for nothing on standard output
    const char* err_has;  // "" for nothing on standard error
  } cases[] = {
      {"--help", 0, "Usage: zemtest [--help | --version] [--window] [--exe FILE [--tail TEXT]]... [--] [WORD]\n", ""},
      {"-h", 0, "Ctrl-Z   suspend zemtest", ""},
      {"--version", 0, "zemtest 8.0\n", ""},
      {"-x", 2, "", "zemtest: unknown option -x "},
      {"--xyz", 2, "", "zemtest: unknown option --xyz "},
      {"ZoRoZiZaZi --frobnicate", 2, "", "Usage: zemtest [--help | --version] [--window] [--exe FILE [--tail TEXT]]... [--] [WORD]\n"},
      {"--exe", 2, "", "zemtest: --exe needs the name of a .COM or .EXE file\n"},
      {"--exe /nonexistent/X.COM", 2, "", "zemtest: cannot read the executable /nonexistent/X.COM: "},
      // Programs one after another: each is read before anything runs.
      {"--exe=/nonexistent/A.COM --exe B.COM", 2, "", "zemtest: cannot read the executable /nonexistent/A.COM: "},
      // After --, the word is the program's: it runs, and wants a terminal.
      {"-- -x", 2, "", "zemtest: standard output is not a terminal"},
      {"-- ZoRoZiZaZi", 0, "ZEM Mouse Test Program  V8.00", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    EXPECT_EQ(run_zemtest("", c.args), c.status);
    if (*c.out_has)
      EXPECT_NE(out().find(c.out_has), std::string::npos) << out();
    else
      EXPECT_EQ(out(), "");
    if (*c.err_has)
      EXPECT_NE(err().find(c.err_has), std::string::npos) << err();
    else
      EXPECT_EQ(err(), "");
  }
  EXPECT_EQ(run_zemtest("", "--version"), 0);
  EXPECT_EQ(out(), "zemtest 8.0\n") << "one line";
  EXPECT_EQ(run_zemtest("", "--help"), 0);
  EXPECT_NE(out().find("ZEM_MOUSE="), std::string::npos) << "the environment settings\n" << out();
  EXPECT_NE(out().find("NO_COLOR"), std::string::npos) << out();
}

TEST_F(NoTerminalTest, BadConfigurationIsOneLineAndStatus2) {
  EXPECT_EQ(run_zemtest("ZEM_MOUSE=usb", ""), 2);
  std::string e = err();
  EXPECT_EQ(e.rfind("zemtest: ZEM_MOUSE=usb", 0), 0u) << e;
  EXPECT_EQ(std::count(e.begin(), e.end(), '\n'), 1) << e;
}

}  // namespace
