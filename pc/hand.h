// The person's hand on the mouse: where the motion and the buttons come from. Hosts give it
// relative motion (counts at the device's resolution, +Y down on the screen) spread over a span
// of time, button changes, the positions a terminal reports for its pointer, or a target to seek,
// both in driver pixels. The mouse devices take what the hand did since their last sample at the
// moment they sample, as a real mouse is sampled; a long motion thus reaches the driver as a
// smooth run of reports.
//
// Relative counts pass through as they are.
//
// A terminal's pointer (hand_track_pointer) is the hand seen from above. Each move it reports is
// made again as the hand made it, one report later: spread over the time since the report before
// (at most 50 ms, from the moment it is reported, whatever is still being made of the one before),
// taken by the device at its own report rate, turned into mickeys through the driver's mickey
// ratio of the moment (eighths of a mickey carried) and into counts through the device's 2:1
// scaling, so that the cursor goes where the pointer goes. The resolution does not enter: the
// driver never learns it, and the cursor is to stay under the pointer. The first position is
// reached from where the cursor is, as fast as the device allows. What rounding and clamping
// leave between cursor and pointer, and a position the program set, is closed by a correction,
// under one rule:
//
//   The hand corrects only while the cursor follows. At each sample it looks at what the driver
//   made of the mickeys it took since the previous sample (mouse_driver_pointer stands for the
//   person's eyes; nothing on a real board does this). The cursor follows when it moved exactly
//   as the ratio makes of those mickeys, remainders and all. It stops following when it did not
//   (the range or the screen's edge held it, the program set its position or its ratio), or when
//   counts the hand sent bring no report within 100 ms (remote mode, a disabled device, a mouse
//   interrupt switched off); it follows again with the first report it follows exactly. Hiding
//   the cursor changes nothing: the driver still moves it.
//   A correction is added to a sample only while the cursor follows and nothing is on its way:
//   every count sent has reached the driver and none is owed. It moves the cursor at most one
//   text cell (8 pixels) on each axis per report, toward the pointer (within the range), and
//   only to a place strictly nearer it, so that the cursor settles where the ratio lets it.
//
// So a mouse that does not report, a cursor held at an edge or placed by the program gets the
// pointer's motion and nothing else, moving or at rest; once the cursor moves freely with the
// pointer again it comes back under it, a cell a report at most.
//
// A target (hand_point_at: a script's goto) is sought instead: at each sample the hand looks at
// where the cursor is and moves the counts that close the gap, through whatever ratio and scaling
// are set, never overshooting, within the device's largest report or the speed given.
//
// Provides: hand_move, hand_buttons, hand_track_pointer, hand_point_at for hosts; hand_sample for
// the devices.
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

// What the eyes saw of the driver at the previous sample.
struct HandLook {
  bool valid = false;
  int x = 0, y = 0;
  int rem_x = 0, rem_y = 0;
  int ratio_x = 0, ratio_y = 0;
  int64_t mickeys_x = 0, mickeys_y = 0;  // the driver's mickeys taken since boot
};

struct Hand {
  HandSegment segments[kHandSegments] = {};  // relative motion, in counts
  int first = 0;
  int count = 0;
  uint8_t buttons = 0;
  bool pointing = false;       // seeking a target (hand_point_at)
  int target_x = 0, target_y = 0;  // the target, or the tracked pointer's latest position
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

  // A tracked pointer (hand_track_pointer): its moves still to be made, in driver pixels.
  bool tracking = false;
  HandSegment path[kHandSegments] = {};
  int path_first = 0;
  int path_count = 0;
  Micros pointer_at = 0;             // when the latest position was reported
  int eighths_x = 0, eighths_y = 0;  // eighths of a mickey left over by the conversion
  bool following = true;             // the cursor moves as the hand's mickeys make it move
  HandLook look;
  int64_t owed_x = 0, owed_y = 0;    // mickeys sent that the driver has not taken yet
  Micros owed_since = 0;             // since when some are
  uint32_t owed_reports = 0;         // the driver's report count then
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
// Queued after motions still running; ends the tracking of a pointer (the hand has left it).
void hand_move(Pc& pc, int dx, int dy, Micros span);
void hand_buttons(Pc& pc, uint8_t buttons);           // takes effect at once
// The pointer is now at x, y (driver pixels): the move there is made as the pointer made it.
void hand_track_pointer(Pc& pc, int x, int y);
void hand_point_at(Pc& pc, int x, int y, int speed);  // x, y in driver pixels; speed 0: as fast as the device allows
void hand_stop_pointing(Pc& pc);  // no more tracking or seeking
// Motion still to be made: queued segments or counts, a pointer's path not yet taken or on its
// way to the driver, a correction still to come, a target not yet reached.
bool hand_busy(const Pc& pc);
HandSample hand_sample(Pc& pc, const HandLimits& limits);
void hand_state(const Pc& pc, std::string& out);
