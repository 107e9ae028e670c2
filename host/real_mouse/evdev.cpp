#include "evdev.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/input.h>
#include <poll.h>
#include <pthread.h>
#include <csignal>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "hand.h"
#include "machine.h"

static_assert(sizeof(input_event) <= 32, "EvdevParser keeps a partial event in 32 bytes");

namespace {

constexpr size_t kEventBytes = sizeof(input_event);
// Counts of one frame beyond this are no mouse's; clamping keeps the sums far from overflow.
constexpr int64_t kMaxFrameCounts = 1 << 20;
// Seconds of a timestamp beyond this are garbage (a recording, a fuzzer): clamped so that the
// conversion to microseconds cannot overflow.
constexpr int64_t kMaxTimestampSeconds = int64_t{1} << 40;

// A fatal signal's handler closes this fd, the grabbed device's, if any.
std::atomic<int> g_grabbed_fd{-1};

int64_t clamp64(int64_t v, int64_t lo, int64_t hi) { return v < lo ? lo : v > hi ? hi : v; }
int clamp_counts(int64_t v) { return static_cast<int>(clamp64(v, -kMaxFrameCounts, kMaxFrameCounts)); }

uint8_t button_bit(uint16_t code) {
  switch (code) {
    case BTN_LEFT: return hand_button::kLeft;
    case BTN_RIGHT: return hand_button::kRight;
    case BTN_MIDDLE: return hand_button::kMiddle;
    default: return 0;
  }
}

Micros timestamp_us(const input_event& ev) {
  int64_t sec = clamp64(static_cast<int64_t>(ev.input_event_sec), -kMaxTimestampSeconds, kMaxTimestampSeconds);
  int64_t usec = clamp64(static_cast<int64_t>(ev.input_event_usec), -kMicrosPerSecond, kMicrosPerSecond);
  return sec * kMicrosPerSecond + usec;
}

// --- device bits --------------------------------------------------------------------------------

constexpr size_t kBitsPerLong = sizeof(unsigned long) * 8;
constexpr size_t longs_for(size_t bits) { return (bits + kBitsPerLong - 1) / kBitsPerLong; }

bool bit_set(const unsigned long* bits, size_t n) { return (bits[n / kBitsPerLong] >> (n % kBitsPerLong)) & 1; }

// EVIOCGKEY: the buttons held now.
bool query_device_buttons(int fd, uint8_t& buttons) {
  unsigned long keys[longs_for(KEY_MAX + 1)] = {};
  if (ioctl(fd, EVIOCGKEY(sizeof keys), keys) < 0) return false;
  buttons = 0;
  for (uint16_t code : {BTN_LEFT, BTN_RIGHT, BTN_MIDDLE})
    if (bit_set(keys, code)) buttons |= button_bit(code);
  return true;
}

std::string device_name(int fd) {
  char name[256] = {};
  if (ioctl(fd, EVIOCGNAME(sizeof name - 1), name) < 0) return "";
  return name;
}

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

void evdev_release_on_signal() {
  int fd = g_grabbed_fd.exchange(-1);
  if (fd >= 0) close(fd);
}

// --- the parser ---------------------------------------------------------------------------------

size_t EvdevParser::feed(const uint8_t* bytes, size_t n, std::vector<EvdevFrame>& out) {
  size_t used = 0;
  while (used < n) {
    size_t take = std::min(kEventBytes - held_, n - used);
    std::memcpy(pending_ + held_, bytes + used, take);
    held_ += take;
    used += take;
    if (held_ < kEventBytes) break;
    held_ = 0;
    input_event ev;
    std::memcpy(&ev, pending_, kEventBytes);
    size_t before = out.size();
    event(timestamp_us(ev), ev.type, ev.code, ev.value, out);
    if (out.size() > before && out.back().resync) break;
  }
  return used;
}

void EvdevParser::set_buttons(uint8_t buttons) {
  buttons_ = buttons;
  frame_buttons_ = buttons;
}

void EvdevParser::event(Micros time_us, uint16_t type, uint16_t code, int32_t value, std::vector<EvdevFrame>& out) {
  if (type == EV_SYN) {
    if (code == SYN_DROPPED) {
      // Events were lost before this one: the frame so far is incomplete.
      dropping_ = true;
      dx_ = dy_ = 0;
      frame_buttons_ = buttons_;
      return;
    }
    if (code != SYN_REPORT) return;
    if (dropping_) {
      // The first report after the drop closes the partial frame that came in with it.
      dropping_ = false;
      dx_ = dy_ = 0;
      frame_buttons_ = buttons_;
      out.push_back(EvdevFrame{0, 0, buttons_, time_us, true});
      return;
    }
    if (dx_ != 0 || dy_ != 0 || frame_buttons_ != buttons_)
      out.push_back(EvdevFrame{clamp_counts(dx_), clamp_counts(dy_), frame_buttons_, time_us, false});
    buttons_ = frame_buttons_;
    dx_ = dy_ = 0;
    return;
  }
  if (dropping_) return;
  if (type == EV_REL) {
    if (code == REL_X) dx_ = clamp64(dx_ + value, -kMaxFrameCounts, kMaxFrameCounts);
    if (code == REL_Y) dy_ = clamp64(dy_ + value, -kMaxFrameCounts, kMaxFrameCounts);
  } else if (type == EV_KEY) {
    uint8_t bit = button_bit(code);
    // Value 2 is the keyboard's auto-repeat: not a change.
    if (value == 1) frame_buttons_ |= bit;
    if (value == 0) frame_buttons_ &= static_cast<uint8_t>(~bit);
  }
}

// --- the device and its reader ------------------------------------------------------------------

std::unique_ptr<EvdevDevice> EvdevDevice::open(const std::string& path, bool grab, std::string& error) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    error = evdev_open_error(path, errno);
    return nullptr;
  }
  auto fail = [&](const std::string& message) {
    close(fd);
    error = message;
    return nullptr;
  };
  struct stat st {};
  unsigned long rel[longs_for(REL_MAX + 1)] = {};
  unsigned long key[longs_for(KEY_MAX + 1)] = {};
  if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode) || ioctl(fd, EVIOCGBIT(EV_REL, sizeof rel), rel) < 0 ||
      ioctl(fd, EVIOCGBIT(EV_KEY, sizeof key), key) < 0)
    return fail(not_input_device(path));
  std::string name = device_name(fd);
  std::string called = name.empty() ? "the device" : name;
  if (!bit_set(rel, REL_X) || !bit_set(rel, REL_Y))
    return fail(prefix(path) + called + " is not a mouse: it has no relative X and Y motion; " + kWhereMiceAre);
  if (!bit_set(key, BTN_LEFT))
    return fail(prefix(path) + called + " is not a mouse: it has no left button; " + kWhereMiceAre);
  // Timestamps on the monotonic clock, so that the time between events survives a change of the
  // time of day; older kernels keep the real-time clock, which does as well between jumps.
  int clock_id = CLOCK_MONOTONIC;
  ioctl(fd, EVIOCSCLOCKID, &clock_id);
  // A device another program has grabbed gives nothing to anyone else: found out by taking the
  // grab (and, unless asked to keep it, letting it go at once).
  if (ioctl(fd, EVIOCGRAB, 1) < 0) {
    if (errno == EBUSY)
      return fail(prefix(path) + called + " is held by another program for itself alone (an exclusive grab); close "
                  "that program first");
    if (grab) return fail(prefix(path) + "cannot take " + called + " for this program alone: " + std::strerror(errno));
  } else if (!grab) {
    ioctl(fd, EVIOCGRAB, 0);
  }
  std::unique_ptr<EvdevDevice> device(
      new EvdevDevice(fd, path, name, grab, [fd](uint8_t& buttons) { return query_device_buttons(fd, buttons); }));
  if (device->wake_fd_ < 0 || device->stop_fd_ < 0) {
    error = prefix(path) + "cannot wait for the device: " + std::strerror(errno);
    return nullptr;
  }
  device->start();
  return device;
}

std::unique_ptr<EvdevDevice> EvdevDevice::from_fd(int fd, const std::string& name, EvdevButtonQuery query) {
  std::unique_ptr<EvdevDevice> device(new EvdevDevice(fd, name, name, false, std::move(query)));
  device->start();
  return device;
}

EvdevDevice::EvdevDevice(int fd, std::string path, std::string name, bool grabbed, EvdevButtonQuery query)
    : fd_(fd), path_(std::move(path)), name_(std::move(name)), grabbed_(grabbed), query_(std::move(query)) {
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
  if (query_ && query_(buttons)) {
    parser_.set_buttons(buttons);
    // A button already held when the program starts is the hand's too.
    if (buttons != 0) {
      queue_.push_back(EvdevFrame{0, 0, buttons, 0, false});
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
  uint8_t buf[64 * kEventBytes];
  std::vector<EvdevFrame> frames;
  for (;;) {
    pollfd fds[2] = {{fd_, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      finish(std::string("cannot wait for it: ") + std::strerror(errno));
      return;
    }
    if (fds[1].revents & POLLIN) return;
    ssize_t n = read(fd_, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      finish(errno == ENODEV ? "it was unplugged" : std::string("reading it failed: ") + std::strerror(errno));
      return;
    }
    if (n == 0) {
      finish("its input ended");
      return;
    }
    frames.clear();
    size_t size = static_cast<size_t>(n);
    for (size_t used = 0; used < size;) {
      used += parser_.feed(buf + used, size - used, frames);
      if (!frames.empty() && frames.back().resync) {
        EvdevFrame& f = frames.back();
        uint8_t buttons = 0;
        if (query_ && query_(buttons)) {
          parser_.set_buttons(buttons);
          f.buttons = buttons;
        }
        f.resync = false;
      }
    }
    if (!frames.empty()) push(frames);
  }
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
  if (grabbed_) ioctl(fd_, EVIOCGRAB, 0);
}

void EvdevDevice::retake_grab() {
  if (grabbed_) ioctl(fd_, EVIOCGRAB, 1);
}

// --- the PC's side ------------------------------------------------------------------------------

EvdevFeed::Step EvdevFeed::next(Micros now) {
  Step s;
  int64_t dx = 0, dy = 0;
  while (!frames_.empty()) {
    const EvdevFrame& f = frames_.front();
    if (anchored_) {
      Micros gap = clamp64(f.time_us - anchor_device_, 0, kMaxGapMicros);
      if (now < anchor_virtual_ + gap) break;
    }
    bool change = f.buttons != applied_;
    if (change && s.set_buttons) break;  // the hand shows one button change at a time
    dx = clamp64(dx + f.dx, -kMaxFrameCounts, kMaxFrameCounts);
    dy = clamp64(dy + f.dy, -kMaxFrameCounts, kMaxFrameCounts);
    if (change) {
      s.set_buttons = true;
      s.buttons = f.buttons;
      applied_ = f.buttons;
      anchored_ = true;
      anchor_virtual_ = now;
      anchor_device_ = f.time_us;
    }
    frames_.pop_front();
  }
  s.dx = static_cast<int>(dx);
  s.dy = static_cast<int>(dy);
  return s;
}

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
