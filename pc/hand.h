// The person's hand on the mouse: where the motion and the buttons come from. Hosts give it
// relative motion (counts at the device's resolution, +Y down on the screen) spread over a span
// of time, button changes, or, for a terminal pointer, a target position in driver pixels.
// The mouse devices take what the hand did since their last sample at the moment they sample, as
// a real mouse is sampled; a long motion thus reaches the driver as a smooth run of reports.
//
// Relative counts pass through as they are. A pointer target becomes the motion a person makes
// to bring the driver's cursor under the pointer: at each sample the hand looks at where the
// cursor is (mouse_driver_pointer, which stands for the person's eyes; nothing on a real board
// does this) and moves the counts that close the gap, through whatever ratio and scaling are set,
// never overshooting, within the device's largest report.
//
// Provides: hand_move, hand_buttons, hand_point_at for hosts; hand_sample for the devices.
// Needs: mouse_driver_pointer (the eyes), mouse_mickey_step (how the driver turns counts into
// pixels) and ps2_scale_2to1 (what a PS/2 mouse's 2:1 scaling makes of the counts).
#pragma once

#include <cstdint>
#include <string>

#include "clock.h"

struct Pc;

namespace hand_button {
constexpr uint8_t kLeft = 0x01;
constexpr uint8_t kRight = 0x02;
constexpr uint8_t kMiddle = 0x04;
}  // namespace hand_button

constexpr int kHandSegments = 64;

struct HandSegment {
  int dx = 0, dy = 0;        // counts of the whole segment
  Micros start = 0, end = 0;
  int done_x = 0, done_y = 0;  // counts of it already taken by samples
};

struct Hand {
  HandSegment segments[kHandSegments] = {};
  int first = 0;
  int count = 0;
  uint8_t buttons = 0;
  bool pointing = false;       // following a pointer target
  int target_x = 0, target_y = 0;
  int pointer_speed = 0;       // counts per sample at most while following (0: device maximum)
  int carry_x = 0, carry_y = 0;  // counts owed after a sample capped by the device
  int quarter_x = 0, quarter_y = 0;  // quarter counts left over by the resolution conversion
  // The eyes wait for the driver to take a pointer move before planning the next one, so that
  // a report still on its way is never made twice.
  bool awaiting_report = false;
  uint32_t reports_seen = 0;   // the driver's report count when the move was sampled
  Micros awaiting_since = 0;
  int last_max_count = 127;    // the limits of the latest sample, for hand_busy
  bool last_scaling_2to1 = false;
};

// How a device samples: the largest count one report can carry, its resolution, and how the
// device turns counts into what the driver receives (for the pointer to invert it).
struct HandLimits {
  int max_count = 127;
  // Resolution as the PS/2 code (0..3: 1, 2, 4, 8 counts per mm); relative motion is given in
  // counts at the default code 2 and converted, fractions carried. Serial mice keep 2.
  int resolution_code = 2;
  bool scaling_2to1 = false;  // PS/2 2:1 scaling on stream reports
};

struct HandSample {
  int dx = 0, dy = 0;  // device counts since the previous sample, +Y down
  uint8_t buttons = 0;
};

void hand_reset(Pc& pc);
void hand_move(Pc& pc, int dx, int dy, Micros span);  // queued after motions still running
void hand_buttons(Pc& pc, uint8_t buttons);           // takes effect at once
void hand_point_at(Pc& pc, int x, int y, int speed);  // x, y in driver pixels; speed 0: as fast as the device allows
void hand_stop_pointing(Pc& pc);
bool hand_busy(const Pc& pc);  // motion still to be made (queued segments, or a pointer target not yet reached)
HandSample hand_sample(Pc& pc, const HandLimits& limits);
void hand_state(const Pc& pc, std::string& out);
