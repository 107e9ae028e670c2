#include "evdev_frames.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <libevdev/libevdev.h>

#include "hand.h"

namespace {

// Counts of one frame beyond this are no mouse's; clamping keeps the sums far from overflow.
constexpr int64_t kMaxFrameCounts = 1 << 20;
// Seconds of a timestamp beyond this are garbage (a recording, a fuzzer): clamped so that the
// conversion to microseconds cannot overflow.
constexpr int64_t kMaxTimestampSeconds = int64_t{1} << 40;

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

}  // namespace

void EvdevFrameBuilder::set_buttons(uint8_t buttons) {
  buttons_ = buttons;
  frame_buttons_ = buttons;
}

void EvdevFrameBuilder::event(const input_event& ev, std::vector<EvdevFrame>& out) {
  if (ev.type == EV_SYN) {
    if (ev.code == SYN_DROPPED) {
      // Events were lost before this one: the frame so far is incomplete.
      dropping_ = true;
      dx_ = dy_ = 0;
      frame_buttons_ = buttons_;
      return;
    }
    if (ev.code != SYN_REPORT) return;
    if (dropping_) {
      // The first report after the drop closes the partial frame that came in with it.
      dropping_ = false;
      uint8_t now = 0;
      if (query(now)) buttons_ = now;
      set_buttons(buttons_);
      dx_ = dy_ = 0;
      out.push_back(EvdevFrame{0, 0, buttons_, timestamp_us(ev)});
      return;
    }
    if (dx_ != 0 || dy_ != 0 || frame_buttons_ != buttons_)
      out.push_back(EvdevFrame{clamp_counts(dx_), clamp_counts(dy_), frame_buttons_, timestamp_us(ev)});
    buttons_ = frame_buttons_;
    dx_ = dy_ = 0;
    return;
  }
  if (dropping_) return;
  if (ev.type == EV_REL) {
    if (ev.code == REL_X) dx_ = clamp64(dx_ + ev.value, -kMaxFrameCounts, kMaxFrameCounts);
    if (ev.code == REL_Y) dy_ = clamp64(dy_ + ev.value, -kMaxFrameCounts, kMaxFrameCounts);
  } else if (ev.type == EV_KEY) {
    uint8_t bit = button_bit(ev.code);
    // Value 2 is the keyboard's auto-repeat: not a change.
    if (ev.value == 1) frame_buttons_ |= bit;
    if (ev.value == 0) frame_buttons_ &= static_cast<uint8_t>(~bit);
  }
}

void EvdevDecoder::decode(const uint8_t* bytes, size_t n, std::vector<input_event>& out) {
  for (size_t used = 0; used < n;) {
    size_t take = std::min(sizeof pending_ - held_, n - used);
    std::memcpy(pending_ + held_, bytes + used, take);
    held_ += take;
    used += take;
    if (held_ < sizeof pending_) break;
    held_ = 0;
    input_event ev;
    std::memcpy(&ev, pending_, sizeof ev);
    out.push_back(ev);
  }
}

int evdev_read_events(const EvdevNextEvent& next, EvdevFrameBuilder& builder, std::vector<EvdevFrame>& out,
                      size_t max_events) {
  input_event ev{};
  for (size_t n = 0; n < max_events; ++n) {
    int rc = next(LIBEVDEV_READ_FLAG_NORMAL, ev);
    if (rc < 0) return rc;
    builder.event(ev, out);
    if (rc != LIBEVDEV_READ_STATUS_SYNC) continue;
    // SYN_DROPPED: libevdev has read the device's state back and hands over the difference,
    // which must be taken whole before normal events come again.
    while ((rc = next(LIBEVDEV_READ_FLAG_SYNC, ev)) == LIBEVDEV_READ_STATUS_SYNC) builder.event(ev, out);
    if (rc < 0 && rc != -EAGAIN) return rc;
  }
  return 0;
}
