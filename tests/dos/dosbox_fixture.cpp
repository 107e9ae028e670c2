/*
 * Runs DOS programs in DOSBox for a test, headless or in a window that the test can look at and
 * click in. Both entry points build a temporary folder with drive C:, a configuration and a batch,
 * start DOSBox, wait for its end under a time limit and read drive C: and the log back into the
 * result. The windowed run first starts a private Xvfb display, maps its frame buffer and hands
 * the test a window object whose pixel queries read that mapping and whose pointer actions run
 * xdotool. Failures travel back as gtest assertion results. The folder must outlive every child
 * that uses it, so scope order in the entry points matters.
 */
#include "dosbox_fixture.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// Written by the autoexec after the batch: a run without it stopped somewhere in the batch.
constexpr const char* kEndMark = "BATCH.END";
// The windowed run waits for exactly this size before the test acts, as the cell queries rest on
// it: 80 x 8 = 640, 25 x 16 = 400.
constexpr int kWindowWidth = 640, kWindowHeight = 400;  // text mode: 80 x 25 cells of 8 x 16
// Turns a text cell into window pixels: column 10, row 5 starts at x = 80, y = 80.
constexpr int kCellWidth = 8, kCellHeight = 16;
constexpr int kXLimitS = 30;  // for the display, the window and each xdotool command to come

// Needed because spawn uses posix_spawn, which does not search PATH itself. The first executable
// match wins; an empty result means not found, which the entry points report as a missing package.
std::string find_in_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path ? path : "");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    // An empty PATH element stands for the current directory, so "/usr/bin::/bin" tries "./name"
    // second.
    std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Binary mode keeps the CR LF ends and the input bytes as given. A file that did not open gives
// false too, as the stream stays in its failed state.
bool write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
  return static_cast<bool>(out);
}

// DOS text: CR LF line ends.
std::string dos_lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// The machine stays the same from run to run; no sound device, and in a window the X pointer
// free (not captured), so that it stands where the test puts it.
std::string config_text(const fs::path& drive_c, int mouse_sensitivity_percent) {
  // RUN.BAT is started with "call" so that control comes back to the autoexec; without it the end
  // mark would not be written. The closing "exit" ends DOSBox, which is what finish waits for.
  return "[sdl]\nautolock=false\nsensitivity=" + std::to_string(mouse_sensitivity_percent) +
         "\n"
         "[dosbox]\nmachine=svga_s3\nmemsize=16\n"
         "[cpu]\ncore=normal\ncycles=max\n"
         "[mixer]\nnosound=true\n"
         "[speaker]\npcspeaker=false\n"
         "[autoexec]\n@echo off\nmount c \"" +
         drive_c.string() + "\"\nc:\ncls\ncall RUN.BAT\necho end> C:\\" + kEndMark + "\nexit\n";
}

// The environment of this process with `set` in place of the variables of the same names.
std::vector<std::string> environment_with(const std::vector<std::string>& set) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string var = *e;
    bool replaced = false;
    // The name is compared together with its "=": replacing HOME drops "HOME=/root" but keeps a
    // variable such as "HOMEPAGE=x".
    for (const std::string& s : set) replaced = replaced || var.rfind(s.substr(0, s.find('=') + 1), 0) == 0;
    if (!replaced) env.push_back(var);
  }
  env.insert(env.end(), set.begin(), set.end());
  return env;
}

// A child process: standard input from /dev/null, standard output and error to out_path, and
// optionally one more descriptor of ours as the child's extra_fd.
struct Child {
  // Stays -1 when the child could not be started; error then holds the errno value that says why.
  pid_t pid = -1;
  int error = 0;
};

Child spawn(const std::vector<std::string>& args, const std::vector<std::string>& env, const std::string& out_path,
            int our_fd = -1, int extra_fd = -1) {
  // posix_spawn takes pointers to writable strings, so the arguments are copied. The pointer
  // arrays below point into these copies, which must therefore not be resized before the call.
  std::vector<std::string> a = args, e = env;
  std::vector<char*> argv, envp;
  for (std::string& s : a) argv.push_back(s.data());
  argv.push_back(nullptr);
  for (std::string& s : e) envp.push_back(s.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // The actions run in the child in this order. Error is duplicated from the opened output instead
  // of opening the file again, so both share one file position and do not overwrite each other.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  if (our_fd >= 0) posix_spawn_file_actions_adddup2(&actions, our_fd, extra_fd);
  Child child;
  // posix_spawn returns its error number and does not report through errno, hence the separate
  // field in Child.
  child.error = posix_spawn(&child.pid, args[0].c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // After a failed spawn the pid's content is unspecified; callers test it for a negative value.
  if (child.error != 0) child.pid = -1;
  return child;
}

// Waits for the child to end, at most limit; false when it has not. Its exit status in status.
bool wait_for_exit(pid_t pid, std::chrono::milliseconds limit, int* status = nullptr) {
  auto deadline = Clock::now() + limit;
  // A pidfd turns readable when the process ends, so the poll below wakes at once instead of at
  // the next look.
  int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  bool ended = false;
  for (;;) {
    int s = 0;
    pid_t done = waitpid(pid, &s, WNOHANG);
    // An error other than an interruption, such as no such child, also counts as ended, with
    // status 0. The windowed run relies on this when it calls finish for a DOSBox it has already
    // reaped.
    if (done == pid || (done < 0 && errno != EINTR)) {
      if (status) *status = s;
      ended = true;
      break;
    }
    // Checked after waitpid, so a child that ended just at the limit is still seen as ended.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) break;
    if (fd >= 0) {
      pollfd p{fd, POLLIN, 0};
      // The result is not needed: after an event, a time-out or a signal the loop asks waitpid
      // again and recomputes the time left.
      poll(&p, 1, static_cast<int>(left.count()));
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));  // no pidfd on this kernel
    }
  }
  if (fd >= 0) close(fd);
  return ended;
}

// Blocks until the child is gone, so its files no longer change and no zombie is left. The pid
// must be a running child's: kill treats zero and negative values as groups of processes.
void kill_and_reap(pid_t pid, int signal) {
  kill(pid, signal);
  waitpid(pid, nullptr, 0);
}

// Owns one temporary folder from construction to destruction. Copying is ruled out because two
// owners would remove the same folder.
class TempFolder {
 public:
  TempFolder() {
    // mkdtemp replaces the X's in place, so the string holds the real name afterwards. On failure
    // path_ stays empty, which prepare checks.
    std::string pattern = (fs::temp_directory_path() / "zem-dosbox-XXXXXX").string();
    if (mkdtemp(pattern.data())) path_ = pattern;
  }
  ~TempFolder() {
    // The overload with an error code keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    if (!path_.empty()) fs::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// The temporary folder of one run: c (drive C:), home (DOSBox's settings folder), the
// configuration and the logs.
struct RunFolder {
  TempFolder temp;
  fs::path drive_c, home, config, log;
};

::testing::AssertionResult prepare(const DosboxBatch& batch, RunFolder& folder) {
  // Fills in the folder's paths and everything DOSBox reads, so it must succeed before DOSBox is
  // spawned. The first failing step returns its own message.
  if (batch.mouse_sensitivity_percent < 1 || batch.mouse_sensitivity_percent > 1000)
    return ::testing::AssertionFailure() << "mouse sensitivity " << batch.mouse_sensitivity_percent
                                         << " %: DOSBox takes 1 to 1000";
  if (folder.temp.path().empty())
    return ::testing::AssertionFailure() << "cannot make a temporary folder: " << std::strerror(errno);
  folder.drive_c = folder.temp.path() / "c";
  folder.home = folder.temp.path() / "home";
  folder.config = folder.temp.path() / "dosbox.conf";
  folder.log = folder.temp.path() / "dosbox.log";
  std::error_code error;
  fs::create_directory(folder.drive_c, error);
  if (!error) fs::create_directory(folder.home, error);
  if (error) return ::testing::AssertionFailure() << "cannot prepare " << folder.temp.path() << ": " << error.message();
  // Each program lands in the root of C: under its bare file name. Two programs with the same file
  // name make the second copy fail, as copy_file does not overwrite by default.
  for (const std::string& program : batch.programs) {
    fs::copy_file(program, folder.drive_c / fs::path(program).filename(), error);
    if (error) return ::testing::AssertionFailure() << "cannot copy " << program << ": " << error.message();
  }
  bool written = write_file(folder.drive_c / "RUN.BAT", dos_lines(batch.commands)) &&
                 write_file(folder.config, config_text(folder.drive_c, batch.mouse_sensitivity_percent));
  // Inputs are written last and replace what is there, so an input named RUN.BAT would take the
  // place of the batch.
  for (const auto& [name, bytes] : batch.inputs) written = written && write_file(folder.drive_c / name, bytes);
  if (!written) return ::testing::AssertionFailure() << "cannot write the batch's files in " << folder.drive_c;
  return ::testing::AssertionSuccess();
}

// DOSBox's end: waited for, killed at the time limit; then the files of drive C:.
::testing::AssertionResult finish(const DosboxBatch& batch, const RunFolder& folder, pid_t dosbox, DosboxRun& run) {
  // DOSBox has to be gone before the log and drive C: are read, otherwise files could be caught
  // half written.
  bool ended = wait_for_exit(dosbox, std::chrono::seconds(batch.time_limit_s));
  if (!ended) kill_and_reap(dosbox, SIGKILL);
  run.log = read_file(folder.log);
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder.drive_c, error))
    if (entry.is_regular_file()) run.files[entry.path().filename().string()] = read_file(entry.path());
  // Erasing returns 1 only when the mark was there, and it also keeps the mark out of the files
  // the test sees.
  bool batch_ended = run.files.erase(kEndMark) == 1;
  // Tested before the missing mark, because a killed run usually lacks the mark as well and the
  // time limit is the more telling cause.
  if (!ended)
    return ::testing::AssertionFailure() << "DOSBox had not ended after " << batch.time_limit_s
                                         << " s and was killed\n" << run.listing();
  if (!batch_ended)
    return ::testing::AssertionFailure() << "DOSBox ended before the end of the batch\n" << run.listing();
  return ::testing::AssertionSuccess();
}

std::string missing_package(const char* program, const char* package) {
  return std::string(program) + " is not installed: scripts/ensure-packages test installs it (Debian's " + package +
         ")";
}

// --- the X display -------------------------------------------------------------------------------

// An xdotool command on the display, its standard output in out; false when it fails or hangs.
bool xdotool(const std::string& display, const fs::path& scratch, const std::vector<std::string>& args,
             std::string* out = nullptr) {
  std::vector<std::string> command = {find_in_path("xdotool")};
  command.insert(command.end(), args.begin(), args.end());
  // Each call truncates the scratch file, so the output has to be read before the next command.
  // Error text goes into the same file.
  Child child = spawn(command, environment_with({"DISPLAY=" + display}), scratch.string());
  if (child.pid < 0) return false;
  int status = 0;
  if (!wait_for_exit(child.pid, std::chrono::seconds(kXLimitS), &status)) {
    kill_and_reap(child.pid, SIGKILL);
    return false;
  }
  // Filled even when the command ended with an error, which lets a caller show what xdotool said.
  if (out) *out = read_file(scratch);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Xvfb on a display number it picks itself (-displayfd), its frame buffer in a file (-fbdir).
class VirtualDisplay {
 public:
  // The pid test matters: kill with -1 would signal every process this user may signal. SIGTERM
  // lets Xvfb shut down by itself.
  ~VirtualDisplay() {
    if (frame_ != MAP_FAILED && frame_ != nullptr) munmap(frame_, frame_bytes_);
    if (pid_ > 0) kill_and_reap(pid_, SIGTERM);
  }

  ::testing::AssertionResult start(const fs::path& folder) {
    // Starts the server, reads its display number from a pipe, then maps the frame buffer file.
    // Any failure leaves the members in a state the destructor can clean up.
    std::string xvfb = find_in_path("Xvfb");
    if (xvfb.empty()) return ::testing::AssertionFailure() << missing_package("Xvfb", "xvfb");
    fs::path frames = folder / "frames";
    std::error_code error;
    fs::create_directory(frames, error);
    int fds[2];
    if (error || pipe(fds) != 0) return ::testing::AssertionFailure() << "cannot prepare the display";
    constexpr int kDisplayFd = 3;
    Child child = spawn({xvfb, "-displayfd", std::to_string(kDisplayFd), "-screen", "0", "800x600x24", "-fbdir",
                         frames.string(), "-nolisten", "tcp", "-br"},
                        environment_with({}), (folder / "xvfb.log").string(), fds[1], kDisplayFd);
    // With our copy of the write end closed, read returns 0 if Xvfb dies early, and the loop ends
    // without waiting for the deadline.
    close(fds[1]);
    // Stored before the wait, so the destructor stops the server even if no number comes.
    pid_ = child.pid;
    std::string number;
    auto deadline = Clock::now() + std::chrono::seconds(kXLimitS);
    // The number ends with a newline and may arrive in pieces: "9" and then "9\n" make display
    // ":99".
    while (child.pid > 0 && number.find('\n') == std::string::npos) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      pollfd p{fds[0], POLLIN, 0};
      if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
      char c[16];
      ssize_t n = read(fds[0], c, sizeof c);
      if (n <= 0) break;
      number.append(c, static_cast<size_t>(n));
    }
    close(fds[0]);
    if (number.find('\n') == std::string::npos)
      return ::testing::AssertionFailure() << "Xvfb gave no display:\n" << read_file(folder / "xvfb.log");
    display_ = ":" + number.substr(0, number.find('\n'));

    fs::path file = frames / "Xvfb_screen0";
    int fd = open(file.c_str(), O_RDONLY);
    struct stat st {};
    if (fd < 0 || fstat(fd, &st) != 0) return ::testing::AssertionFailure() << "no frame buffer file " << file;
    frame_bytes_ = static_cast<size_t>(st.st_size);
    // The shared mapping shows what the server draws later through the same pointer, so no
    // re-reading is needed. It stays valid after the descriptor is closed.
    frame_ = mmap(nullptr, frame_bytes_, PROT_READ, MAP_SHARED, fd, 0);
    close(fd);
    if (frame_ == MAP_FAILED) return ::testing::AssertionFailure() << "cannot map " << file;
    return ::testing::AssertionSuccess();
  }

  const std::string& display() const { return display_; }
  const uint8_t* frame() const { return static_cast<const uint8_t*>(frame_); }
  size_t frame_bytes() const { return frame_bytes_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
  void* frame_ = nullptr;
  size_t frame_bytes_ = 0;
};

// The window's place and size on the display (xdotool getwindowgeometry --shell: X=, Y=, WIDTH=,
// HEIGHT= lines), and the text they came in.
bool window_geometry(const std::string& display, const std::string& scratch, const std::string& id, int& x, int& y,
                     int& width, int& height, std::string& text) {
  // A key that does not appear leaves its output unchanged; the caller presets the size to 0, so a
  // missing size cannot pass for the expected one.
  if (!xdotool(display, scratch, {"getwindowgeometry", "--shell", id}, &text)) return false;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind("X=", 0) == 0) x = std::atoi(line.c_str() + 2);
    if (line.rfind("Y=", 0) == 0) y = std::atoi(line.c_str() + 2);
    if (line.rfind("WIDTH=", 0) == 0) width = std::atoi(line.c_str() + 6);
    if (line.rfind("HEIGHT=", 0) == 0) height = std::atoi(line.c_str() + 7);
  }
  return true;
}

// Each byte is widened before its shift, so a top byte of 80h or more does not run into the sign
// bit of an int.
uint32_t be32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
         p[3];
}

}  // namespace

// A missing file and an empty one both give an empty string; look in files to tell them apart.
std::string DosboxRun::file(const std::string& name) const {
  auto it = files.find(name);
  return it == files.end() ? "" : it->second;
}

std::string DosboxRun::listing() const {
  std::string text = "files in C:\\:";
  for (const auto& [name, bytes] : files) text += " " + name + " (" + std::to_string(bytes.size()) + " bytes)";
  return text + "\nDOSBox's output:\n" + log;
}

::testing::AssertionResult run_dosbox(const DosboxBatch& batch, DosboxRun& run) {
  // Cleared first, so an early failure does not leave the results of a previous run.
  run = DosboxRun{};
  std::string dosbox = find_in_path("dosbox");
  if (dosbox.empty()) return ::testing::AssertionFailure() << missing_package("dosbox", "dosbox");
  RunFolder folder;
  if (auto prepared = prepare(batch, folder); !prepared) return prepared;
  // The dummy drivers let SDL run without a screen or sound, and the fresh HOME keeps the user's
  // own DOSBox settings out of the run.
  Child child = spawn(
      {dosbox, "-conf", folder.config.string(), "-noconsole"},
      environment_with({"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy", "HOME=" + folder.home.string()}),
      folder.log.string());
  if (child.pid < 0)
    return ::testing::AssertionFailure() << "cannot start " << dosbox << ": " << std::strerror(child.error);
  return finish(batch, folder, child.pid, run);
}

// --- the window ----------------------------------------------------------------------------------

// The frame buffer file is an XWD image of the whole display: a header of big-endian words,
// the colour map (12 bytes an entry), then the pixels, 32 bits each (red, green, blue in bits
// 23-0) in the header's byte order.
uint32_t DosboxWindow::pixel(int x, int y) const {
  // Coordinates count from the window's corner and are not checked here. With the window at (10,
  // 20) and 3200 bytes a line, pixel (0, 0) lies 20 x 3200 + 10 x 4 = 64040 bytes into the image.
  const uint8_t* p = frame_ + pixels_at_ + static_cast<size_t>(origin_y_ + y) * bytes_per_line_ +
                     static_cast<size_t>(origin_x_ + x) * 4;
  uint32_t value = msb_first_ ? be32(p)
                              : (static_cast<uint32_t>(p[3]) << 24 | static_cast<uint32_t>(p[2]) << 16 |
                                 static_cast<uint32_t>(p[1]) << 8 | p[0]);
  // The top byte carries no colour, so it is masked off to allow comparison with plain RRGGBB
  // values.
  return value & 0xFFFFFF;
}

uint32_t DosboxWindow::main_colour(int col, int row) const {
  // Room for the worst case, 128 pixels all of different colours.
  uint32_t colours[kCellWidth * kCellHeight];
  int counts[kCellWidth * kCellHeight] = {};
  int kinds = 0;
  for (int y = 0; y < kCellHeight; ++y) {
    for (int x = 0; x < kCellWidth; ++x) {
      uint32_t c = pixel(col * kCellWidth + x, row * kCellHeight + y);
      int k = 0;
      while (k < kinds && colours[k] != c) ++k;
      // A new colour is stored at index k itself, so the count below is right for new and known
      // colours alike.
      if (k == kinds) colours[kinds++] = c;
      ++counts[k];
    }
  }
  // The comparison is strict, so on a tie the colour met first, from the top left, wins. With 100
  // background and 28 glyph pixels the background is returned.
  int best = 0;
  for (int k = 1; k < kinds; ++k)
    if (counts[k] > counts[best]) best = k;
  return colours[best];
}

bool DosboxWindow::has_colour(int col, int row, uint32_t rgb) const {
  for (int y = 0; y < kCellHeight; ++y)
    for (int x = 0; x < kCellWidth; ++x)
      if (pixel(col * kCellWidth + x, row * kCellHeight + y) == rgb) return true;
  return false;
}

// Tests for a single colour, whichever it is: a cell filled solid counts as blank too.
bool DosboxWindow::blank(int col, int row) const {
  uint32_t first = pixel(col * kCellWidth, row * kCellHeight);
  for (int y = 0; y < kCellHeight; ++y)
    for (int x = 0; x < kCellWidth; ++x)
      if (pixel(col * kCellWidth + x, row * kCellHeight + y) != first) return false;
  return true;
}

// The condition is tried at least once, even with a limit of 0, and once more after the sleep that
// crosses the deadline. A slow condition is not cut short.
bool DosboxWindow::wait_until(const std::function<bool()>& shown, int limit_s) const {
  auto deadline = Clock::now() + std::chrono::seconds(limit_s);
  for (;;) {
    if (shown()) return true;
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the next look at the screen
  }
}

bool DosboxWindow::move_pointer(int x, int y) const {
  // True means that xdotool succeeded, not that DOSBox has reacted; wait for the effect with
  // wait_until.
  return xdotool(display_, scratch_, {"mousemove", std::to_string(origin_x_ + x), std::to_string(origin_y_ + y)});
}

bool DosboxWindow::left_button(bool down) const {
  // X button 1 is the left one. Press and release are separate calls, so a test can hold the
  // button while it moves or looks.
  return xdotool(display_, scratch_, {down ? "mousedown" : "mouseup", "1"});
}

::testing::AssertionResult run_dosbox_windowed(const DosboxBatch& batch, DosboxRun& run, const DosboxWindow::Act& act) {
  run = DosboxRun{};
  std::string dosbox = find_in_path("dosbox");
  if (dosbox.empty()) return ::testing::AssertionFailure() << missing_package("dosbox", "dosbox");
  if (find_in_path("xdotool").empty()) return ::testing::AssertionFailure() << missing_package("xdotool", "xdotool");
  RunFolder folder;
  if (auto prepared = prepare(batch, folder); !prepared) return prepared;
  // Declared after the folder and so destroyed before it: the server stops before its frame buffer
  // directory is removed.
  VirtualDisplay display;
  if (auto started = display.start(folder.temp.path()); !started) return started;

  DosboxWindow window;
  window.display_ = display.display();
  window.scratch_ = (folder.temp.path() / "xdotool.out").string();
  // Borrowed from the display, so the window object is usable only while this function runs.
  window.frame_ = display.frame();
  const uint8_t* h = window.frame_;
  size_t frame_bytes = display.frame_bytes();
  // The size is tested first because the header fields read here and below reach up to byte 79.
  if (frame_bytes < 100 || be32(h + 44) != 32)  // bits per pixel
    return ::testing::AssertionFailure() << "the frame buffer is not of 32-bit pixels";
  // With a 160-byte header and 256 colours the pixels would start at 160 + 256 x 12 = 3232.
  window.pixels_at_ = be32(h + 0) + static_cast<size_t>(be32(h + 76)) * 12;  // header, colour map
  window.msb_first_ = be32(h + 28) != 0;                                      // byte order
  window.width_ = static_cast<int>(be32(h + 16));
  window.height_ = static_cast<int>(be32(h + 20));
  window.bytes_per_line_ = be32(h + 48);
  // Guards the pixel reads: every row of the image has to lie inside the mapping.
  if (window.pixels_at_ + static_cast<size_t>(window.height_) * window.bytes_per_line_ > frame_bytes)
    return ::testing::AssertionFailure() << "the frame buffer file is shorter than its image";

  // The pointer out of the way of the window to come: DOSBox sees it only when a test moves it.
  if (!xdotool(display.display(), window.scratch_,
               {"mousemove", std::to_string(window.width_ - 1), std::to_string(window.height_ - 1)}))
    return ::testing::AssertionFailure() << "xdotool cannot move the pointer on " << display.display();

  Child child = spawn({dosbox, "-conf", folder.config.string()},
                      environment_with({"DISPLAY=" + display.display(), "SDL_VIDEODRIVER=x11",
                                        "SDL_AUDIODRIVER=dummy", "HOME=" + folder.home.string()}),
                      folder.log.string());
  if (child.pid < 0)
    return ::testing::AssertionFailure() << "cannot start " << dosbox << ": " << std::strerror(child.error);

  // The window, once it has its text mode's size.
  const std::string& scratch = window.scratch_;
  std::string id, geometry;
  // With --sync xdotool itself waits for a matching window; the time limit in the xdotool helper
  // bounds that wait.
  bool found = xdotool(display.display(), scratch, {"search", "--sync", "--name", "DOSBox"}, &id);
  // Matches come one to a line, and the first is taken.
  id = id.substr(0, id.find('\n'));
  // Polls until the size is right and the right and lower edges lie on the display, 800 x 600
  // here, so the origin is at most (160, 200). Each try also stores the origin that pixel and
  // move_pointer add; a failed query is simply tried again.
  bool sized = found && window.wait_until([&] {
    int w = 0, h = 0;
    if (!window_geometry(display.display(), scratch, id, window.origin_x_, window.origin_y_, w, h, geometry))
      return false;
    return w == kWindowWidth && h == kWindowHeight && window.origin_x_ + w <= window.width_ &&
           window.origin_y_ + h <= window.height_;
  }, kXLimitS);
  ::testing::AssertionResult acted = ::testing::AssertionSuccess();
  if (!found)
    acted = ::testing::AssertionFailure() << "DOSBox's window did not come";
  else if (!sized)
    acted = ::testing::AssertionFailure() << "DOSBox's window is not " << kWindowWidth << " x " << kWindowHeight
                                          << ":\n" << geometry;
  else
    acted = act(window);
  // DOSBox is killed at once instead of running to its time limit. finish is still called to
  // collect the files and the log, but its own verdict is dropped in favour of the first failure.
  if (!acted) {
    kill_and_reap(child.pid, SIGKILL);
    finish(batch, folder, child.pid, run);
    return acted << "\n" << run.listing();
  }
  // The test's actions must have brought the program to its end, or this waits out the time limit
  // and fails.
  return finish(batch, folder, child.pid, run);
}
