#include "hand.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "machine.h"
#include "ps2_mouse.h"

namespace {

// A move larger than this is no hand's; clamping keeps the sums far from integer overflow.
constexpr int kMaxMoveCounts = 1 << 20;
// How long the eyes wait for the driver to take a pointer move before planning the next one
// anyway (a device that dropped the report, a driver that is not fed).
constexpr Micros kPointerWaitMicros = 50 * kMicrosPerMs;

struct Counts {
  int x = 0, y = 0;
};

HandSegment& segment_at(Hand& h, int i) { return h.segments[(h.first + i) % kHandSegments]; }
const HandSegment& segment_at(const Hand& h, int i) { return h.segments[(h.first + i) % kHandSegments]; }

// The counts of one axis of a segment due at `now`: spread linearly over the span; a span of 0
// is due at once.
int due_counts(int total, const HandSegment& s, Micros now) {
  if (now >= s.end || s.end <= s.start) return total;
  if (now <= s.start) return 0;
  return static_cast<int>(static_cast<int64_t>(total) * (now - s.start) / (s.end - s.start));
}

// Takes what every started segment owes by now and drops the segments that are done.
Counts take_due(Hand& h, Micros now) {
  Counts taken;
  for (int i = 0; i < h.count; ++i) {
    HandSegment& s = segment_at(h, i);
    if (now < s.start) break;  // segments follow each other: the rest start later still
    int due_x = due_counts(s.dx, s, now);
    int due_y = due_counts(s.dy, s, now);
    taken.x += due_x - s.done_x;
    taken.y += due_y - s.done_y;
    s.done_x = due_x;
    s.done_y = due_y;
  }
  while (h.count > 0 && now >= segment_at(h, 0).end) {
    h.first = (h.first + 1) % kHandSegments;
    --h.count;
  }
  return taken;
}

// Counts at the default resolution to the device's: 2^(code-2) device counts for each, the
// fraction kept in quarter counts (truncated toward zero, so the sign of the remainder follows
// the motion's).
int to_resolution(int counts, int code, int& quarters) {
  int64_t q = static_cast<int64_t>(counts) * (1 << code) + quarters;
  int64_t out = q / 4;
  quarters = static_cast<int>(q - out * 4);
  return static_cast<int>(out);
}

// The mickeys a report of n counts (n >= 0) carries: with 2:1 scaling, what the device's table
// makes of them, saturated at 255 as its stream report is.
int reported_mickeys(int n, bool scaling) { return scaling ? ps2_scale_2to1(Ps2Counter{n, false}).value : n; }

// The counts (at most cap, toward the goal) that bring one axis of the driver's position
// closest to the target through its ratio, remainder and range. A tie goes to the lower
// position: cells are found by truncation, so of two positions 4 pixels either side of a cell's
// centre the lower one is in the cell. Staying put is always a candidate and a move is made only
// when it is strictly better by (distance, position), so the distance never grows and the pointer
// settles instead of swinging about the target.
struct Axis {
  int pos, rem, ratio, lo, hi;
};

int plan_axis(const Axis& a, int target, int cap, bool scaling) {
  if (a.ratio <= 0 || a.lo > a.hi) return 0;
  int goal = std::clamp(target, a.lo, a.hi);
  if (a.pos == goal) return 0;
  int dir = goal > a.pos ? 1 : -1;
  int best = 0;
  int best_pos = a.pos;
  int best_error = std::abs(goal - a.pos);
  for (int n = 1; n <= cap; ++n) {
    int mickeys = dir * reported_mickeys(n, scaling);
    int moved = std::clamp(a.pos + mouse_mickey_step(mickeys, a.ratio, a.rem).pixels, a.lo, a.hi);
    int error = std::abs(goal - moved);
    if (error < best_error || (error == best_error && moved < best_pos)) {
      best = n;
      best_pos = moved;
      best_error = error;
    }
    if ((moved - goal) * dir > 0 && error > best_error) break;  // past the goal, and only further
  }
  return dir * best;
}

int pointer_cap(const Hand& h, int max_count) {
  return h.pointer_speed > 0 && h.pointer_speed < max_count ? h.pointer_speed : max_count;
}

Counts plan_pointer(const Hand& h, const PointerInfo& eyes, int cap, bool scaling) {
  Counts c;
  if (!eyes.installed) return c;
  c.x = plan_axis(Axis{eyes.x, eyes.rem_x, eyes.ratio_x, eyes.min_x, eyes.max_x}, h.target_x, cap, scaling);
  c.y = plan_axis(Axis{eyes.y, eyes.rem_y, eyes.ratio_y, eyes.min_y, eyes.max_y}, h.target_y, cap, scaling);
  return c;
}

bool waiting_for_driver(const Hand& h, const PointerInfo& eyes, Micros now) {
  return h.awaiting_report && eyes.reports == h.reports_seen && now - h.awaiting_since < kPointerWaitMicros;
}

// The pointer's move for this sample, looking at the cursor as the driver has it now.
Counts pointer_move(Pc& pc, int cap, bool scaling) {
  Hand& h = pc.hand;
  PointerInfo eyes = mouse_driver_pointer(pc);
  Micros now = clock_now(pc);
  if (waiting_for_driver(h, eyes, now)) return Counts{};
  h.awaiting_report = false;
  Counts c = plan_pointer(h, eyes, cap, scaling);
  if (c.x != 0 || c.y != 0) {
    h.awaiting_report = true;
    h.reports_seen = eyes.reports;
    h.awaiting_since = now;
  }
  return c;
}

int pending(const Hand& h, bool x_axis) {
  int64_t sum = x_axis ? h.carry_x : h.carry_y;
  for (int i = 0; i < h.count; ++i) {
    const HandSegment& s = segment_at(h, i);
    sum += x_axis ? s.dx - s.done_x : s.dy - s.done_y;
  }
  return static_cast<int>(sum);
}

}  // namespace

void hand_reset(Pc& pc) { pc.hand = {}; }

void hand_move(Pc& pc, int dx, int dy, Micros span) {
  Hand& h = pc.hand;
  Micros now = clock_now(pc);
  dx = std::clamp(dx, -kMaxMoveCounts, kMaxMoveCounts);
  dy = std::clamp(dy, -kMaxMoveCounts, kMaxMoveCounts);
  if (span < 0) span = 0;
  if (h.count == kHandSegments) {
    // No room: the newest segment takes the motion on, restarted from now with what it still
    // owes, so that nothing already taken is taken again.
    HandSegment& last = segment_at(h, h.count - 1);
    if (now > last.start) {
      last.dx -= last.done_x;
      last.dy -= last.done_y;
      last.done_x = last.done_y = 0;
      last.start = now;
      if (last.end < now) last.end = now;
    }
    last.dx = std::clamp(last.dx + dx, -kMaxMoveCounts, kMaxMoveCounts);
    last.dy = std::clamp(last.dy + dy, -kMaxMoveCounts, kMaxMoveCounts);
    last.end += span;
    return;
  }
  Micros start = now;
  if (h.count > 0 && segment_at(h, h.count - 1).end > start) start = segment_at(h, h.count - 1).end;
  HandSegment& s = segment_at(h, h.count++);
  s = HandSegment{dx, dy, start, start + span, 0, 0};
}

void hand_buttons(Pc& pc, uint8_t buttons) { pc.hand.buttons = buttons; }

void hand_point_at(Pc& pc, int x, int y, int speed) {
  Hand& h = pc.hand;
  h.pointing = true;
  h.target_x = x;
  h.target_y = y;
  h.pointer_speed = speed > 0 ? speed : 0;
}

void hand_stop_pointing(Pc& pc) {
  pc.hand.pointing = false;
  pc.hand.awaiting_report = false;
}

bool hand_busy(const Pc& pc) {
  const Hand& h = pc.hand;
  if (h.count > 0 || h.carry_x != 0 || h.carry_y != 0) return true;
  if (!h.pointing) return false;
  PointerInfo eyes = mouse_driver_pointer(pc);
  if (waiting_for_driver(h, eyes, clock_now(pc))) return true;
  Counts c = plan_pointer(h, eyes, pointer_cap(h, h.last_max_count), h.last_scaling_2to1);
  return c.x != 0 || c.y != 0;
}

HandSample hand_sample(Pc& pc, const HandLimits& limits) {
  Hand& h = pc.hand;
  int cap = limits.max_count > 0 ? limits.max_count : 1;
  int code = std::clamp(limits.resolution_code, 0, 3);
  h.last_max_count = cap;
  h.last_scaling_2to1 = limits.scaling_2to1;

  Counts taken = take_due(h, clock_now(pc));
  int owed_x = h.carry_x + to_resolution(taken.x, code, h.quarter_x);
  int owed_y = h.carry_y + to_resolution(taken.y, code, h.quarter_y);
  // The pointer moves the mouse only while no relative motion is being made, so the two never
  // add up to more than either meant.
  if (h.pointing && owed_x == 0 && owed_y == 0) {
    Counts p = pointer_move(pc, pointer_cap(h, cap), limits.scaling_2to1);
    owed_x = p.x;
    owed_y = p.y;
  }
  HandSample s;
  s.dx = std::clamp(owed_x, -cap, cap);
  s.dy = std::clamp(owed_y, -cap, cap);
  h.carry_x = owed_x - s.dx;
  h.carry_y = owed_y - s.dy;
  s.buttons = h.buttons;
  return s;
}

void hand_state(const Pc& pc, std::string& out) {
  const Hand& h = pc.hand;
  char text[192];
  std::snprintf(text, sizeof text, "hand.buttons=%u\nhand.pending_x=%d\nhand.pending_y=%d\nhand.pointing=%d\nhand.target=%d,%d\n",
                h.buttons, pending(h, true), pending(h, false), h.pointing ? 1 : 0, h.target_x, h.target_y);
  out += text;
}
