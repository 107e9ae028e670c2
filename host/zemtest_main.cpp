// zemtest [--window] [--] [WORD]: the program on an emulated PC in this terminal, or in a window.
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "config.h"
#include "evdev.h"
#include "machine.h"
#ifdef ZEM_HAVE_CPU
#include "cpu.h"
#endif
#include "program_runner.h"
#include "terminal_host.h"
#ifdef ZEM_HAVE_SDL
#include "window_host.h"
#endif

namespace {

constexpr int kExitUsage = 2;

const char kUsageLine[] = "Usage: zemtest [--help | --version] [--window] [--exe FILE [--tail TEXT]]... [--] [WORD]\n";

const char kUsage[] =
    "Runs the mouse test program on an emulated PC in this terminal (an xterm-compatible one of\n"
    "at least 80 x 25; a larger terminal shows the PC's screen centred). WORD is the program's own\n"
    "command-line word; after --, a word that starts with a dash is the program's too.\n"
    "\n"
    "  -h, --help     print this and exit\n"
    "  --version      print the version and exit\n"
    "  --window       show the PC in a window of its own (SDL2) instead of the terminal; without a\n"
    "                 terminal on standard input and output but with a display (DISPLAY or\n"
    "                 WAYLAND_DISPLAY set), as from a desktop launcher, zemtest does so by itself\n"
    "  --exe FILE     run that DOS executable (.COM or .EXE) on the PC's x86 processor core\n"
    "                 instead of the built-in program (the DOS build, ZEMTEST.COM, say); given\n"
    "                 more than once, the programs run one after another in one boot, each but\n"
    "                 the last until it ends or stays resident; a fault of the core ends\n"
    "                 zemtest with status 3 and a message naming CS:IP\n"
    "  --tail TEXT    the command tail of the --exe before it (\"--exe ZEMMOUSE.COM --tail /PS2\");\n"
    "                 one without has an empty tail, the last one WORD\n"
    "\n"
    "The terminal's mouse moves the PC's mouse so that its cursor follows the pointer; the left,\n"
    "middle and right buttons are the PC mouse's (with ZEM_INPUT set to a Linux input device,\n"
    "that mouse moves the PC's instead). Keys go to the PC's keyboard: characters,\n"
    "Enter, Backspace, Esc, Tab, the arrows, Home, End, Insert, Delete, Page Up/Down, F1-F10,\n"
    "Ctrl-C. Host keys:\n"
    "  Ctrl-]   power the PC off (ends zemtest at once)\n"
    "  Ctrl-Z   suspend zemtest (the shell's fg resumes it)\n"
    "  Ctrl-\\   Ctrl-Break\n"
    "Many terminals keep Shift+click for selecting text.\n"
    "\n"
    "In the window (--window): 720 x 400 VGA pixels at a whole-number scale (ZEM_ASPECT=4:3\n"
    "stretches them to 4:3). A click in it captures the mouse: the desktop mouse's own counts then\n"
    "move the PC's mouse (ZEM_DESKTOP_COUNTS of them to one count) and its buttons are the PC\n"
    "mouse's; before that the cursor follows the pointer. Every key goes to the PC's keyboard as\n"
    "the AT keyboard's scan codes, by its place on the keyboard. Host keys:\n"
    "  Ctrl+Alt  let the captured mouse go (losing the focus lets it go too)\n"
    "Closing the window powers the PC off (ends zemtest at once).\n"
    "\n"
    "The terminal:\n"
    "  TERM                              must name an xterm-compatible terminal (set, not dumb);\n"
    "                                    with 256color in it, each VGA colour is drawn as the\n"
    "                                    nearest of the terminal's 256, else as one of its own 16\n"
    "  COLORTERM=truecolor|24bit         the VGA's exact colours\n"
    "  NO_COLOR                          set and not empty: the monochrome adapter, drawn in the\n"
    "                                    terminal's own colours with bold, underline and reverse\n"
    "\n";

// What the command line asks for: the words that are the program's, or an option of our own.
struct CommandLine {
  enum class Action : uint8_t { Run, Help, Version, BadOption };
  Action action = Action::Run;
  bool window = false;  // --window
  std::vector<std::string> words;
  std::string bad_option;  // or what is wrong with the options
  ExeOption exe;  // --exe and --tail: the executables to run on the processor core, in order
};

// Options anywhere before "--"; after it every word is the program's. A lone "-" is a word.
CommandLine parse_command_line(const std::vector<std::string>& args) {
  CommandLine line;
  bool options = true;
  ExeOption& exe = line.exe;
  for (const std::string& a : args) {
    if ((options || exe.wants_word()) && exe.take(a) == ExeOption::Word::Taken) continue;
    if (options && a == "--") {
      options = false;
    } else if (options && (a == "--help" || a == "-h")) {
      if (line.action == CommandLine::Action::Run) line.action = CommandLine::Action::Help;
    } else if (options && a == "--window") {
      line.window = true;
    } else if (options && a == "--version") {
      if (line.action == CommandLine::Action::Run) line.action = CommandLine::Action::Version;
    } else if (options && a.size() > 1 && a[0] == '-') {
      line.action = CommandLine::Action::BadOption;
      line.bad_option = "unknown option " + a + " (-- lets a word that starts with a dash through)";
      return line;
    } else {
      line.words.push_back(a);
    }
  }
  if (line.action == CommandLine::Action::Run && !exe.problem().empty()) {
    line.action = CommandLine::Action::BadOption;
    line.bad_option = exe.problem();
  } else if (line.action == CommandLine::Action::Run && exe.last_has_tail() && !line.words.empty()) {
    line.action = CommandLine::Action::BadOption;
    line.bad_option = "the last --exe has a --tail, so it takes no WORD";
  }
  return line;
}

// The local time of day in hundredths of a second since midnight, for the PC's clock.
uint32_t local_time_hundredths() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  tm local{};
  localtime_r(&ts.tv_sec, &local);
  return static_cast<uint32_t>(((local.tm_hour * 60 + local.tm_min) * 60 + local.tm_sec) * 100 +
                               ts.tv_nsec / 10000000);
}

void say(const std::string& message) { std::fprintf(stderr, "zemtest: %s\n", message.c_str()); }

bool set_and_not_empty(const char* name) {
  const char* v = std::getenv(name);
  return v && *v;
}

// Started from a desktop launcher: no terminal on standard input or output, and a display.
bool launched_from_desktop() {
  return !isatty(0) && !isatty(1) && (set_and_not_empty("DISPLAY") || set_and_not_empty("WAYLAND_DISPLAY"));
}

// Runs the program on the PC with the host (the terminal's or the window's) and ends as zemtest
// does: the host's own end first, the real mouse's notice, a refusal as status 2, a signal's end
// as that signal, else the program's status.
template <typename AHost>
int run_with(AHost& host, std::unique_ptr<EvdevMouse>& mouse, HostConfig& config, const CommandLine& line,
             const std::vector<Executable>& programs) {
  const std::vector<std::string>& args = line.words;
  auto pc = std::make_unique<Pc>();
  host.use_mouse(mouse.get());
  ProgramEnd end;
  try {
    machine_boot(*pc, config.pc, &host);
    end = programs.empty() ? run_program(*pc, args) : run_executables(*pc, programs, args);
#ifdef ZEM_HAVE_CPU
  } catch (const CpuFault& e) {
    host.finish(*pc, ProgramEnd{});
    say(std::string("the program stopped: ") + e.what());
    return 3;
#endif
  } catch (const std::exception& e) {
    host.finish(*pc, ProgramEnd{});
    say(std::string("internal error: ") + e.what());
    return 3;
  }
  host.finish(*pc, end);
  host.use_mouse(nullptr);
  if (mouse && !mouse->notice().empty()) say(mouse->notice());
  mouse.reset();  // closing the device lets go of the grab
  if (host.refused()) {
    say(host.refusal());
    return kExitUsage;
  }
  if (int sig = host.end_signal()) {
    // Ended by a signal: die of it, so that the parent sees why.
    std::fflush(stdout);
    std::signal(sig, SIG_DFL);
    std::raise(sig);
    return 128 + sig;
  }
  return end.exited ? end.status : 0;
}

}  // namespace

int main(int argc, char* argv[]) {
  CommandLine line = parse_command_line(std::vector<std::string>(argv + 1, argv + argc));
  switch (line.action) {
    case CommandLine::Action::Help:
      std::fputs(kUsageLine, stdout);
      std::fputs(kUsage, stdout);
      std::fputs(config_usage().c_str(), stdout);
      return 0;
    case CommandLine::Action::Version:
      std::printf("%s\n", zemtest_version().c_str());
      return 0;
    case CommandLine::Action::BadOption:
      say(line.bad_option);
      std::fputs(kUsageLine, stderr);
      return kExitUsage;
    case CommandLine::Action::Run: break;
  }
  bool window = line.window || launched_from_desktop();
#ifndef ZEM_HAVE_SDL
  if (line.window) {
    say("--window is not built in: this zemtest was built without SDL2 (Debian: libsdl2-dev)");
    return kExitUsage;
  }
  window = false;
#endif
  HostConfig config;
  std::string error;
  if (!config_from_environment(config, error)) {
    say(error);
    return kExitUsage;
  }
  // The real mouse is opened before anything runs, so that a wrong device is a clear error.
  std::unique_ptr<EvdevMouse> mouse;
  if (config.input != "terminal") {
    std::unique_ptr<EvdevDevice> device = EvdevDevice::open(config.input, config.grab, error);
    if (!device) {
      say(error);
      return kExitUsage;
    }
    mouse = std::make_unique<EvdevMouse>(std::move(device));
  }
  std::vector<Executable> programs;
  if (!read_executables(line.exe, programs, error)) {
    say(error);
    return kExitUsage;
  }
  config.pc.start_time_hundredths = local_time_hundredths();

#ifdef ZEM_HAVE_SDL
  if (window) {
    // The display is opened before the PC starts: one that cannot be is a clear error at once.
    WindowHost host(config);
    if (!host.open(error)) {
      say(error);
      return kExitUsage;
    }
    return run_with(host, mouse, config, line, programs);
  }
#endif
  (void)window;
  TerminalHost host;
  return run_with(host, mouse, config, line, programs);
}
