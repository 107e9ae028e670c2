// Linux input events to the frames the hand takes: the part shared by a device read through
// libevdev and a recording read as bytes (a pipe, a file).
//
// The wire format (linux/input.h, one struct input_event per event, native byte order):
//   struct timeval time   the event's timestamp (CLOCK_MONOTONIC once the device was asked for it)
//   u16 type, u16 code    EV_SYN 0 / EV_KEY 1 / EV_REL 2 ..., the axis or key
//   s32 value             REL: counts (+X right, +Y down); KEY: 1 press, 0 release, 2 repeat
// A frame is every event up to an EV_SYN SYN_REPORT. SYN_DROPPED says the kernel's buffer
// overflowed: the frame in progress and every event up to and including the next SYN_REPORT are
// dropped, and the buttons are read back from the device, since their changes may have been
// among the lost events. Lost motion is lost, as it is for every reader of the device.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <linux/input.h>
#include <vector>

#include "clock.h"

// One SYN_REPORT's worth of the device, as the hand takes it.
struct EvdevFrame {
  int dx = 0, dy = 0;   // REL_X, REL_Y counts summed over the frame, +Y down
  uint8_t buttons = 0;  // hand_button bits held after the frame
  Micros time_us = 0;   // the SYN_REPORT's timestamp
  bool operator==(const EvdevFrame&) const = default;
};

// Reads the buttons the device holds now; false when it cannot.
using EvdevButtonQuery = std::function<bool(uint8_t& buttons)>;

class EvdevFrameBuilder {
 public:
  // The query is asked for the buttons when a drop's frame closes (none: they stay as they were).
  explicit EvdevFrameBuilder(EvdevButtonQuery query = nullptr) : query_(std::move(query)) {}

  // Takes one event; appends the frame that a SYN_REPORT completes, if anything changed in it.
  // The report that closes a drop always gives a frame, with the buttons read back.
  void event(const input_event& ev, std::vector<EvdevFrame>& out);
  // The buttons as the device reports them (at the start).
  void set_buttons(uint8_t buttons);
  uint8_t buttons() const { return buttons_; }
  bool query(uint8_t& buttons) const { return query_ && query_(buttons); }

 private:
  EvdevButtonQuery query_;
  bool dropping_ = false;    // after SYN_DROPPED, until the next SYN_REPORT
  int64_t dx_ = 0, dy_ = 0;  // the frame in progress
  uint8_t frame_buttons_ = 0;
  uint8_t buttons_ = 0;      // after the latest complete frame
};

// Bytes of struct input_event to whole events, keeping a partial one for the next call.
class EvdevDecoder {
 public:
  void decode(const uint8_t* bytes, size_t n, std::vector<input_event>& out);
  bool partial() const { return held_ > 0; }  // part of an event is waiting for its rest

 private:
  uint8_t pending_[sizeof(input_event)] = {};
  size_t held_ = 0;
};

// libevdev_next_event's contract, so that the reading below is the same for libevdev and for a
// test: 0 (LIBEVDEV_READ_STATUS_SUCCESS) an event, 1 (LIBEVDEV_READ_STATUS_SYNC) SYN_DROPPED or,
// when asked with LIBEVDEV_READ_FLAG_SYNC, one of the events that bring the device's state up to
// date (ending in SYN_REPORT), -EAGAIN nothing now, any other negative errno an error.
using EvdevNextEvent = std::function<int(unsigned flags, input_event& ev)>;

// Reads up to max_events of what the device has now into frames; after a drop, every event of
// the resync too, so that the builder reads the buttons back once they are the device's own.
// Returns -EAGAIN when the device has nothing more, 0 when it stopped at max_events, or the
// read's negative errno (-ENODEV: unplugged).
int evdev_read_events(const EvdevNextEvent& next, EvdevFrameBuilder& builder, std::vector<EvdevFrame>& out,
                      size_t max_events);
