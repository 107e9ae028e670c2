// The terminal's mouse reports as what the person's hand does: the pointer's positions, in the
// driver's 640 x 200 virtual screen, are handed to the hand (hand_track_pointer), which makes
// each move again as the pointer made it, and button changes are handed to the hand in order,
// each one after the hand has made the moves before it (the cursor is then where the button was
// pressed, unless a range holds it elsewhere), and each held long enough for the mouse to report
// it and the program to see it, even when a press and its release came in one read.
#pragma once

#include <cstdint>
#include <deque>

#include "clock.h"
#include "terminal_input.h"
#include "terminal_output.h"

// A position in driver pixels (640 x 200 in text mode), as opposed to terminal cells.
struct DriverPoint {
  int x = 0, y = 0;
  bool operator==(const DriverPoint&) const = default;
};

struct PointerGeometry {
  TermLayout layout;
  bool pixels = false;  // SGR-pixel reports (1016): positions are pixels of the text area
  int cell_w = 0, cell_h = 0;
};

constexpr int kDriverWidth = 640;
constexpr int kDriverHeight = 200;
constexpr int kDriverCell = 8;  // driver pixels per text cell, both axes

// The driver pixel under a reported position (1-based, as the terminal sends it): the centre of
// the cell, or the pixel scaled to the virtual screen. Positions outside the PC's 80 x 25 area
// clamp to its edge.
DriverPoint pointer_target(const PointerGeometry& geometry, int x, int y);

// hand_button bits for an SGR button number (0 left, 1 middle, 2 right); 0 for others.
uint8_t hand_bit_for_button(int button);

class PointerQueue {
 public:
  // A button is held at least this long, and until the driver shows it (or kMaxHoldMicros).
  static constexpr Micros kMinHoldMicros = 40 * kMicrosPerMs;
  static constexpr Micros kMaxHoldMicros = 250 * kMicrosPerMs;
  // A button change waits at most this long for the hand to reach its position.
  static constexpr Micros kArriveMicros = 300 * kMicrosPerMs;
  static constexpr size_t kMaxQueued = 64;

  void move(DriverPoint p);
  void buttons(uint8_t hand_buttons, DriverPoint p);
  bool empty() const { return queue_.empty(); }

  struct Step {
    bool point = false;
    DriverPoint target;
    bool set_buttons = false;
    uint8_t buttons = 0;
  };
  // What to hand the hand now. hand_busy: the hand is still making the moves it was handed;
  // driver_buttons: the buttons the driver shows.
  Step next(Micros now, bool hand_busy, uint8_t driver_buttons);

 private:
  struct Entry {
    bool is_buttons = false;
    uint8_t buttons = 0;
    DriverPoint p;
  };
  std::deque<Entry> queue_;
  bool pointed_ = false;      // the head's position has been handed to the hand
  Micros pointed_at_ = 0;
  bool target_known_ = false;
  DriverPoint target_;
  uint8_t applied_ = 0;       // the buttons last handed over
  Micros applied_at_ = -kMaxHoldMicros;
};
