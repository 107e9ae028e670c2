// zemtest --window itself, on a virtual X display (Xvfb) of the test's own, driven with real X
// input events (XTEST, through xdotool) as a person would drive it: relative mouse motion,
// clicks, keys. The window's state and screen are read from the dump it writes for tests
// (ZEM_WINDOW_DUMP), and its pixels from the display's own frame buffer (Xvfb -fbdir), as a
// screenshot. Every wait is keyed to what the screen or the dump shows, with a generous limit.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "terminal_output.h"

// Last: Xlib's macros (None, Bool) would clash with the project's names.
#ifdef ZEM_TEST_HAVE_X11
#include <X11/Xlib.h>
#endif

extern char** environ;

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kLimitMs = 20000;
constexpr const char* kMainScreenText = "Press any key to EXIT.";

std::string find_in_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path ? path : "");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// The executables beside tests/ in the build folder.
std::string sibling(const char* name, const char* env) {
  if (const char* e = std::getenv(env)) return e;
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return "";
  self[n] = 0;
  std::string dir(self);
  dir = dir.substr(0, dir.rfind('/'));
  return dir.substr(0, dir.rfind('/')) + "/" + name;
}

bool wait_for(const std::function<bool()>& done, int limit_ms = kLimitMs) {
  auto end = Clock::now() + std::chrono::milliseconds(limit_ms);
  while (Clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(15));
  }
  return done();
}

// The leak checker of a sanitizer build is told to pass over what the desktop's libraries keep
// to the end (libdbus, which SDL 2 loads for the session bus, holds on to a buffer it never
// frees); zemtest's own leaks are still found.
const std::string& leak_suppressions() {
  struct File {
    std::string path = "/tmp/zemtest-window-lsan-" + std::to_string(getpid()) + ".supp";
    File() { std::ofstream(path) << "leak:libdbus-1.so\nleak:libX11.so\nleak:libxkbcommon.so\n"; }
    ~File() { std::remove(path.c_str()); }
  };
  static const File file;
  return file.path;
}

// This process's environment without any ZEM_ setting, NO_COLOR or display, plus `set`.
std::vector<std::string> clean_environment(const std::vector<std::string>& set) {
  std::vector<std::string> env;
  std::string lsan = "LSAN_OPTIONS=print_suppressions=0:suppressions=" + leak_suppressions();
  for (char** e = environ; *e; ++e) {
    std::string var = *e;
    if (var.rfind("ZEM_", 0) == 0 || var.rfind("NO_COLOR=", 0) == 0 || var.rfind("DISPLAY=", 0) == 0 ||
        var.rfind("WAYLAND_DISPLAY=", 0) == 0 || var.rfind("SDL_", 0) == 0)
      continue;
    if (var.rfind("LSAN_OPTIONS=", 0) == 0) {
      lsan += ":" + var.substr(13);
      continue;
    }
    env.push_back(var);
  }
  env.push_back(lsan);
  env.insert(env.end(), set.begin(), set.end());
  return env;
}

// A child with standard input from /dev/null and its output to files (or to a descriptor of ours
// given as extra_fd).
pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& env, const std::string& out,
            const std::string& err, int our_fd = -1, int extra_fd = -1) {
  std::vector<std::string> a = args, e = env;
  std::vector<char*> argv, envp;
  for (std::string& s : a) argv.push_back(s.data());
  argv.push_back(nullptr);
  for (std::string& s : e) envp.push_back(s.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (our_fd >= 0) posix_spawn_file_actions_adddup2(&actions, our_fd, extra_fd);
  pid_t pid = -1;
  if (posix_spawn(&pid, args[0].c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Waits for the child at most limit_ms; its wait status in status. False when it has not ended.
bool wait_child(pid_t pid, int limit_ms, int* status) {
  bool ended = wait_for([&] { return waitpid(pid, status, WNOHANG) == pid; }, limit_ms);
  return ended;
}

void kill_child(pid_t& pid) {
  if (pid <= 0) return;
  int status = 0;
  if (waitpid(pid, &status, WNOHANG) == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  pid = -1;
}

// --- pictures -------------------------------------------------------------------------------------

// A PNG as encode_png writes it (4-bit indexed colour, 720 x 400) as colour numbers; empty when
// it is not one.
std::vector<uint8_t> decode_png(const std::string& png, int& width, int& height) {
  std::vector<uint8_t> pixels;
  if (png.size() < 8 || png.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return pixels;
  auto be32 = [&](size_t at) {
    return static_cast<uint32_t>(static_cast<uint8_t>(png[at])) << 24 | static_cast<uint32_t>(static_cast<uint8_t>(png[at + 1])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(png[at + 2])) << 8 | static_cast<uint8_t>(png[at + 3]);
  };
  std::string idat;
  int depth = 0, type = 0;
  for (size_t at = 8; at + 12 <= png.size();) {
    uint32_t length = be32(at);
    std::string kind = png.substr(at + 4, 4);
    if (at + 12 + length > png.size()) return pixels;
    if (kind == "IHDR") {
      width = static_cast<int>(be32(at + 8));
      height = static_cast<int>(be32(at + 12));
      depth = static_cast<uint8_t>(png[at + 16]);
      type = static_cast<uint8_t>(png[at + 17]);
    } else if (kind == "IDAT") {
      idat += png.substr(at + 8, length);
    }
    at += 12 + length;
  }
  if (depth != 4 || type != 3 || width <= 0 || height <= 0) return pixels;
  size_t row_bytes = static_cast<size_t>(width + 1) / 2;
  std::vector<uint8_t> raw((row_bytes + 1) * static_cast<size_t>(height));
  uLongf raw_size = raw.size();
  if (uncompress(raw.data(), &raw_size, reinterpret_cast<const Bytef*>(idat.data()), idat.size()) != Z_OK ||
      raw_size != raw.size())
    return pixels;
  // Undo the row filters (one byte a pixel pair: bpp 1 for the filters).
  std::vector<uint8_t> prev(row_bytes, 0), cur(row_bytes);
  pixels.resize(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    const uint8_t* in = &raw[static_cast<size_t>(y) * (row_bytes + 1)];
    uint8_t filter = in[0];
    for (size_t i = 0; i < row_bytes; ++i) {
      int a = i > 0 ? cur[i - 1] : 0, b = prev[i], c = i > 0 ? prev[i - 1] : 0;
      int x = in[i + 1];
      switch (filter) {
        case 1: x += a; break;
        case 2: x += b; break;
        case 3: x += (a + b) / 2; break;
        case 4: {
          int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
          x += pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
          break;
        }
        default: break;
      }
      cur[i] = static_cast<uint8_t>(x);
    }
    for (int x = 0; x < width; ++x)
      pixels[static_cast<size_t>(y) * width + x] = static_cast<uint8_t>(x % 2 ? cur[x / 2] & 0x0F : cur[x / 2] >> 4);
    prev = cur;
  }
  return pixels;
}

// --- the display -------------------------------------------------------------------------------------

class XDisplay {
 public:
  ~XDisplay() { stop(); }

  // Xvfb on a display number it picks (-displayfd), its frame buffer in a file (-fbdir).
  ::testing::AssertionResult start(const fs::path& folder) {
    std::string xvfb = find_in_path("Xvfb");
    fs::path frames = folder / "frames";
    fs::create_directories(frames);
    int fds[2];
    if (pipe(fds) != 0) return ::testing::AssertionFailure() << "no pipe";
    constexpr int kDisplayFd = 3;
    pid_ = spawn({xvfb, "-displayfd", std::to_string(kDisplayFd), "-screen", "0", "1024x768x24", "-fbdir",
                  frames.string(), "-nolisten", "tcp", "-br", "-noreset"},
                 clean_environment({}), (folder / "xvfb.log").string(), (folder / "xvfb.log").string(), fds[1], kDisplayFd);
    close(fds[1]);
    std::string number;
    auto deadline = Clock::now() + std::chrono::seconds(30);
    while (pid_ > 0 && number.find('\n') == std::string::npos) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      pollfd p{fds[0], POLLIN, 0};
      if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0) break;
      char c[16];
      ssize_t n = read(fds[0], c, sizeof c);
      if (n <= 0) break;
      number.append(c, static_cast<size_t>(n));
    }
    close(fds[0]);
    if (number.find('\n') == std::string::npos)
      return ::testing::AssertionFailure() << "Xvfb gave no display:\n" << read_file(folder / "xvfb.log");
    name_ = ":" + number.substr(0, number.find('\n'));
    frame_file_ = frames / "Xvfb_screen0";
    scratch_ = (folder / "xdotool.out").string();
    return ::testing::AssertionSuccess();
  }

  void stop() {
    unmap();
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status = 0;
      if (!wait_child(pid_, 5000, &status)) kill_child(pid_);
    }
    pid_ = -1;
  }

  const std::string& name() const { return name_; }

  // An xdotool command on the display; its output in out.
  bool xdotool(const std::vector<std::string>& args, std::string* out = nullptr) const {
    std::vector<std::string> command = {find_in_path("xdotool")};
    command.insert(command.end(), args.begin(), args.end());
    pid_t pid = spawn(command, clean_environment({"DISPLAY=" + name_}), scratch_, scratch_ + ".err");
    if (pid < 0) return false;
    int status = 0;
    if (!wait_child(pid, 30000, &status)) {
      kill_child(pid);
      return false;
    }
    if (out) *out = read_file(scratch_);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

  // The display's pixel (0xRRGGBB) from its frame buffer, an XWD image of 32-bit pixels.
  bool map() {
    if (frame_) return true;
    int fd = open(frame_file_.c_str(), O_RDONLY);
    struct stat st {};
    if (fd < 0 || fstat(fd, &st) != 0) return false;
    bytes_ = static_cast<size_t>(st.st_size);
    void* m = mmap(nullptr, bytes_, PROT_READ, MAP_SHARED, fd, 0);
    close(fd);
    if (m == MAP_FAILED) return false;
    frame_ = static_cast<const uint8_t*>(m);
    auto be32 = [this](size_t at) {
      return static_cast<uint32_t>(frame_[at]) << 24 | static_cast<uint32_t>(frame_[at + 1]) << 16 |
             static_cast<uint32_t>(frame_[at + 2]) << 8 | frame_[at + 3];
    };
    if (be32(44) != 32) return false;
    pixels_at_ = be32(0) + static_cast<size_t>(be32(76)) * 12;
    msb_first_ = be32(28) != 0;
    width_ = static_cast<int>(be32(16));
    height_ = static_cast<int>(be32(20));
    bytes_per_line_ = be32(48);
    return pixels_at_ + static_cast<size_t>(height_) * bytes_per_line_ <= bytes_;
  }
  void unmap() {
    if (frame_) munmap(const_cast<uint8_t*>(frame_), bytes_);
    frame_ = nullptr;
  }
  uint32_t pixel(int x, int y) const {
    const uint8_t* p = frame_ + pixels_at_ + static_cast<size_t>(y) * bytes_per_line_ + static_cast<size_t>(x) * 4;
    uint32_t v = msb_first_ ? (static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
                               static_cast<uint32_t>(p[2]) << 8 | p[3])
                            : (static_cast<uint32_t>(p[3]) << 24 | static_cast<uint32_t>(p[2]) << 16 |
                               static_cast<uint32_t>(p[1]) << 8 | p[0]);
    return v & 0xFFFFFF;
  }
  int width() const { return width_; }
  int height() const { return height_; }

 private:
  pid_t pid_ = -1;
  std::string name_, scratch_;
  fs::path frame_file_;
  const uint8_t* frame_ = nullptr;
  size_t bytes_ = 0, pixels_at_ = 0, bytes_per_line_ = 0;
  bool msb_first_ = false;
  int width_ = 0, height_ = 0;
};

// What the window's dump told last: its "name value" lines and the screen's rows.
struct Dump {
  std::map<std::string, std::string> values;
  std::vector<std::string> rows;   // UTF-8, 80 glyphs each
  std::vector<std::string> attrs;  // 80 attributes each, two hex digits a cell
  bool valid() const { return rows.size() == 25 && attrs.size() == 25; }
  int attr(int col, int row) const {
    return static_cast<int>(std::strtol(attrs[static_cast<size_t>(row)].substr(static_cast<size_t>(col) * 2, 2).c_str(), nullptr, 16));
  }
  // The main screen's grid with every button unlit (the driver's cursor cell aside): the
  // dispatcher is back in its loop.
  bool grid_unlit() const {
    int cx = number("driver", 0) / 8, cy = number("driver", 1) / 8;
    for (int row = 0; row < 18; ++row)
      for (int col = 0; col < 57; ++col)
        if (!(col == cx && row == cy) && attr(col, row) != 0x07) return false;
    return true;
  }
  int number(const std::string& name, int index = 0) const {
    auto it = values.find(name);
    if (it == values.end()) return -1;
    std::istringstream in(it->second);
    int v = -1;
    for (int i = 0; i <= index; ++i) in >> v;
    return v;
  }
  std::string text() const {
    std::string all;
    for (const std::string& r : rows) all += r + "\n";
    return all;
  }
  bool contains(const std::string& s) const { return text().find(s) != std::string::npos; }
  // The text at a cell, `length` glyphs long.
  std::string at(int col, int row, size_t length) const {
    if (row < 0 || row >= static_cast<int>(rows.size())) return "";
    const std::string& r = rows[static_cast<size_t>(row)];
    // Walk UTF-8 glyphs.
    size_t i = 0;
    int c = 0;
    auto next = [&r](size_t j) {
      unsigned char b = static_cast<unsigned char>(r[j]);
      return j + (b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4);
    };
    while (c < col && i < r.size()) i = next(i), ++c;
    size_t start = i;
    for (size_t k = 0; k < length && i < r.size(); ++k) i = next(i);
    return r.substr(start, i - start);
  }
};

Dump parse_dump(const std::string& text) {
  Dump d;
  std::istringstream in(text);
  std::string line;
  int part = 0;  // 0 the values, 1 the screen, 2 the attributes
  while (std::getline(in, line)) {
    if (part == 1 && line == "attrs") {
      part = 2;
      continue;
    }
    if (part == 1) {
      d.rows.push_back(line);
      continue;
    }
    if (part == 2) {
      d.attrs.push_back(line);
      continue;
    }
    if (line == "screen") {
      part = 1;
      continue;
    }
    size_t space = line.find(' ');
    d.values[line.substr(0, space)] = space == std::string::npos ? "" : line.substr(space + 1);
  }
  return d;
}

// --- the fixture -----------------------------------------------------------------------------------

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
#ifndef ZEM_HAVE_SDL
    GTEST_SKIP() << "a build without SDL2 has no window";
#endif
    if (find_in_path("Xvfb").empty()) GTEST_SKIP() << "Xvfb is not installed (Debian's xvfb)";
    if (find_in_path("xdotool").empty()) GTEST_SKIP() << "xdotool is not installed (Debian's xdotool)";
    binary_ = sibling("zemtest", "ZEMTEST_BINARY");
    if (access(binary_.c_str(), X_OK) != 0) GTEST_SKIP() << "zemtest is not built at " << binary_;
    char dir[] = "/tmp/zemtest-window-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
    ASSERT_TRUE(display_.start(dir_));
    // The pointer in the display's corner, away from the window to come.
    ASSERT_TRUE(display_.xdotool({"mousemove", "1023", "767"}));
  }

  void TearDown() override {
    kill_child(pid_);
    display_.stop();
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  std::string dump_path() const { return (dir_ / "dump").string(); }

  // zemtest on the display with these settings and arguments.
  void start(const std::vector<std::string>& env = {}, const std::vector<std::string>& args = {"--window"}) {
    std::vector<std::string> e = {"DISPLAY=" + display_.name(), "ZEM_WINDOW_DUMP=" + dump_path()};
    e.insert(e.end(), env.begin(), env.end());
    for (const std::string& v : env)
      if (v.rfind("ZEM_DESKTOP_COUNTS=", 0) == 0) desktop_counts_ = std::atof(v.c_str() + 19);
    std::vector<std::string> a = {binary_};
    a.insert(a.end(), args.begin(), args.end());
    pid_ = spawn(a, clean_environment(e), (dir_ / "out").string(), (dir_ / "err").string());
    ASSERT_GT(pid_, 0);
  }

  // The window is up with the main screen, found on the display.
  void wait_main_screen() {
    ASSERT_TRUE(wait_text(kMainScreenText)) << err() << dump().text();
    std::string out;
    ASSERT_TRUE(display_.xdotool({"search", "--sync", "--name", "^zemtest"}, &out));
    window_ = out.substr(0, out.find('\n'));
    ASSERT_TRUE(display_.xdotool({"getwindowgeometry", "--shell", window_}, &out));
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
      if (line.rfind("X=", 0) == 0) origin_x_ = std::atoi(line.c_str() + 2);
      if (line.rfind("Y=", 0) == 0) origin_y_ = std::atoi(line.c_str() + 2);
    }
    // The keyboard's focus on the window, as a window manager gives it.
    ASSERT_TRUE(display_.xdotool({"windowfocus", "--sync", window_}));
  }

  Dump dump() const { return parse_dump(read_file(dump_path())); }
  std::string err() const { return read_file(dir_ / "err"); }
  std::string out() const { return read_file(dir_ / "out"); }

  bool wait_dump(const std::function<bool(const Dump&)>& done, int limit_ms = kLimitMs) {
    return wait_for([&] {
      Dump d = dump();
      return d.valid() && done(d);
    }, limit_ms);
  }
  bool wait_text(const std::string& text, int limit_ms = kLimitMs) {
    return wait_dump([&](const Dump& d) { return d.contains(text); }, limit_ms);
  }
  bool wait_gone(const std::string& text, int limit_ms = kLimitMs) {
    return wait_dump([&](const Dump& d) { return !d.contains(text); }, limit_ms);
  }
  // The main screen, its dispatcher waiting for a click (every button unlit).
  bool wait_main() {
    static const char* const kLabels[] = {"Reset", "Enable Cursor", "Disable Cursor", "Read Btn. & Pos.",
                                          "Set Cursor Pos.", "Get Btn. Press", "Get Btn. Release", "Set X Range",
                                          "Set Y Range", "Text Cursor", "Motion Number", "Movement/Pixel",
                                          "Conditional OFF", "PS/2 Mouse Attr.", "Resolution", "Report Rate",
                                          "Tracking Speed", "EXIT  "};
    // Every label shows (the driver's cursor may stand on one of them).
    return wait_dump([](const Dump& d) {
      int shown = 0;
      for (const char* label : kLabels) shown += d.contains(label);
      return shown >= 17 && d.contains(kMainScreenText) && d.grid_unlit();
    });
  }

  bool wait_exit(int& status, int limit_ms = kLimitMs) {
    int st = 0;
    if (!wait_child(pid_, limit_ms, &st)) return false;
    pid_ = -1;
    status = WIFEXITED(st) ? WEXITSTATUS(st) : WIFSIGNALED(st) ? 128 + WTERMSIG(st) : -1;
    return true;
  }

  // A person's hands, through XTEST.
  bool click_window(int x, int y) {
    return display_.xdotool({"mousemove", std::to_string(origin_x_ + x), std::to_string(origin_y_ + y)}) &&
           display_.xdotool({"click", "1"});
  }
  void capture() {
    ASSERT_TRUE(click_window(700, 10));  // the picture's top right corner: the grid's frame
    ASSERT_TRUE(wait_dump([](const Dump& d) { return d.number("captured") == 1; }, 5000)) << dump().text();
  }
  bool move(int dx, int dy) { return display_.xdotool({"mousemove_relative", "--", std::to_string(dx), std::to_string(dy)}); }
  // A steady motion: steps counts at a time, pause_ms apart.
  bool move_steadily(int dx, int dy, int steps, int pause_ms) {
    std::vector<std::string> args;
    char pause[16];
    std::snprintf(pause, sizeof pause, "%.3f", pause_ms / 1000.0);
    for (int i = 0; i < steps; ++i) {
      args.insert(args.end(), {"mousemove_relative", "--", std::to_string(dx), std::to_string(dy)});
      if (i + 1 < steps) args.insert(args.end(), {"sleep", pause});
    }
    return display_.xdotool(args);
  }
  bool click(int button = 1) { return display_.xdotool({"click", std::to_string(button)}); }
  bool press(int button = 1) { return display_.xdotool({"mousedown", std::to_string(button)}); }
  bool release(int button = 1) { return display_.xdotool({"mouseup", std::to_string(button)}); }
  bool type(const std::string& text) { return display_.xdotool({"type", "--delay", "60", text}); }
  bool key(const std::string& name) { return display_.xdotool({"key", name}); }

  // The program waits for a key at its text cursor: the cursor shows and stands still.
  bool input_waits() {
    int col = -1, row = -1;
    auto still_since = Clock::now();
    return wait_dump([&](const Dump& d) {
      int c = d.number("text_cursor", 0), r = d.number("text_cursor", 1);
      if (d.number("text_cursor", 2) != 1 || c != col || r != row) {
        col = c, row = r;
        still_since = Clock::now();
        return false;
      }
      return Clock::now() - still_since >= std::chrono::milliseconds(150);
    });
  }
  bool type_when_asked(const std::string& text) { return input_waits() && type(text); }

  // A number field of the program's: once its text cursor shows (the input has started, and
  // what it flushes is flushed), the text typed and seen echoed, then Enter; when another field
  // follows, until the cursor has left this one.
  bool enter_field(const std::string& text, bool another_follows = false) {
    // The cursor showing and standing still: the prompt before the field is written (the
    // teletype moves the cursor along as it writes), the input waiting.
    int col = -1, row = -1;
    auto still_since = Clock::now();
    bool waiting = wait_dump([&](const Dump& d) {
      int c = d.number("text_cursor", 0), r = d.number("text_cursor", 1);
      if (d.number("text_cursor", 2) != 1 || c != col || r != row) {
        col = c, row = r;
        still_since = Clock::now();
        return false;
      }
      return Clock::now() - still_since >= std::chrono::milliseconds(150);
    });
    if (!waiting) return false;
    int end = col + static_cast<int>(text.size());
    if (!text.empty() && (!type(text) || !wait_dump([&](const Dump& now) { return now.number("text_cursor", 0) == end; })))
      return false;
    if (!key("Return")) return false;
    if (!another_follows) return true;
    return wait_dump([&](const Dump& now) {
      return now.number("text_cursor", 2) == 0 || now.number("text_cursor", 0) != end ||
             now.number("text_cursor", 1) != row;
    });
  }

  // The captured mouse moved by hand until the driver's cursor is on the cell: each step the
  // counts that the driver's position and mickey ratio say are missing, then a wait for the
  // motion to have reached the driver.
  bool goto_cell(int col, int row) {
    for (int attempt = 0; attempt < 12; ++attempt) {
      Dump d = dump();
      int x = d.number("driver", 0), y = d.number("driver", 1);
      if (x / 8 == col && y / 8 == row) return true;
      int dx = col * 8 + 4 - x, dy = row * 8 + 4 - y;
      int rx = d.number("ratio", 0), ry = d.number("ratio", 1);
      int cx = static_cast<int>(dx * rx * desktop_counts_ / 8), cy = static_cast<int>(dy * ry * desktop_counts_ / 8);
      if (cx == 0 && dx / 8 != 0) cx = dx > 0 ? 1 : -1;
      if (cy == 0 && dy / 8 != 0) cy = dy > 0 ? 1 : -1;
      if (!move(cx, cy)) return false;
      // The motion has reached the driver: the cursor moved, and has stood still since (a report
      // still on its way from the mouse is in the driver within a few of its samples).
      int last_x = x, last_y = y;
      auto still_since = Clock::now();
      wait_dump([&](const Dump& now) {
        int nx = now.number("driver", 0), ny = now.number("driver", 1);
        if (nx != last_x || ny != last_y || now.number("hand_busy") != 0) {
          last_x = nx, last_y = ny;
          still_since = Clock::now();
          return false;
        }
        return (nx != x || ny != y) && Clock::now() - still_since >= std::chrono::milliseconds(100);
      }, 2000);
    }
    Dump d = dump();
    return d.number("driver", 0) / 8 == col && d.number("driver", 1) / 8 == row;
  }

  // On the main screen: the cursor moved onto a button, the dispatcher seen polling it (the
  // POSITION panel shows where the cursor is: the program is not in one of its pauses, when a
  // click would go unseen), then the click.
  bool click_main_button(int col, int row, int button = 1) {
    if (!wait_main() || !goto_cell(col, row)) return false;
    bool polled = wait_dump([](const Dump& d) {
      char want[40];
      std::snprintf(want, sizeof want, "%3d  Y  %3d", d.number("driver", 0) / 8 * 8, d.number("driver", 1) / 8 * 8);
      return d.at(43, 19, 11) == want;
    });
    return polled && click(button);
  }

  // The window's picture on the display, as colour numbers (the VGA palette's), or empty when
  // some pixel is no VGA colour.
  std::vector<uint8_t> screenshot() {
    std::vector<uint8_t> pixels;
    if (!display_.map()) return pixels;
    std::map<uint32_t, uint8_t> colours;
    for (uint8_t c = 0; c < 16; ++c) colours[vga_rgb(c)] = c;
    pixels.resize(720 * 400);
    for (int y = 0; y < 400; ++y)
      for (int x = 0; x < 720; ++x) {
        auto it = colours.find(display_.pixel(origin_x_ + x, origin_y_ + y));
        if (it == colours.end()) return {};
        pixels[static_cast<size_t>(y) * 720 + x] = it->second;
      }
    return pixels;
  }

  // The player's png of a script's screen.
  std::vector<uint8_t> player_png(const std::vector<std::string>& env, const std::string& script) {
    std::string play = sibling("zemtest-play", "ZEMTEST_PLAY_BINARY");
    fs::path script_file = dir_ / "script.txt";
    fs::path png = dir_ / "player.png";
    std::ofstream(script_file) << script << "png \"" << png.string() << "\"\n";
    pid_t pid = spawn({play, script_file.string()}, clean_environment(env), (dir_ / "play.out").string(),
                      (dir_ / "play.err").string());
    int status = 0;
    if (pid < 0 || !wait_child(pid, 60000, &status)) {
      kill_child(pid);
      return {};
    }
    int w = 0, h = 0;
    std::vector<uint8_t> pixels = decode_png(read_file(png), w, h);
    if (w != 720 || h != 400) return {};
    return pixels;
  }

  // The window's close button, as a window manager sends it: WM_DELETE_WINDOW.
  ::testing::AssertionResult close_window() {
#ifdef ZEM_TEST_HAVE_X11
    Display* x = XOpenDisplay(display_.name().c_str());
    if (!x) return ::testing::AssertionFailure() << "cannot open " << display_.name();
    Window w = static_cast<Window>(std::strtoul(window_.c_str(), nullptr, 10));
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(x, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(x, w, False, NoEventMask, &e);
    XCloseDisplay(x);
    return ::testing::AssertionSuccess();
#else
    return ::testing::AssertionFailure() << "built without Xlib";
#endif
  }

  XDisplay display_;
  fs::path dir_;
  std::string binary_, window_;
  pid_t pid_ = -1;
  int origin_x_ = 0, origin_y_ = 0;
  double desktop_counts_ = 1;  // desktop counts per count of the PC's mouse
};

// --- the walk ----------------------------------------------------------------------------------------

// The standard walk (bench/walk.txt) through all eighteen buttons of the main grid, PS/2 mode, as
// a person does it in the window: the mouse captured by a click, moved with the desktop mouse's
// relative counts, its buttons clicked, the keys typed; EXIT last.
TEST_F(WindowTest, WalkThroughAllEighteenButtons) {
  start({"ZEM_MOUSE=ps2"});
  wait_main_screen();
  EXPECT_EQ(dump().at(63, 21, 11), " PS/2 Mode ");
  capture();
  auto open_button = [&](int col, int row, const std::string& shows) {
    EXPECT_TRUE(click_main_button(col, row)) << "to " << col << "," << row << "\n" << dump().text();
    EXPECT_TRUE(wait_text(shows)) << shows << "\n" << dump().text();
  };
  // The menu of the PS/2 attributes waits for a choice: its prompt empty, nothing below it.
  auto menu_waits = [&] {
    return wait_dump([](const Dump& d) {
      return d.at(0, 1, 40) == " *** Make a following choice ==>        " && d.at(0, 8, 50) == std::string(50, ' ') &&
             d.at(0, 9, 50) == std::string(50, ' ');
    });
  };

  // Reset: the notice, then the message area cleared.
  open_button(9, 1, "MOUSE DRIVER INSTALL");
  EXPECT_TRUE(wait_dump([](const Dump& d) { return d.at(8, 21, 20) == std::string(20, ' '); })) << dump().text();
  // Enable Cursor: "SHOW  CURSOR" for a while.
  open_button(28, 1, "SHOW  CURSOR");
  EXPECT_TRUE(wait_gone("SHOW  CURSOR"));
  // Disable Cursor, then the right button brings the cursor back.
  open_button(47, 1, "Press Right button to show cursor.");
  EXPECT_TRUE(click(3));
  EXPECT_TRUE(wait_text("SHOW  CURSOR"));
  EXPECT_TRUE(wait_gone("SHOW  CURSOR"));
  EXPECT_TRUE(wait_main());
  // Read Btn. & Pos.: a live readout; the left button held shows, a key ends it.
  open_button(9, 4, "Press ANY key to quit this test.");
  EXPECT_TRUE(move(40, 16));
  EXPECT_TRUE(press());
  EXPECT_TRUE(wait_text(" Press ")) << dump().text();
  EXPECT_TRUE(release());
  EXPECT_TRUE(type("q"));
  EXPECT_TRUE(wait_main());
  // Set Cursor Pos.: X and Y typed, the cursor moves there.
  open_button(28, 4, "Set Cursor Position");
  EXPECT_TRUE(enter_field("320", true)) << dump().text();
  EXPECT_TRUE(enter_field("96")) << dump().text();
  EXPECT_TRUE(wait_main());
  EXPECT_TRUE(wait_dump([](const Dump& d) { return d.at(43, 19, 11) == "320  Y   96"; })) << dump().text();
  // Get Btn. Press: the right button is chosen, any button continues.
  open_button(47, 4, "Press BUTTON to select.");
  EXPECT_TRUE(click(3));
  EXPECT_TRUE(wait_text("Right Button has pressed"));
  EXPECT_TRUE(wait_text("Press any button to continue."));
  EXPECT_TRUE(click());
  EXPECT_TRUE(wait_main());
  // Get Btn. Release: the same for the left button's releases.
  open_button(9, 7, "Press BUTTON to select.");
  EXPECT_TRUE(click());
  EXPECT_TRUE(wait_text("Left Button has released"));
  EXPECT_TRUE(wait_text("Press any button to continue."));
  EXPECT_TRUE(click());
  EXPECT_TRUE(wait_main());
  // Set X Range: 8 to 600; the right button restores the full range.
  open_button(28, 7, "Define X Range of Cursor Location.");
  EXPECT_TRUE(enter_field("8", true)) << dump().text();
  EXPECT_TRUE(enter_field("600")) << dump().text();
  EXPECT_TRUE(wait_text("Press right button to reset range."));
  EXPECT_EQ(dump().at(40, 22, 14), "X    8 to  600");
  EXPECT_TRUE(click(3));
  EXPECT_TRUE(wait_main());
  EXPECT_TRUE(wait_dump([](const Dump& d) { return d.at(40, 22, 14) == "X    0 to  632"; })) << dump().text();
  // Set Y Range: minimum 0 and an empty maximum change nothing.
  open_button(47, 7, "Define Y Range of Cursor Location :");
  EXPECT_TRUE(enter_field("0", true)) << dump().text();
  EXPECT_TRUE(enter_field("")) << dump().text();
  EXPECT_TRUE(wait_main());
  EXPECT_EQ(dump().at(40, 23, 14), "Y    0 to  192");
  // Text Cursor: the character table; the letter A is chosen.
  open_button(9, 10, ">>>   Define Text Mode Cursor Style   <<<");
  EXPECT_TRUE(goto_cell(7, 7));
  EXPECT_TRUE(click());
  EXPECT_TRUE(wait_text("Motion Number"));
  EXPECT_TRUE(wait_main());
  // Motion Number: one reading of the motion counters, any button continues.
  open_button(28, 10, "SAME call is");
  EXPECT_TRUE(wait_text("Press any button to continue."));
  EXPECT_TRUE(click());
  EXPECT_TRUE(wait_main());
  // Movement/Pixel: both entries empty select the defaults 8 and 16.
  open_button(47, 10, "New Ratio :  X =        Y =");
  EXPECT_TRUE(enter_field("", true)) << dump().text();
  EXPECT_TRUE(enter_field("")) << dump().text();
  EXPECT_TRUE(wait_text("Press any button to continue."));
  EXPECT_TRUE(click());
  EXPECT_TRUE(wait_main());
  // Conditional OFF: the box, the cursor moved in and out of it, then key 2.
  open_button(9, 13, "Condition  Off  Area");
  EXPECT_TRUE(move(0, -40));
  EXPECT_TRUE(move(0, 40));
  EXPECT_TRUE(type("2"));
  EXPECT_TRUE(wait_gone("Condition  Off  Area")) << dump().text();
  EXPECT_TRUE(wait_main()) << dump().text();
  // PS/2 Mouse Attr.: device type, a report rate, a resolution, scaling there and back, the
  // Mouse Commands screen with a Read Data, and out through item 9 with the pointer.
  open_button(28, 13, "*** Make a following choice");
  EXPECT_TRUE(wait_text(" 100 Reports per second"));
  EXPECT_TRUE(menu_waits());
  EXPECT_TRUE(type_when_asked("5"));
  EXPECT_TRUE(wait_text("***** Device id Code = 0"));
  EXPECT_TRUE(menu_waits()) << dump().text();
  EXPECT_TRUE(type_when_asked("3"));
  EXPECT_TRUE(wait_text(" 1)  10 rps/s "));
  EXPECT_TRUE(type_when_asked("5"));
  EXPECT_TRUE(wait_text("  80 Reports per second"));
  EXPECT_TRUE(menu_waits()) << dump().text();
  EXPECT_TRUE(type_when_asked("4"));
  EXPECT_TRUE(wait_text(" 1)  1 count/mm  "));
  EXPECT_TRUE(type_when_asked("4"));
  EXPECT_TRUE(wait_text("   8 Count(s) / mm"));
  EXPECT_TRUE(menu_waits()) << dump().text();
  EXPECT_TRUE(type_when_asked("4"));
  EXPECT_TRUE(wait_text(" 1)  1 count/mm  "));
  EXPECT_TRUE(type_when_asked("3"));
  EXPECT_TRUE(wait_text("   4 Count(s) / mm"));
  EXPECT_TRUE(menu_waits()) << dump().text();
  EXPECT_TRUE(type_when_asked("7"));
  EXPECT_TRUE(wait_text("   2:1 Scaling"));
  EXPECT_TRUE(menu_waits()) << dump().text();
  EXPECT_TRUE(type_when_asked("7"));
  EXPECT_TRUE(wait_text("   1:1 Scaling"));
  EXPECT_TRUE(menu_waits()) << dump().text();
  EXPECT_TRUE(type_when_asked("8"));
  EXPECT_TRUE(wait_text(" 8)  EXIT to PS/2 Attr."));
  EXPECT_TRUE(type_when_asked("7"));
  EXPECT_TRUE(wait_text("The Return data are : (HEX)"));
  EXPECT_TRUE(wait_gone("The Return data are : (HEX)"));
  EXPECT_TRUE(type_when_asked("8"));
  EXPECT_TRUE(wait_gone(" 8)  EXIT to PS/2 Attr."));
  EXPECT_TRUE(menu_waits()) << dump().text();
  EXPECT_TRUE(goto_cell(8, 6));
  EXPECT_TRUE(click());
  EXPECT_TRUE(wait_main());
  EXPECT_TRUE(wait_text("PS/2 Mouse Attr."));
  // Resolution: counts while the mouse moves; the left button quits.
  open_button(47, 13, "Press left button to quit the test");
  EXPECT_TRUE(move(80, 0));
  EXPECT_TRUE(click());
  EXPECT_TRUE(wait_main());
  // Report Rate: the rate list (100 reports a second), a measurement while the mouse moves, then
  // the space bar, the mouse still moving.
  open_button(9, 16, " 1)  10 rps/s ");
  EXPECT_TRUE(type_when_asked("6"));
  EXPECT_TRUE(wait_text("Reports in one second"));
  EXPECT_TRUE(move_steadily(8, 0, 50, 40));
  EXPECT_TRUE(key("space"));
  EXPECT_TRUE(move_steadily(-8, 0, 25, 40));
  EXPECT_TRUE(wait_main());
  EXPECT_TRUE(wait_text("Report Rate"));
  // Tracking Speed: bursts while the mouse moves; the left button quits.
  open_button(28, 16, "MAX Tracking Speed recorded");
  EXPECT_TRUE(move_steadily(20, 0, 30, 20));
  EXPECT_TRUE(click());
  EXPECT_TRUE(wait_main());
  // EXIT.
  EXPECT_TRUE(click_main_button(47, 16)) << dump().text();
  int status = -1;
  ASSERT_TRUE(wait_exit(status)) << dump().text();
  EXPECT_EQ(status, 0) << err() << out();
  EXPECT_EQ(out(), "") << "a run the user ended leaves a clean prompt";
  EXPECT_EQ(err(), "");
}

// --- the captured mouse ------------------------------------------------------------------------------

// Relative counts move the driver's cursor by what its mickey ratio makes of them, and the
// Resolution test counts exactly the counts sent; Tracking Speed sees a horizontal motion as such.
TEST_F(WindowTest, CapturedCountsThroughTheMickeyRatio) {
  start({"ZEM_MOUSE=ps2"});
  wait_main_screen();
  capture();
  Dump d = dump();
  int x = d.number("driver", 0), y = d.number("driver", 1);
  ASSERT_EQ(d.number("ratio", 0), 8);
  ASSERT_EQ(d.number("ratio", 1), 16);
  ASSERT_TRUE(move(-48, 32));
  // 8 mickeys to 8 pixels across, 16 down: 48 counts are 48 pixels, 32 are 16.
  EXPECT_TRUE(wait_dump([&](const Dump& now) {
    return now.number("driver", 0) == x - 48 && now.number("driver", 1) == y + 16 && now.number("hand_busy") == 0;
  })) << dump().text();

  // Movement/Pixel: a ratio of 16 across and 4 down.
  ASSERT_TRUE(click_main_button(47, 10)) << dump().text();
  ASSERT_TRUE(wait_text("New Ratio :  X =        Y ="));
  ASSERT_TRUE(enter_field("16", true)) << dump().text();
  ASSERT_TRUE(enter_field("4")) << dump().text();
  ASSERT_TRUE(wait_text("Press any button to continue."));
  ASSERT_TRUE(click());
  ASSERT_TRUE(wait_main());
  ASSERT_TRUE(wait_dump([](const Dump& now) { return now.number("ratio", 0) == 16 && now.number("ratio", 1) == 4; }));
  d = dump();
  x = d.number("driver", 0), y = d.number("driver", 1);
  ASSERT_TRUE(move(-64, -10));
  // 64 counts at 16 mickeys to 8 pixels: 32 pixels; 10 at 4 to 8: 20.
  EXPECT_TRUE(wait_dump([&](const Dump& now) {
    return now.number("driver", 0) == x - 32 && now.number("driver", 1) == y - 20 && now.number("hand_busy") == 0;
  })) << dump().text();

  // Resolution: the count restarted by the right button, then the counts sent.
  ASSERT_TRUE(click_main_button(47, 13)) << dump().text();
  ASSERT_TRUE(wait_text("Press left button to quit the test"));
  ASSERT_TRUE(click(3));
  ASSERT_TRUE(wait_text("The count is  X :     0  Y :     0")) << dump().text();
  ASSERT_TRUE(move(37, -21));
  ASSERT_TRUE(move(20, 5));
  EXPECT_TRUE(wait_text("The count is  X :    57  Y :   -16")) << dump().text();
  ASSERT_TRUE(click());
  ASSERT_TRUE(wait_main());

  // Tracking Speed: a horizontal motion of 600 counts, 20 every 20 ms (about 1000 a second), shows
  // as a speed across and none down.
  ASSERT_TRUE(click_main_button(28, 16)) << dump().text();
  ASSERT_TRUE(wait_text("MAX Tracking Speed recorded"));
  ASSERT_TRUE(move_steadily(20, 0, 30, 20));
  int sx = 0, sy = -1;
  EXPECT_TRUE(wait_dump([&](const Dump& now) {
    return std::sscanf(now.at(2, 21, 33).c_str(), "X = %d  Y = %d in dots/sec.", &sx, &sy) == 2 && sx > 0;
  })) << dump().text();
  EXPECT_EQ(sy, 0);
  EXPECT_LE(sx, 6000) << "no burst saw more than the 600 counts sent in a tenth of a second";
  ASSERT_TRUE(click());
  ASSERT_TRUE(wait_main());
  ASSERT_TRUE(close_window());
  int status = -1;
  ASSERT_TRUE(wait_exit(status));
}

// ZEM_DESKTOP_COUNTS: desktop counts per count of the PC's mouse, fractions kept.
TEST_F(WindowTest, DesktopCountsScaleTheMotion) {
  start({"ZEM_DESKTOP_COUNTS=2.5"});
  wait_main_screen();
  capture();
  ASSERT_TRUE(click_main_button(47, 13)) << dump().text();
  ASSERT_TRUE(wait_text("Press left button to quit the test"));
  ASSERT_TRUE(click(3));
  ASSERT_TRUE(wait_text("The count is  X :     0  Y :     0")) << dump().text();
  // 3 + 3 + 4 = 10 desktop counts are 4 counts; -25 are -10.
  ASSERT_TRUE(move(3, -25));
  ASSERT_TRUE(move(3, 0));
  ASSERT_TRUE(move(4, 0));
  EXPECT_TRUE(wait_text("The count is  X :     4  Y :   -10")) << dump().text();
  ASSERT_TRUE(click());
  ASSERT_TRUE(wait_main());
}

// The capture: a click takes it (and is not the PC's), the title says how to let it go, Ctrl+Alt
// lets it go, a click takes it again, and losing the focus lets it go.
TEST_F(WindowTest, CaptureKeyAndFocusLetTheMouseGo) {
  start();
  wait_main_screen();
  EXPECT_EQ(dump().values["title"], "zemtest - click to capture the mouse");
  capture();
  EXPECT_EQ(dump().values["title"], "zemtest - mouse captured: Ctrl+Alt releases it");
  EXPECT_TRUE(dump().contains(kMainScreenText)) << "the capturing click clicked nothing";
  ASSERT_TRUE(key("ctrl+alt"));
  ASSERT_TRUE(wait_dump([](const Dump& d) { return d.number("captured") == 0; }, 5000));
  EXPECT_EQ(dump().values["title"], "zemtest - click to capture the mouse");
  // Not captured, the pointer drives the cursor as a terminal's pointer does.
  ASSERT_TRUE(display_.xdotool({"mousemove", std::to_string(origin_x_ + 9 * 30 + 4), std::to_string(origin_y_ + 16 * 5 + 8)}));
  EXPECT_TRUE(wait_dump([](const Dump& d) { return d.number("driver", 0) / 8 == 30 && d.number("driver", 1) / 8 == 5; }))
      << dump().text();
  capture();
#ifdef ZEM_TEST_HAVE_X11
  Display* x = XOpenDisplay(display_.name().c_str());
  ASSERT_NE(x, nullptr);
  XSetInputFocus(x, DefaultRootWindow(x), RevertToNone, CurrentTime);
  XCloseDisplay(x);
  EXPECT_TRUE(wait_dump([](const Dump& d) { return d.number("captured") == 0; }, 5000)) << "losing the focus";
#endif
  ASSERT_TRUE(close_window());
  int status = -1;
  ASSERT_TRUE(wait_exit(status));
  EXPECT_EQ(status, 0) << err() << out();
}

// ZEM_CAPTURE=never: the pointer and its buttons are the PC mouse's, as on a terminal; a click on
// EXIT ends the program.
TEST_F(WindowTest, UncapturedPointerClicksLikeATerminals) {
  start({"ZEM_CAPTURE=never"});
  wait_main_screen();
  EXPECT_EQ(dump().values["title"], "zemtest");
  ASSERT_TRUE(click_window(9 * 50, 16 * 16 + 8));  // EXIT's label
  int status = -1;
  ASSERT_TRUE(wait_exit(status)) << dump().text();
  EXPECT_EQ(status, 0) << err() << out();
  EXPECT_EQ(dump().number("captured"), 0);
}

// --- the screen ------------------------------------------------------------------------------------------

// The window's pixels, read back from the display, are the player's png of the same screen,
// colour and monochrome: the main screen, and the one Disable Cursor leaves, whose HIDE CURSOR
// blinks (the png shows the visible phase; the display shows both, in turn).
TEST_F(WindowTest, ScreenshotEqualsThePlayersPng) {
  for (const char* display : {"color", "mono"}) {
    SCOPED_TRACE(display);
    std::string setting = std::string("ZEM_DISPLAY=") + display;
    // The main screen with its POSITION panel filled in (the cursor where the driver's reset put it).
    const std::string main_screen = "until \"Press any key to EXIT.\"\nuntil \"X  320  Y   96\"\n";
    std::vector<uint8_t> png = player_png({setting}, main_screen);
    ASSERT_FALSE(png.empty()) << read_file(dir_ / "play.err") << read_file(dir_ / "play.out");
    std::vector<uint8_t> hidden = player_png(
        {setting}, main_screen + "goto 47 1\nclick left\nuntil \"Press Right button to show cursor.\"\nwait 100\n");
    ASSERT_FALSE(hidden.empty()) << read_file(dir_ / "play.err") << read_file(dir_ / "play.out");
    ASSERT_TRUE(display_.xdotool({"mousemove", "1023", "767"}));  // the pointer off the window to come
    start({setting});
    wait_main_screen();
    auto differing = [](const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
      if (a.empty()) return std::string("some pixel is no VGA colour");
      size_t n = 0;
      for (size_t i = 0; i < a.size() && i < b.size(); ++i) n += a[i] != b[i];
      return std::to_string(n) + " pixels differ";
    };
    std::vector<uint8_t> shot;
    EXPECT_TRUE(wait_for([&] { return (shot = screenshot()) == png; })) << differing(shot, png);
    // The frame the window dumped is the same picture.
    EXPECT_TRUE(wait_for([&] {
      int w = 0, h = 0;
      return decode_png(read_file(dump_path() + ".png"), w, h) == png;
    }));

    capture();
    ASSERT_TRUE(click_main_button(47, 1));
    ASSERT_TRUE(wait_text("Press Right button to show cursor.")) << dump().text();
    EXPECT_TRUE(wait_for([&] { return (shot = screenshot()) == hidden; })) << differing(shot, hidden);
    // The dark phase: the blinking cells (HIDE  CURSOR) in their background alone, nothing else.
    EXPECT_TRUE(wait_for([&] {
      shot = screenshot();
      return !shot.empty() && shot != hidden;
    }, 5000)) << "the blinking text's dark phase";
    for (size_t i = 0; i < shot.size() && i < hidden.size(); ++i) {
      if (shot[i] == hidden[i]) continue;
      int x = static_cast<int>(i % 720), y = static_cast<int>(i / 720);
      Dump d = dump();
      ASSERT_GE(d.attr(x / 9, y / 16), 0x80) << "pixel " << x << "," << y << " of a cell that does not blink";
    }
    ASSERT_TRUE(close_window());
    int status = -1;
    ASSERT_TRUE(wait_exit(status));
    EXPECT_EQ(status, 0);
    display_.unmap();
  }
}

// ZEM_ASPECT=4:3: the 720 x 400 picture stretched to 720 x 540, each of its rows shown, in order,
// none left out.
TEST_F(WindowTest, FourThreeStretchesTheRowsAndLosesNone) {
  std::vector<uint8_t> png = player_png({}, "until \"Press any key to EXIT.\"\nuntil \"X  320  Y   96\"\n");
  ASSERT_FALSE(png.empty());
  start({"ZEM_ASPECT=4:3"});
  wait_main_screen();
  EXPECT_EQ(dump().values["window"], "720 540");
  EXPECT_EQ(dump().values["layout"], "0 0 720 540 0");
  // Each shown row is a row of the picture; the picture's rows come in order, every one of them.
  auto rows_shown = [&]() -> std::vector<int> {
    std::vector<int> rows;
    if (!display_.map()) return rows;
    std::map<uint32_t, uint8_t> colours;
    for (uint8_t c = 0; c < 16; ++c) colours[vga_rgb(c)] = c;
    for (int y = 0; y < 540; ++y) {
      std::vector<uint8_t> row(720);
      for (int x = 0; x < 720; ++x) {
        auto it = colours.find(display_.pixel(origin_x_ + x, origin_y_ + y));
        if (it == colours.end()) return {};
        row[static_cast<size_t>(x)] = it->second;
      }
      // The earliest picture row from the last one matched on that equals it.
      int from = rows.empty() ? 0 : rows.back();
      int found = -1;
      for (int r = from; r < 400 && found < 0; ++r)
        if (std::equal(row.begin(), row.end(), png.begin() + static_cast<long>(r) * 720)) found = r;
      if (found < 0) return {};
      rows.push_back(found);
    }
    return rows;
  };
  std::vector<int> rows;
  EXPECT_TRUE(wait_for([&] {
    rows = rows_shown();
    if (rows.size() != 540) return false;
    // Rows equal to one another (blank ones) may match earlier: every picture row that differs
    // from the one above it must be among the shown ones.
    for (int r = 1; r < 400; ++r) {
      bool differs = !std::equal(png.begin() + static_cast<long>(r) * 720, png.begin() + static_cast<long>(r + 1) * 720,
                                 png.begin() + static_cast<long>(r - 1) * 720);
      if (differs && std::find(rows.begin(), rows.end(), r) == rows.end()) return false;
    }
    return true;
  })) << "the window does not show every row of the picture in order";
  ASSERT_TRUE(close_window());
  int status = -1;
  ASSERT_TRUE(wait_exit(status));
}

// --- ends -----------------------------------------------------------------------------------------------

TEST_F(WindowTest, ClosingTheWindowPowersThePcOff) {
  start();
  wait_main_screen();
  ASSERT_TRUE(close_window());
  int status = -1;
  ASSERT_TRUE(wait_exit(status));
  EXPECT_EQ(status, 0) << err() << out();
  EXPECT_EQ(out(), "");
  EXPECT_EQ(err(), "");
}

TEST_F(WindowTest, KeysReachThePcAndCtrlCLeavesACleanPrompt) {
  start();
  wait_main_screen();
  ASSERT_TRUE(key("ctrl+c"));
  int status = -1;
  ASSERT_TRUE(wait_exit(status)) << dump().text();
  EXPECT_EQ(status, 0) << err() << out();
  EXPECT_EQ(out(), "");
}

// The driver refusal: the program ends itself, and what it left on the screen is printed once
// the window has closed, as the terminal leaves it on its normal screen.
TEST_F(WindowTest, DriverRefusalIsPrintedAfterTheWindowCloses) {
  start({"ZEM_DRIVER=none"});
  int status = -1;
  ASSERT_TRUE(wait_exit(status)) << err();
  EXPECT_EQ(status, 0) << err() << out();
  EXPECT_NE(out().find("║    ZEM Mouse Test Program  Version 8.00          ║"), std::string::npos) << out();
  EXPECT_NE(out().find("Mouse driver not install or version error."), std::string::npos) << out();
  EXPECT_TRUE(dump().valid()) << "the window showed it first";
}

// A program that never touches the display (the credits banner) opens no window: its DOS output
// goes to standard output as in the terminal.
TEST_F(WindowTest, CreditsBannerPrintsWithoutAWindow) {
  start({}, {"--window", "ZoRoZiZaZi"});
  int status = -1;
  ASSERT_TRUE(wait_exit(status)) << err();
  EXPECT_EQ(status, 0) << err() << out();
  EXPECT_NE(out().find("║     ZEM Mouse Test Program  V8.00         ║\n"), std::string::npos) << out();
  EXPECT_FALSE(dump().valid()) << "no window was shown";
}

// Started as a desktop launcher starts it: no terminal, a display: the window, without --window.
TEST_F(WindowTest, WithoutATerminalButWithADisplayItOpensAWindow) {
  start({}, {});
  wait_main_screen();
  ASSERT_TRUE(close_window());
  int status = -1;
  ASSERT_TRUE(wait_exit(status));
  EXPECT_EQ(status, 0) << err() << out();
}

// No Xvfb needed: a display that is not there.
TEST(WindowDisplay, ADisplayThatCannotBeOpenedIsOneLineAndStatus2) {
#ifndef ZEM_HAVE_SDL
  GTEST_SKIP() << "a build without SDL2 has no window";
#endif
  std::string binary = sibling("zemtest", "ZEMTEST_BINARY");
  if (access(binary.c_str(), X_OK) != 0) GTEST_SKIP() << "zemtest is not built at " << binary;
  char dir[] = "/tmp/zemtest-window-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  fs::path folder = dir;
  struct Case {
    std::vector<std::string> env;
    const char* says;
  } cases[] = {
      {{"DISPLAY=:" + std::to_string(900 + getpid() % 90)}, "zemtest: cannot open a window on the display :"},
      {{}, "zemtest: cannot open a window (neither DISPLAY nor WAYLAND_DISPLAY is set)"},
  };
  for (const Case& c : cases) {
    pid_t pid = spawn({binary, "--window"}, clean_environment(c.env), (folder / "out").string(), (folder / "err").string());
    int st = 0;
    ASSERT_TRUE(wait_child(pid, 20000, &st));
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 2) << st;
    std::string e = read_file(folder / "err");
    EXPECT_EQ(e.rfind(c.says, 0), 0u) << e;
    EXPECT_EQ(std::count(e.begin(), e.end(), '\n'), 1) << e;
    EXPECT_EQ(read_file(folder / "out"), "");
  }
  fs::remove_all(folder);
}

}  // namespace
