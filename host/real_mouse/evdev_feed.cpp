#include "evdev_feed.h"

namespace {

// As the frames' own bound: sums of many frames stay far from overflow.
constexpr int64_t kMaxStepCounts = 1 << 20;

int64_t clamp64(int64_t v, int64_t lo, int64_t hi) { return v < lo ? lo : v > hi ? hi : v; }

}  // namespace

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
    dx = clamp64(dx + f.dx, -kMaxStepCounts, kMaxStepCounts);
    dy = clamp64(dy + f.dy, -kMaxStepCounts, kMaxStepCounts);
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
