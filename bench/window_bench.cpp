// window_bench [ZEMTEST]: figures of zemtest --window on a virtual X display (Xvfb), one
// "name: value unit" a line.
//
//   window_start_to_first_frame   from starting zemtest --window to its first frame on the
//                                 display (the display's frame buffer shows the screen's pixels)
//   window_idle_cpu               CPU of zemtest on the still main screen (colour) over 10 s, in %
//                                 of one core (goal <= 0.5)
//   window_idle_cpu_blinking      the same on the screen Disable Cursor leaves, whose HIDE CURSOR
//                                 blinks (goal <= 0.5)
//
// Needs Xvfb and xdotool (Debian's xvfb, xdotool). ZEMTEST defaults to $ZEMTEST_BINARY, else the zemtest beside this
// program's folder.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_util.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kScreenW = 1024, kScreenH = 768;
constexpr int kWindowW = 720, kWindowH = 400;
constexpr int kIdleSeconds = 10;

std::vector<std::string> environment(const std::vector<std::string>& set) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string v = *e;
    if (v.rfind("ZEM_", 0) == 0 || v.rfind("NO_COLOR=", 0) == 0 || v.rfind("DISPLAY=", 0) == 0 ||
        v.rfind("WAYLAND_DISPLAY=", 0) == 0)
      continue;
    env.push_back(v);
  }
  env.insert(env.end(), set.begin(), set.end());
  return env;
}

pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& env, int our_fd = -1, int extra_fd = -1) {
  std::vector<std::string> a = args, e = env;
  std::vector<char*> argv, envp;
  for (std::string& s : a) argv.push_back(s.data());
  argv.push_back(nullptr);
  for (std::string& s : e) envp.push_back(s.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  if (our_fd >= 0) posix_spawn_file_actions_adddup2(&actions, our_fd, extra_fd);
  pid_t pid = -1;
  if (posix_spawnp(&pid, args[0].c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

void stop(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  for (int i = 0; i < 200; ++i) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

// CPU time of a process, all its threads, in seconds: the scheduler's nanoseconds
// (/proc/PID/task/TID/schedstat), finer than the clock ticks of /proc/PID/stat.
double cpu_seconds(pid_t pid) {
  double total = 0;
  std::error_code error;
  bool any = false;
  for (const fs::directory_entry& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
    std::ifstream in(task.path() / "schedstat");
    unsigned long long ns = 0;
    if (in >> ns) {
      total += static_cast<double>(ns) / 1e9;
      any = true;
    }
  }
  return any ? total : -1;
}

class Xvfb {
 public:
  ~Xvfb() {
    if (frame_) munmap(frame_, bytes_);
    stop(pid_);
    if (!dir_.empty()) fs::remove_all(dir_);
  }
  bool start() {
    char dir[] = "/tmp/zemtest-window-bench-XXXXXX";
    if (!mkdtemp(dir)) return false;
    dir_ = dir;
    int fds[2];
    if (pipe(fds) != 0) return false;
    pid_ = spawn({"Xvfb", "-displayfd", "3", "-screen", "0", std::to_string(kScreenW) + "x" + std::to_string(kScreenH) + "x24",
                  "-fbdir", dir_.string(), "-nolisten", "tcp", "-br", "-noreset"},
                 environment({}), fds[1], 3);
    close(fds[1]);
    std::string number;
    while (pid_ > 0 && number.find('\n') == std::string::npos) {
      pollfd p{fds[0], POLLIN, 0};
      if (poll(&p, 1, 30000) <= 0) break;
      char c[16];
      ssize_t n = read(fds[0], c, sizeof c);
      if (n <= 0) break;
      number.append(c, static_cast<size_t>(n));
    }
    close(fds[0]);
    if (number.find('\n') == std::string::npos) return false;
    display_ = ":" + number.substr(0, number.find('\n'));
    int fd = open((dir_ / "Xvfb_screen0").c_str(), O_RDONLY);
    struct stat st {};
    if (fd < 0 || fstat(fd, &st) != 0) return false;
    bytes_ = static_cast<size_t>(st.st_size);
    frame_ = mmap(nullptr, bytes_, PROT_READ, MAP_SHARED, fd, 0);
    close(fd);
    if (frame_ == MAP_FAILED) {
      frame_ = nullptr;
      return false;
    }
    const uint8_t* h = static_cast<const uint8_t*>(frame_);
    auto be32 = [h](size_t at) {
      return static_cast<uint32_t>(h[at]) << 24 | static_cast<uint32_t>(h[at + 1]) << 16 | static_cast<uint32_t>(h[at + 2]) << 8 | h[at + 3];
    };
    pixels_at_ = be32(0) + static_cast<size_t>(be32(76)) * 12;
    bytes_per_line_ = be32(48);
    return be32(44) == 32;
  }
  const std::string& display() const { return display_; }
  // Some pixel of the centred window's area is not black.
  bool window_drawn() const {
    const uint8_t* base = static_cast<const uint8_t*>(frame_) + pixels_at_;
    int x0 = (kScreenW - kWindowW) / 2, y0 = (kScreenH - kWindowH) / 2;
    for (int y = y0; y < y0 + kWindowH; y += 2) {
      const uint32_t* row = reinterpret_cast<const uint32_t*>(base + static_cast<size_t>(y) * bytes_per_line_) + x0;
      for (int x = 0; x < kWindowW; ++x)
        if (row[x] & 0xFFFFFF) return true;
    }
    return false;
  }

 private:
  pid_t pid_ = -1;
  fs::path dir_;
  std::string display_;
  void* frame_ = nullptr;
  size_t bytes_ = 0, pixels_at_ = 0, bytes_per_line_ = 0;
};

// An xdotool command on the display; its standard output.
std::string xdotool(const std::string& display, const std::vector<std::string>& args) {
  std::string out_file = "/tmp/zemtest-window-bench-xdotool." + std::to_string(getpid());
  std::vector<std::string> a = {"xdotool"};
  a.insert(a.end(), args.begin(), args.end());
  std::string command;
  for (const std::string& w : a) command += "'" + w + "' ";
  command = "DISPLAY=" + display + " " + command + "> " + out_file + " 2>/dev/null";
  std::string out;
  if (std::system(command.c_str()) == 0) {
    std::ifstream in(out_file);
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::remove(out_file.c_str());
  return out;
}

// A click on Disable Cursor as a person makes it: the pointer into the window (the PC's cursor
// follows it), a click that captures the mouse, the captured mouse moved onto the button, a click.
bool click_disable_cursor(const std::string& display) {
  std::string id = xdotool(display, {"search", "--sync", "--name", "^zemtest"});
  id = id.substr(0, id.find('\n'));
  std::string geometry = xdotool(display, {"getwindowgeometry", "--shell", id});
  int x = -1, y = -1;
  std::istringstream lines(geometry);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind("X=", 0) == 0) x = std::atoi(line.c_str() + 2);
    if (line.rfind("Y=", 0) == 0) y = std::atoi(line.c_str() + 2);
  }
  if (x < 0 || y < 0) return false;
  // Window pixel (700, 10) is driver pixel (622, 5); Disable Cursor's label is at (380, 12).
  xdotool(display, {"mousemove", std::to_string(x + 700), std::to_string(y + 10)});
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  xdotool(display, {"click", "1"});
  xdotool(display, {"mousemove_relative", "--", "-242", "14"});
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  xdotool(display, {"click", "1"});
  return true;
}

// One run of zemtest --window: the time to its first frame, then its CPU over kIdleSeconds once
// the screen has settled (on the screen Disable Cursor leaves, with blinking).
bool run(const std::string& binary, const std::vector<std::string>& settings, bool blinking, double& first_frame_ms,
         double& idle_cpu) {
  Xvfb x;
  if (!x.start()) {
    std::fprintf(stderr, "window_bench: cannot start Xvfb (Debian's xvfb)\n");
    return false;
  }
  std::vector<std::string> env = {"DISPLAY=" + x.display()};
  env.insert(env.end(), settings.begin(), settings.end());
  auto started = Clock::now();
  pid_t pid = spawn({binary, "--window"}, environment(env));
  if (pid <= 0) return false;
  first_frame_ms = -1;
  while (Clock::now() - started < std::chrono::seconds(30)) {
    if (x.window_drawn()) {
      first_frame_ms = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
      break;
    }
    if (waitpid(pid, nullptr, WNOHANG) == pid) {
      std::fprintf(stderr, "window_bench: zemtest --window ended before its first frame\n");
      return false;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  if (first_frame_ms < 0) {
    stop(pid);
    return false;
  }
  std::this_thread::sleep_for(std::chrono::seconds(3));  // the main screen drawn and still
  if (blinking) {
    if (!click_disable_cursor(x.display())) {
      std::fprintf(stderr, "window_bench: cannot click in the window (xdotool, Debian's xdotool)\n");
      stop(pid);
      return false;
    }
    std::this_thread::sleep_for(std::chrono::seconds(2));
  }
  double before = cpu_seconds(pid);
  auto from = Clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(kIdleSeconds));
  double after = cpu_seconds(pid);
  double wall = std::chrono::duration<double>(Clock::now() - from).count();
  idle_cpu = (after - before) / wall * 100;
  stop(pid);
  return before >= 0 && after >= 0;
}

}  // namespace

int main(int argc, char* argv[]) {
  std::string binary = argc > 1 ? argv[1] : sibling_executable("zemtest", "ZEMTEST_BINARY", argv[0]);
  double first_ms = 0, idle = 0, first_blinking_ms = 0, idle_blinking = 0;
  if (!run(binary, {}, false, first_ms, idle)) return 1;
  if (!run(binary, {}, true, first_blinking_ms, idle_blinking)) return 1;
  std::printf("window_start_to_first_frame: %.1f ms\n", first_ms);
  std::printf("window_idle_cpu: %.3f %%\n", idle);
  std::printf("window_idle_cpu_blinking: %.3f %%\n", idle_blinking);
  return 0;
}
