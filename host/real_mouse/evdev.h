// A real mouse for the hand: a Linux input device (/dev/input/eventN) read as the kernel's input
// events. The device's relative motion and its left, right and middle buttons become the hand's
// relative counts and buttons; the keys still come from the terminal.
//
// Three pieces, each on its own side of a thread boundary:
//   EvdevParser  bytes of struct input_event to complete frames; a pure state machine.
//   EvdevDevice  the open device and its reader thread, which queues frames and never touches
//                the PC; a pipe or eventfd (wake_fd) says a frame is waiting.
//   EvdevFeed    on the PC's thread: frames to hand_move and hand_buttons, in order, keeping the
//                spacing that the device gave them after each button change.
// EvdevMouse puts the three together for the terminal host.
//
// The wire format (linux/input.h, one struct input_event per event, native byte order):
//   struct timeval time   the event's timestamp (CLOCK_MONOTONIC once EVIOCSCLOCKID took)
//   u16 type, u16 code    EV_SYN 0 / EV_KEY 1 / EV_REL 2 ..., the axis or key
//   s32 value             REL: counts (+X right, +Y down); KEY: 1 press, 0 release, 2 repeat
// A frame is every event up to an EV_SYN SYN_REPORT. SYN_DROPPED says the kernel's buffer
// overflowed: the frame in progress and every event up to and including the next SYN_REPORT are
// dropped, and the buttons are read back from the device (EVIOCGKEY), since their changes may
// have been among the lost events. Lost motion is lost, as it is for every reader of the device.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "clock.h"

struct Pc;

// One SYN_REPORT's worth of the device, as the hand takes it.
struct EvdevFrame {
  int dx = 0, dy = 0;       // REL_X, REL_Y counts summed over the frame, +Y down
  uint8_t buttons = 0;      // hand_button bits held after the frame
  Micros time_us = 0;       // the SYN_REPORT's timestamp
  bool resync = false;      // after SYN_DROPPED: read the buttons from the device (no motion)
  bool operator==(const EvdevFrame&) const = default;
};

class EvdevParser {
 public:
  // Decodes frames from the bytes, keeping a partial struct for the next call. Stops right after
  // a resync frame (its buttons are the last known ones): the caller reads the device's buttons,
  // hands them to set_buttons and feeds the rest, so frames after it start from the true state.
  // Returns the number of bytes consumed (all of them unless a resync frame came).
  size_t feed(const uint8_t* bytes, size_t n, std::vector<EvdevFrame>& out);
  // The buttons as the device reports them now (after a resync, or at the start).
  void set_buttons(uint8_t buttons);
  uint8_t buttons() const { return buttons_; }
  bool partial() const { return held_ > 0; }  // part of an event is waiting for its rest

 private:
  void event(Micros time_us, uint16_t type, uint16_t code, int32_t value, std::vector<EvdevFrame>& out);

  static constexpr size_t kMaxEventBytes = 32;  // room for a struct input_event of any ABI
  uint8_t pending_[kMaxEventBytes] = {};
  size_t held_ = 0;
  bool dropping_ = false;   // after SYN_DROPPED, until the next SYN_REPORT
  int64_t dx_ = 0, dy_ = 0;  // the frame in progress
  uint8_t frame_buttons_ = 0;
  uint8_t buttons_ = 0;      // after the latest complete frame
};

// Reads the device's buttons now (EVIOCGKEY on a device); false when it cannot.
using EvdevButtonQuery = std::function<bool(uint8_t& buttons)>;

class EvdevDevice {
 public:
  // Opens the device read-only (close-on-exec), checks that it is a mouse (relative X and Y and a
  // left button), asks for monotonic timestamps, takes the exclusive grab when asked, and starts
  // reading. nullptr and a message that says what to do when any of it fails.
  static std::unique_ptr<EvdevDevice> open(const std::string& path, bool grab, std::string& error);
  // Reads a stream of input events from an fd of any kind (a pipe, a recording); takes the fd.
  // The query stands in for EVIOCGKEY after a drop (none: the buttons stay as they were).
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
  EvdevDevice(int fd, std::string path, std::string name, bool grabbed, EvdevButtonQuery query);
  void start();
  void run();
  void push(const std::vector<EvdevFrame>& frames);
  void finish(const std::string& why);
  void wake();

  int fd_ = -1;
  int wake_fd_ = -1;  // eventfd: frames are queued
  int stop_fd_ = -1;  // eventfd: the reader is to stop
  std::string path_, name_;
  bool grabbed_ = false;
  EvdevButtonQuery query_;
  EvdevParser parser_;  // the reader's own
  std::thread reader_;

  mutable std::mutex mutex_;
  std::deque<EvdevFrame> queue_;
  std::string why_;
  std::atomic<bool> gone_{false};
  std::atomic<bool> pending_{false};  // something was queued since the last take
};

// The PC's side: frames to the hand. Frames with no button change are handed over as soon as
// they are taken. A button change, and every frame after it, keeps the distance in time from the
// previous button change that it had on the device: frames that arrive together (the PC's thread
// was busy drawing) still give a press and its release the time they had between them, so the
// device samples the press as it would have; the motion of a drag stays between them.
class EvdevFeed {
 public:
  // A gap longer than this between button changes is taken as it comes (a timestamp from a
  // clock that jumped must not hold the mouse still).
  static constexpr Micros kMaxGapMicros = kMicrosPerSecond;

  void add(const EvdevFrame& frame) { frames_.push_back(frame); }
  void set_buttons(uint8_t buttons) { applied_ = buttons; }
  bool empty() const { return frames_.empty(); }
  uint8_t buttons() const { return applied_; }  // as last handed to the hand

  struct Step {
    int dx = 0, dy = 0;
    bool set_buttons = false;
    uint8_t buttons = 0;
  };
  // What the hand is to do at virtual time `now`: the motion of every frame due, and at most one
  // button change (the frames after it wait for their time).
  Step next(Micros now);

 private:
  std::deque<EvdevFrame> frames_;
  uint8_t applied_ = 0;
  bool anchored_ = false;      // a button change has been handed over
  Micros anchor_virtual_ = 0;  // when (virtual time)
  Micros anchor_device_ = 0;   // and its device timestamp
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
