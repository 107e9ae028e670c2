#include "evdev.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstring>
#include <fcntl.h>
#include <libevdev/libevdev.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "hand.h"
#include "machine.h"

namespace {

// Counts of a merged frame beyond this are no mouse's; clamping keeps the sums far from overflow.
constexpr int64_t kMaxFrameCounts = 1 << 20;
// Events read at a time before the queued frames are handed over.
constexpr size_t kEventsPerRead = 64;

// A fatal signal's handler closes this fd, the grabbed device's, if any.
std::atomic<int> g_grabbed_fd{-1};

int clamp_counts(int64_t v) { return static_cast<int>(std::clamp(v, -kMaxFrameCounts, kMaxFrameCounts)); }

// The buttons libevdev knows the device to hold: read at the start, and after a drop once the
// resync has brought them up to date.
bool libevdev_buttons(const libevdev* evdev, uint8_t& buttons) {
  buttons = 0;
  if (libevdev_get_event_value(evdev, EV_KEY, BTN_LEFT)) buttons |= hand_button::kLeft;
  if (libevdev_get_event_value(evdev, EV_KEY, BTN_RIGHT)) buttons |= hand_button::kRight;
  if (libevdev_get_event_value(evdev, EV_KEY, BTN_MIDDLE)) buttons |= hand_button::kMiddle;
  return true;
}

// libevdev writes its notes to stderr, across the terminal's screen: this device's are dropped.
void quiet(const libevdev*, libevdev_log_priority, void*, const char*, int, const char*, const char*, va_list) {}

// The kernel's name of the device behind a path (/dev/input/by-id/... is a link to eventN), read
// from sysfs, which anyone may read: for the udev rule of the permission message.
std::string sysfs_name(const std::string& path) {
  char real[4096];
  if (!realpath(path.c_str(), real)) return "";
  std::string node(real);
  std::string base = node.substr(node.rfind('/') + 1);
  int fd = ::open(("/sys/class/input/" + base + "/device/name").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "";
  char buf[256];
  ssize_t n = read(fd, buf, sizeof buf - 1);
  close(fd);
  if (n <= 0) return "";
  std::string name(buf, static_cast<size_t>(n));
  while (!name.empty() && (name.back() == '\n' || name.back() == ' ')) name.pop_back();
  return name;
}

std::string kernel_node(const std::string& path) {
  char real[4096];
  std::string node = realpath(path.c_str(), real) ? real : path;
  return node.substr(node.rfind('/') + 1);
}

std::string prefix(const std::string& path) { return "ZEM_INPUT=" + path + ": "; }

std::string permission_help(const std::string& path) {
  std::string name = sysfs_name(path);
  // Match the mouse by its name where the name can stand inside the quotes of the rule; by the
  // kernel's node name (which may change when devices come and go) otherwise.
  std::string match = "KERNEL==\"" + kernel_node(path) + "\"";
  if (!name.empty() && name.find_first_of("\"'\\") == std::string::npos)
    match = "KERNEL==\"event*\", ATTRS{name}==\"" + name + "\"";
  return prefix(path) +
         "permission denied. Reading a mouse device needs one of these:\n"
         "  membership of the input group (then log out and back in, or start a shell with newgrp input):\n"
         "    sudo usermod -aG input \"$USER\"\n"
         "  or a udev rule that gives this mouse to the user at the console:\n"
         "    echo 'SUBSYSTEM==\"input\", " + match +
         ", TAG+=\"uaccess\"' | sudo tee /etc/udev/rules.d/70-zemtest-mouse.rules\n"
         "    sudo udevadm control --reload-rules && sudo udevadm trigger\n"
         "The input group can read every keyboard as well; the rule covers this mouse alone.";
}

constexpr const char* kWhereMiceAre =
    "the mice are shown by ls -l /dev/input/by-id/*-event-mouse, or in /proc/bus/input/devices as the "
    "eventN beside a mouseN";

std::string not_input_device(const std::string& path) {
  return prefix(path) + "not an input device; " + kWhereMiceAre;
}

}  // namespace

std::string evdev_open_error(const std::string& path, int err) {
  switch (err) {
    case ENOENT:
    case ENOTDIR: return prefix(path) + "no such device; " + kWhereMiceAre;
    case ENXIO:
    case ENODEV: return prefix(path) + "no such device (nothing is connected there); " + kWhereMiceAre;
    case EACCES:
    case EPERM: return permission_help(path);
    case EISDIR:
    case ENOTTY:
    case EINVAL: return not_input_device(path);
    default: return prefix(path) + "cannot open it: " + std::strerror(err);
  }
}

std::string evdev_read_error(int err) {
  return err == ENODEV ? "it was unplugged" : std::string("reading it failed: ") + std::strerror(err);
}

void evdev_release_on_signal() {
  int fd = g_grabbed_fd.exchange(-1);
  if (fd >= 0) close(fd);
}

// --- the device and its reader ------------------------------------------------------------------

std::unique_ptr<EvdevDevice> EvdevDevice::open(const std::string& path, bool grab, std::string& error) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    error = evdev_open_error(path, errno);
    return nullptr;
  }
  libevdev* evdev = nullptr;
  auto fail = [&](const std::string& message) {
    if (evdev) libevdev_free(evdev);
    close(fd);
    error = message;
    return nullptr;
  };
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return fail(not_input_device(path));
  evdev = libevdev_new();
  if (!evdev) return fail(prefix(path) + "cannot open it: " + std::strerror(ENOMEM));
  libevdev_set_device_log_function(evdev, quiet, LIBEVDEV_LOG_ERROR, nullptr);
  // Reads what the device is (and its buttons now); a character device that is not an input
  // device refuses the queries (ENOTTY).
  if (int rc = libevdev_set_fd(evdev, fd); rc < 0) return fail(evdev_open_error(path, -rc));
  std::string name = libevdev_get_name(evdev) ? libevdev_get_name(evdev) : "";
  std::string called = name.empty() ? "the device" : name;
  if (!libevdev_has_event_code(evdev, EV_REL, REL_X) || !libevdev_has_event_code(evdev, EV_REL, REL_Y))
    return fail(prefix(path) + called + " is not a mouse: it has no relative X and Y motion; " + kWhereMiceAre);
  if (!libevdev_has_event_code(evdev, EV_KEY, BTN_LEFT))
    return fail(prefix(path) + called + " is not a mouse: it has no left button; " + kWhereMiceAre);
  // Timestamps on the monotonic clock, so that the time between events survives a change of the
  // time of day; older kernels keep the real-time clock, which does as well between jumps.
  libevdev_set_clock_id(evdev, CLOCK_MONOTONIC);
  // A device another program has grabbed gives nothing to anyone else: found out by taking the
  // grab (and, unless asked to keep it, letting it go at once).
  if (int rc = libevdev_grab(evdev, LIBEVDEV_GRAB); rc < 0) {
    if (rc == -EBUSY)
      return fail(prefix(path) + called + " is held by another program for itself alone (an exclusive grab); close "
                  "that program first");
    if (grab) return fail(prefix(path) + "cannot take " + called + " for this program alone: " + std::strerror(-rc));
  } else if (!grab) {
    libevdev_grab(evdev, LIBEVDEV_UNGRAB);
  }
  std::unique_ptr<EvdevDevice> device(new EvdevDevice(
      fd, evdev, path, name, grab, [evdev](uint8_t& buttons) { return libevdev_buttons(evdev, buttons); }));
  if (device->wake_fd_ < 0 || device->stop_fd_ < 0) {
    error = prefix(path) + "cannot wait for the device: " + std::strerror(errno);
    return nullptr;
  }
  device->start();
  return device;
}

std::unique_ptr<EvdevDevice> EvdevDevice::from_fd(int fd, const std::string& name, EvdevButtonQuery query) {
  std::unique_ptr<EvdevDevice> device(new EvdevDevice(fd, nullptr, name, name, false, std::move(query)));
  device->start();
  return device;
}

EvdevDevice::EvdevDevice(int fd, libevdev* evdev, std::string path, std::string name, bool grabbed,
                         EvdevButtonQuery query)
    : fd_(fd), path_(std::move(path)), name_(std::move(name)), grabbed_(grabbed), evdev_(evdev),
      builder_(std::move(query)) {
  wake_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  stop_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (grabbed_) g_grabbed_fd.store(fd_);
}

EvdevDevice::~EvdevDevice() {
  if (reader_.joinable()) {
    uint64_t one = 1;
    ssize_t r = write(stop_fd_, &one, sizeof one);
    (void)r;
    reader_.join();
  }
  if (evdev_) libevdev_free(evdev_);  // leaves the fd open
  bool closed_by_signal = false;
  if (grabbed_) {
    int expected = fd_;
    closed_by_signal = !g_grabbed_fd.compare_exchange_strong(expected, -1);
  }
  // Closing the device releases the grab.
  if (fd_ >= 0 && !closed_by_signal) close(fd_);
  if (wake_fd_ >= 0) close(wake_fd_);
  if (stop_fd_ >= 0) close(stop_fd_);
}

void EvdevDevice::start() {
  uint8_t buttons = 0;
  if (builder_.query(buttons)) {
    builder_.set_buttons(buttons);
    // A button already held when the program starts is the hand's too.
    if (buttons != 0) {
      queue_.push_back(EvdevFrame{0, 0, buttons, 0});
      wake();
    }
  }
  // The reader takes no signals: they reach the PC's thread, whose handlers expect them there.
  sigset_t all, previous;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &previous);
  reader_ = std::thread([this] { run(); });
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

void EvdevDevice::run() {
  std::vector<EvdevFrame> frames;
  bool more = false;  // libevdev may hold events the fd no longer shows
  for (;;) {
    pollfd fds[2] = {{fd_, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
    if (poll(fds, 2, more ? 0 : -1) < 0) {
      if (errno == EINTR) continue;
      finish(std::string("cannot wait for it: ") + std::strerror(errno));
      return;
    }
    if (fds[1].revents & POLLIN) return;
    frames.clear();
    std::string ended;
    if (evdev_) {
      more = !read_device(frames, ended);
    } else {
      read_recording(frames, ended);
    }
    if (!frames.empty()) push(frames);
    if (!ended.empty()) {
      finish(ended);
      return;
    }
  }
}

bool EvdevDevice::read_device(std::vector<EvdevFrame>& frames, std::string& ended) {
  std::lock_guard<std::mutex> lock(evdev_mutex_);
  auto next = [this](unsigned flags, input_event& ev) { return libevdev_next_event(evdev_, flags, &ev); };
  int rc = evdev_read_events(next, builder_, frames, kEventsPerRead);
  if (rc == 0) return false;
  if (rc == -EAGAIN || rc == -EINTR) return true;
  ended = evdev_read_error(-rc);
  return true;
}

void EvdevDevice::read_recording(std::vector<EvdevFrame>& frames, std::string& ended) {
  uint8_t buf[kEventsPerRead * sizeof(input_event)];
  ssize_t n = read(fd_, buf, sizeof buf);
  if (n < 0) {
    if (errno != EINTR && errno != EAGAIN) ended = evdev_read_error(errno);
    return;
  }
  if (n == 0) {
    ended = "its input ended";
    return;
  }
  std::vector<input_event> events;
  decoder_.decode(buf, static_cast<size_t>(n), events);
  for (const input_event& ev : events) builder_.event(ev, frames);
}

void EvdevDevice::push(const std::vector<EvdevFrame>& frames) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const EvdevFrame& f : frames) {
      if (queue_.size() < kMaxQueued) {
        queue_.push_back(f);
        continue;
      }
      EvdevFrame& last = queue_.back();
      last.dx = clamp_counts(int64_t{last.dx} + f.dx);
      last.dy = clamp_counts(int64_t{last.dy} + f.dy);
      last.buttons = f.buttons;
      last.time_us = f.time_us;
    }
  }
  wake();
}

void EvdevDevice::finish(const std::string& why) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    why_ = why;
    gone_.store(true);
  }
  wake();
}

void EvdevDevice::wake() {
  // The queue changed before this, so a taker that sees the flag clear has missed nothing that
  // this wake-up will not bring. The flag is set before the write, so that a taker the eventfd
  // wakes finds it set; and again after it: a take that falls between the two clears the flag
  // and finds the eventfd still empty, and without the second store the write would then leave
  // the eventfd readable with the flag clear, and every wait on it would return at once.
  pending_.store(true);
  uint64_t one = 1;
  ssize_t r = write(wake_fd_, &one, sizeof one);
  (void)r;
  pending_.store(true);
}

void EvdevDevice::take(std::vector<EvdevFrame>& out) {
  // The PC's thread asks at every callback: without news that costs no system call.
  if (!pending_.exchange(false)) return;
  uint64_t count;
  ssize_t r = read(wake_fd_, &count, sizeof count);
  (void)r;
  std::lock_guard<std::mutex> lock(mutex_);
  out.insert(out.end(), queue_.begin(), queue_.end());
  queue_.clear();
}

std::string EvdevDevice::why() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return why_;
}

void EvdevDevice::release_grab() {
  if (!grabbed_) return;
  std::lock_guard<std::mutex> lock(evdev_mutex_);
  libevdev_grab(evdev_, LIBEVDEV_UNGRAB);
}

void EvdevDevice::retake_grab() {
  if (!grabbed_) return;
  std::lock_guard<std::mutex> lock(evdev_mutex_);
  libevdev_grab(evdev_, LIBEVDEV_GRAB);
}

// --- the PC's side ------------------------------------------------------------------------------

EvdevMouse::EvdevMouse(std::unique_ptr<EvdevDevice> device) : device_(std::move(device)) {}

EvdevMouse::~EvdevMouse() = default;

bool EvdevMouse::pump(Pc& pc) {
  if (!live_) return false;
  // Whether the device has gone is read before the take: the reader queues its last frames
  // before it says so, and a take after a read that saw it gone brings them all.
  bool gone = device_->gone();
  taken_.clear();
  device_->take(taken_);
  for (const EvdevFrame& f : taken_) feed_.add(f);
  bool acted = false;
  EvdevFeed::Step s = feed_.next(clock_now(pc));
  if (s.dx != 0 || s.dy != 0) {
    if (pc.hand.pointing) hand_stop_pointing(pc);
    hand_move(pc, s.dx, s.dy, 0);
    acted = true;
  }
  if (s.set_buttons) {
    hand_buttons(pc, s.buttons);
    acted = true;
  }
  if (feed_.empty() && gone) {
    live_ = false;
    if (feed_.buttons() != 0) hand_buttons(pc, 0);  // a button held when it went is let go
    std::string called = device_->name().empty() ? device_->path() : device_->name() + " (" + device_->path() + ")";
    notice_ = "the mouse " + called + " went away: " + device_->why() + "; the terminal's mouse was used from then on";
    acted = true;
  }
  return acted;
}
