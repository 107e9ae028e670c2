// A real mouse for the hand: a Linux input device (/dev/input/eventN) read as the kernel's input
// events. The device's relative motion and its left, right and middle buttons become the hand's
// relative counts and buttons; the keys still come from the terminal.
//
// Three pieces, each on its own side of a thread boundary:
//   EvdevFrameBuilder  events to complete frames (evdev_frames.h); a pure state machine.
//   EvdevDevice        the open device and its reader thread, which queues frames and never
//                      touches the PC; an eventfd (wake_fd) says a frame is waiting. A real device
//                      is opened, checked, grabbed and read through libevdev, which also reads the
//                      device's state back after SYN_DROPPED; a recording (a pipe, a file) is read
//                      as bytes. Both give their events to the same frame builder.
//   EvdevFeed          on the PC's thread: frames to hand_move and hand_buttons (evdev_feed.h).
// EvdevMouse puts the three together for the terminal host.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "evdev_feed.h"
#include "evdev_frames.h"

struct Pc;
struct libevdev;

class EvdevDevice {
 public:
  // Opens the device read-only (close-on-exec), checks that it is a mouse (relative X and Y and a
  // left button), asks for monotonic timestamps, takes the exclusive grab when asked, and starts
  // reading. nullptr and a message that says what to do when any of it fails.
  static std::unique_ptr<EvdevDevice> open(const std::string& path, bool grab, std::string& error);
  // Reads a stream of input events from an fd of any kind (a pipe, a recording); takes the fd.
  // The query stands in for the device's state after a drop (none: the buttons stay as they were).
  static std::unique_ptr<EvdevDevice> from_fd(int fd, const std::string& name, EvdevButtonQuery query = nullptr);

  ~EvdevDevice();  // stops the reader; closing the fd releases a grab
  EvdevDevice(const EvdevDevice&) = delete;
  EvdevDevice& operator=(const EvdevDevice&) = delete;

  // Readable while frames (or the end) wait to be taken; take() empties it.
  int wake_fd() const { return wake_fd_; }
  // Appends the queued frames, oldest first.
  void take(std::vector<EvdevFrame>& out);
  // The reader has stopped for good (unplugged, read error, end of a recording); why() says so.
  bool gone() const { return gone_.load(); }
  std::string why() const;
  const std::string& name() const { return name_; }
  const std::string& path() const { return path_; }

  // Lets go of the exclusive grab while the program is suspended, and takes it again.
  void release_grab();
  void retake_grab();

  // Frames queued beyond this (the PC's thread stopped taking them) merge into the newest.
  static constexpr size_t kMaxQueued = 4096;

 private:
  EvdevDevice(int fd, libevdev* evdev, std::string path, std::string name, bool grabbed, EvdevButtonQuery query);
  void start();
  void run();
  // One read's frames; false when there is more to read at once. `ended` is set when the
  // device has stopped for good.
  bool read_device(std::vector<EvdevFrame>& frames, std::string& ended);
  void read_recording(std::vector<EvdevFrame>& frames, std::string& ended);
  void push(const std::vector<EvdevFrame>& frames);
  void finish(const std::string& why);
  void wake();

  int fd_ = -1;
  int wake_fd_ = -1;  // eventfd: frames are queued
  int stop_fd_ = -1;  // eventfd: the reader is to stop
  std::string path_, name_;
  bool grabbed_ = false;
  // A real device's libevdev (none for a recording), shared by the reader and the grab calls
  // of the PC's thread: used under evdev_mutex_ once the reader runs.
  libevdev* evdev_ = nullptr;
  std::mutex evdev_mutex_;
  EvdevFrameBuilder builder_;  // the reader's own, as is the decoder
  EvdevDecoder decoder_;
  std::thread reader_;

  mutable std::mutex mutex_;
  std::deque<EvdevFrame> queue_;
  std::string why_;
  std::atomic<bool> gone_{false};
  std::atomic<bool> pending_{false};  // something was queued since the last take
};

// A device in use by the terminal host.
class EvdevMouse {
 public:
  explicit EvdevMouse(std::unique_ptr<EvdevDevice> device);
  ~EvdevMouse();

  // The device is feeding the hand (not unplugged): the terminal's mouse reports are ignored.
  bool live() const { return live_; }
  // Readable when frames wait; -1 once the device is gone.
  int wake_fd() const { return live_ ? device_->wake_fd() : -1; }
  // Takes what the reader queued and hands what is due to the hand; true when it did anything.
  // Relative motion ends the pointer mode of the terminal's mouse. When the device has gone and
  // its last frames are handed over, the buttons are let go and live() turns false.
  bool pump(Pc& pc);
  // After the run: what the user should know (the device went away), or empty.
  const std::string& notice() const { return notice_; }

  void suspend() { device_->release_grab(); }
  void resume() { device_->retake_grab(); }

 private:
  std::unique_ptr<EvdevDevice> device_;
  EvdevFeed feed_;
  std::vector<EvdevFrame> taken_;
  bool live_ = true;
  std::string notice_;
};

// For a fatal signal's handler: closes a grabbed device at once (async-signal-safe), so that the
// mouse is the desktop's again before the core dump is written.
void evdev_release_on_signal();

// The message for a device that cannot be opened (errno err) or is not a mouse; exposed for tests.
std::string evdev_open_error(const std::string& path, int err);
// Why the reader stopped when a read failed with errno err (ENODEV: unplugged); exposed for tests.
std::string evdev_read_error(int err);
