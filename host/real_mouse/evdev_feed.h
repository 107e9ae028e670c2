// The PC's side of a real mouse: frames to the hand. Frames with no button change are handed
// over as soon as they are taken. A button change, and every frame after it, keeps the distance
// in time from the previous button change that it had on the device: frames that arrive together
// (the PC's thread was busy drawing) still give a press and its release the time they had between
// them, so the device samples the press as it would have; the motion of a drag stays between them.
#pragma once

#include <cstdint>
#include <deque>

#include "clock.h"
#include "evdev_frames.h"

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
