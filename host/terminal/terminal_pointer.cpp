#include "terminal_pointer.h"

#include "hand.h"

namespace {

int clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// Division rounding toward minus infinity: a pixel left of the area is left of cell 0.
long floor_div(long a, long b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// A pixel offset into the text area as a driver pixel: 8 of them to a cell, clamped to the screen.
int scaled(long pixel, int cell_pixels, int limit) {
  long v = floor_div(pixel * kDriverCell, cell_pixels);
  return static_cast<int>(v < 0 ? 0 : v >= limit ? limit - 1 : v);
}

}  // namespace

DriverPoint pointer_target(const PointerGeometry& g, int x, int y) {
  DriverPoint p;
  if (g.pixels && g.cell_w > 0 && g.cell_h > 0) {
    long px = static_cast<long>(x) - 1 - static_cast<long>(g.layout.left) * g.cell_w;
    long py = static_cast<long>(y) - 1 - static_cast<long>(g.layout.top) * g.cell_h;
    p.x = scaled(px, g.cell_w, kDriverWidth);
    p.y = scaled(py, g.cell_h, kDriverHeight);
    return p;
  }
  int col = clamp(x - 1 - g.layout.left, 0, kTextColumns - 1);
  int row = clamp(y - 1 - g.layout.top, 0, kTextRows - 1);
  p.x = col * kDriverCell + kDriverCell / 2;
  p.y = row * kDriverCell + kDriverCell / 2;
  return p;
}

uint8_t hand_bit_for_button(int button) {
  switch (button) {
    case 0: return hand_button::kLeft;
    case 1: return hand_button::kMiddle;
    case 2: return hand_button::kRight;
    default: return 0;
  }
}

void PointerQueue::move(DriverPoint p) {
  if (!queue_.empty() && !queue_.back().is_buttons) {
    queue_.back().p = p;  // only the latest position between two button changes matters
    return;
  }
  if (queue_.size() >= kMaxQueued) return;
  queue_.push_back(Entry{false, 0, p});
}

void PointerQueue::buttons(uint8_t hand_buttons, DriverPoint p) {
  if (queue_.size() >= kMaxQueued) return;
  queue_.push_back(Entry{true, hand_buttons, p});
}

PointerQueue::Step PointerQueue::next(Micros now, bool hand_busy, uint8_t driver_buttons) {
  Step step;
  while (!queue_.empty()) {
    // The last button change stays as it is until the mouse has reported it and the program,
    // polling once a frame, has had the chance to see it.
    Micros held = now - applied_at_;
    bool settled = held >= kMinHoldMicros && (driver_buttons == applied_ || held >= kMaxHoldMicros);
    if (!settled) return step;
    Entry head = queue_.front();
    if (!head.is_buttons) {
      queue_.pop_front();
      target_ = head.p;
      target_known_ = true;
      step.point = true;
      step.target = head.p;
      return step;
    }
    if (!pointed_) {
      pointed_ = true;
      pointed_at_ = now;
      if (!target_known_ || !(target_ == head.p)) {
        target_ = head.p;
        target_known_ = true;
        step.point = true;
        step.target = head.p;
        return step;
      }
    }
    if (hand_busy && now - pointed_at_ < kArriveMicros) return step;
    queue_.pop_front();
    pointed_ = false;
    if (head.buttons == applied_) continue;
    applied_ = head.buttons;
    applied_at_ = now;
    step.set_buttons = true;
    step.buttons = head.buttons;
    return step;
  }
  return step;
}
