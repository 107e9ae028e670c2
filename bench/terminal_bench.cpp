// terminal_bench [ZEMTEST]: figures of the interactive program, one "name: value unit" a line.
//
//   startup_to_first_frame   from starting zemtest to its first frame on the terminal (goal <= 50 ms)
//   idle_bytes_per_frame     bytes written per frame on the main screen with nothing changing (goal 0)
//   position_update_bytes    bytes written for one POSITION update, 16 colours: the pointer moved
//                            by one cell (the panel's digits and the driver's cursor cell; goal
//                            <= 64)
//   position_update_frames   frames those bytes came in
//   position_update_truecolor_bytes, position_update_truecolor_frames
//                            the same with 24-bit colour (COLORTERM=truecolor)
//   idle_cpu                 CPU of zemtest on the main screen over 10 s in tmux, in % of one core
//                            (goal <= 0.5)
//   exe_idle_cpu             the same for the DOS build, ZEMTEST.COM, on the processor core
//                            (zemtest --exe; a build with the core and the DOS build; goal <= 1)
//   peak_rss_zemtest         peak resident memory of zemtest (VmHWM) after its main screen has
//                            been up, idle and updated (goal <= 16 MB)
//
// The first three run zemtest on a pseudo-terminal of this program's own (80 x 25), which reads
// every byte; idle_cpu runs it in a tmux pane. ZEMTEST defaults to $ZEMTEST_BINARY, else the
// zemtest beside this program's folder.
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

#include "bench_util.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kFrameHz = 70.09;
constexpr const char* kMainScreenText = "Press any key to EXIT.";

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// zemtest on a pseudo-terminal whose other side is this program.
class Pty {
 public:
  bool start(const std::string& binary, bool truecolor) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return false;
    const char* slave_name = ptsname(master_);
    if (!slave_name) return false;
    std::string slave(slave_name);
    winsize ws{};
    ws.ws_col = 80;
    ws.ws_row = 25;
    started_ = Clock::now();
    pid_ = fork();
    if (pid_ == 0) {
      setsid();
      int fd = open(slave.c_str(), O_RDWR);
      if (fd < 0) _exit(127);
      ioctl(fd, TIOCSCTTY, 0);
      ioctl(fd, TIOCSWINSZ, &ws);
      dup2(fd, 0);
      dup2(fd, 1);
      dup2(fd, 2);
      if (fd > 2) close(fd);
      close(master_);
      setenv("LANG", "C.UTF-8", 1);
      if (truecolor)
        setenv("COLORTERM", "truecolor", 1);
      else
        unsetenv("COLORTERM");
      execl(binary.c_str(), binary.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    return pid_ > 0;
  }

  ~Pty() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      // Drain so that its teardown write cannot block, then reap it.
      for (int i = 0; i < 100 && waitpid(pid_, nullptr, WNOHANG) == 0; ++i) read_for(20);
    }
    if (master_ >= 0) close(master_);
  }

  // Reads whatever comes within ms; returns the bytes read.
  size_t read_for(int ms) {
    size_t total = 0;
    auto end = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count());
      if (left < 0) break;
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, left) <= 0) break;
      char buf[65536];
      ssize_t n = read(master_, buf, sizeof buf);
      if (n <= 0) break;
      total += static_cast<size_t>(n);
      seen_.append(buf, static_cast<size_t>(n));
      if (first_frame_ms_ < 0 && seen_.find("\x1b[2J") != std::string::npos) first_frame_ms_ = ms_since(started_);
      // Answer the device-attributes probe as a VT100-class terminal does: one that answers
      // nothing is refused.
      if (!answered_ && seen_.find("\x1b[c") != std::string::npos) {
        answered_ = true;
        send("\x1b[?1;2c");
      }
      ++reads_;
    }
    return total;
  }

  // Reads until the output has been quiet for quiet_ms (or limit_ms passed); returns the bytes.
  size_t read_until_quiet(int quiet_ms, int limit_ms) {
    size_t total = 0;
    auto end = Clock::now() + std::chrono::milliseconds(limit_ms);
    while (Clock::now() < end) {
      size_t n = read_for(quiet_ms);
      total += n;
      if (n == 0) break;
    }
    return total;
  }

  bool wait_for_text(const char* text, int limit_ms) {
    auto end = Clock::now() + std::chrono::milliseconds(limit_ms);
    while (Clock::now() < end) {
      if (seen_.find(text) != std::string::npos) return true;
      read_for(20);
    }
    return seen_.find(text) != std::string::npos;
  }

  void send(const std::string& bytes) {
    ssize_t n = write(master_, bytes.data(), bytes.size());
    (void)n;
  }

  double first_frame_ms() const { return first_frame_ms_; }
  pid_t pid() const { return pid_; }
  int reads() const { return reads_; }
  void reset_reads() { reads_ = 0; }

 private:
  int master_ = -1;
  bool answered_ = false;
  pid_t pid_ = -1;
  Clock::time_point started_;
  std::string seen_;
  double first_frame_ms_ = -1;
  int reads_ = 0;
};

// Starts zemtest on a pseudo-terminal and waits for its main screen to settle.
bool start_on_main_screen(Pty& pty, const std::string& binary, bool truecolor) {
  if (!pty.start(binary, truecolor)) return false;
  if (!pty.wait_for_text(kMainScreenText, 20000)) {
    std::fprintf(stderr, "terminal_bench: the main screen did not appear on the pseudo-terminal\n");
    return false;
  }
  pty.read_until_quiet(500, 5000);
  return true;
}

// The bytes of one POSITION update: the driver's cursor starts at the screen's centre, cell
// (40, 12); the pointer steps one cell right of it.
void position_update(Pty& pty, const char* name) {
  pty.send("\x1b[<35;41;13M");
  pty.read_until_quiet(300, 3000);
  pty.reset_reads();
  pty.send("\x1b[<35;42;13M");
  size_t update = pty.read_until_quiet(300, 3000);
  std::printf("%s_bytes: %zu bytes\n", name, update);
  std::printf("%s_frames: %d frames\n", name, pty.reads());
}

// The peak resident set of a running process (VmHWM), in kilobytes; -1 when it cannot be read.
long peak_rss_kb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}

bool pty_figures(const std::string& binary) {
  {
    Pty pty;
    if (!start_on_main_screen(pty, binary, false)) return false;
    std::printf("startup_to_first_frame: %.1f ms\n", pty.first_frame_ms());
    constexpr int kIdleMs = 3000;
    size_t idle = pty.read_for(kIdleMs);
    std::printf("idle_bytes_per_frame: %.2f bytes\n", static_cast<double>(idle) / (kIdleMs / 1000.0 * kFrameHz));
    position_update(pty, "position_update");
    long rss_kb = peak_rss_kb(pty.pid());
    if (rss_kb < 0) {
      std::fprintf(stderr, "terminal_bench: the peak memory of zemtest cannot be read\n");
      return false;
    }
    std::printf("peak_rss_zemtest: %.1f MB\n", static_cast<double>(rss_kb) / 1024.0);
  }
  Pty pty;
  if (!start_on_main_screen(pty, binary, true)) return false;
  position_update(pty, "position_update_truecolor");
  return true;
}

std::string run(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

// CPU time of a process in nanoseconds (schedstat's first field; stat's ticks where it lacks).
double cpu_ns(int pid) {
  std::ifstream sched("/proc/" + std::to_string(pid) + "/schedstat");
  double ns = -1;
  if (sched >> ns) return ns;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  std::istringstream fields(line.substr(line.rfind(')') + 2));
  std::string f;
  long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> f; ++i) {
    if (i == 14) utime = std::atol(f.c_str());
    if (i == 15) stime = std::atol(f.c_str());
  }
  return static_cast<double>(utime + stime) * 1e9 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The CPU of `command` (zemtest and its arguments) on the main screen, printed as `figure`.
bool tmux_idle_cpu(const std::string& command, const char* figure) {
  if (run("command -v tmux").empty()) {
    std::fprintf(stderr, "terminal_bench: tmux is not installed; idle_cpu is not measured\n");
    return true;
  }
  char dir[] = "/tmp/zemtest-bench-XXXXXX";
  if (!mkdtemp(dir)) return false;
  std::string socket = "zemtest-bench-" + std::to_string(getpid());
  std::string tmux = "tmux -L " + socket + " -f /dev/null ";
  std::string pidfile = std::string(dir) + "/pid";
  run(tmux + "new-session -d -s main -x 80 -y 25 \"bash -c 'echo \\$\\$ > " + pidfile + "; exec env LANG=C.UTF-8 " +
      command + "'\"");
  bool ok = false;
  for (int i = 0; i < 800 && !ok; ++i) {
    ok = run(tmux + "capture-pane -p -t main").find(kMainScreenText) != std::string::npos;
    if (!ok) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  int pid = std::atoi(run("cat " + pidfile).c_str());
  if (ok && pid > 0) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    double before = cpu_ns(pid);
    auto t0 = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(10));
    double after = cpu_ns(pid);
    double wall_ns = std::chrono::duration<double, std::nano>(Clock::now() - t0).count();
    std::printf("%s: %.3f %%\n", figure, (after - before) / wall_ns * 100.0);
  } else {
    std::fprintf(stderr, "terminal_bench: the main screen did not appear in tmux\n");
  }
  run(tmux + "kill-server 2>/dev/null");
  run(std::string("rm -rf ") + dir);
  return ok;
}

}  // namespace

int main(int argc, char* argv[]) {
  std::string binary = argc > 1 ? argv[1] : sibling_executable("zemtest", "ZEMTEST_BINARY", argv[0]);
  if (access(binary.c_str(), X_OK) != 0) {
    std::fprintf(stderr, "terminal_bench: no zemtest at %s (give its path)\n", binary.c_str());
    return 2;
  }
  signal(SIGPIPE, SIG_IGN);
  bool ok = pty_figures(binary);
  std::fflush(stdout);
  ok = tmux_idle_cpu(binary, "idle_cpu") && ok;
#ifdef ZEM_BENCH_COM
  std::fflush(stdout);
  ok = tmux_idle_cpu(binary + " --exe " + ZEM_BENCH_COM, "exe_idle_cpu") && ok;
#endif
  return ok ? 0 : 1;
}
