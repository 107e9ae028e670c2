// window_bench [ZEMTEST]: figures of zemtest --window on a virtual X display (Xvfb), one
// "name: value unit" a line.
//
//   window_start_to_first_frame   from starting zemtest --window to its first frame on the
//                                 display (the display's frame buffer shows the screen's pixels)
//   window_idle_cpu               CPU of zemtest on the still main screen (colour) over 10 s, in %
//                                 of one core (goal <= 0.5)
//   window_idle_cpu_blinking      the same on the monochrome main screen, whose reset offer blinks
//                                 (goal <= 0.5)
//
// Needs Xvfb (Debian's xvfb). ZEMTEST defaults to $ZEMTEST_BINARY, else the zemtest beside this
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

// CPU time of a process (user + system), in seconds.
double cpu_seconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(stat.substr(close + 2));
  std::string f;
  long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> f; ++i) {
    if (i == 14) utime = std::atol(f.c_str());
    if (i == 15) stime = std::atol(f.c_str());
  }
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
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

// One run of zemtest --window: the time to its first frame, then its CPU over kIdleSeconds once
// the screen has settled.
bool run(const std::string& binary, const std::vector<std::string>& settings, double& first_frame_ms, double& idle_cpu) {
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
  double first_ms = 0, idle = 0, first_mono_ms = 0, idle_mono = 0;
  if (!run(binary, {}, first_ms, idle)) return 1;
  if (!run(binary, {"ZEM_DISPLAY=mono"}, first_mono_ms, idle_mono)) return 1;
  std::printf("window_start_to_first_frame: %.1f ms\n", first_ms);
  std::printf("window_idle_cpu: %.2f %%\n", idle);
  std::printf("window_idle_cpu_blinking: %.2f %%\n", idle_mono);
  return 0;
}
