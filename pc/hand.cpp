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
// A tracked pointer's move is made over the time since the report before, at most this long (a
// pointer still for a while and then moved was not moving all that time).
constexpr Micros kPathSpanMaxMicros = 50 * kMicrosPerMs;
// How long counts sent may take to reach the driver: a 5-byte serial report takes 42 ms on the
// line. Longer, and nothing comes of them.
constexpr Micros kDeliveryWaitMicros = 100 * kMicrosPerMs;
// The most a correction moves the cursor in one report, on each axis: a text cell.
constexpr int kCorrectionPixels = 8;
// With 2:1 scaling a report of more counts than this overflows (the device doubles them).
constexpr int kScaledMaxCount = 127;

struct Counts {
  int x = 0, y = 0;
};

// A queue of segments: the relative motions (counts) or a tracked pointer's path (pixels).
struct Ring {
  HandSegment* segments;
  int& first;
  int& count;
  HandSegment& at(int i) const { return segments[(first + i) % kHandSegments]; }
};
Ring moves_of(Hand& h) { return Ring{h.segments, h.first, h.count}; }
Ring path_of(Hand& h) { return Ring{h.path, h.path_first, h.path_count}; }

// The counts of one axis of a segment due at `now`: spread linearly over the span; a span of 0
// is due at once.
int due_counts(int total, const HandSegment& s, Micros now) {
  if (now >= s.end || s.end <= s.start) return total;
  if (now <= s.start) return 0;
  return static_cast<int>(static_cast<int64_t>(total) * (now - s.start) / (s.end - s.start));
}

// Takes what every started segment owes by now and drops the segments that are done.
Counts take_due(Ring r, Micros now) {
  Counts taken;
  for (int i = 0; i < r.count; ++i) {
    HandSegment& s = r.at(i);
    if (now < s.start) break;  // segments follow each other: the rest start later still
    int due_x = due_counts(s.dx, s, now);
    int due_y = due_counts(s.dy, s, now);
    taken.x += due_x - s.done_x;
    taken.y += due_y - s.done_y;
    s.done_x = due_x;
    s.done_y = due_y;
  }
  while (r.count > 0 && now >= r.at(0).end) {
    r.first = (r.first + 1) % kHandSegments;
    --r.count;
  }
  return taken;
}

// The pointer's moves due by now. Each started when it was reported, whether the one before is
// done or not, so that the path is made as it was reported, one report later, and a pause never
// delays what follows it; the moves that are done are dropped.
Counts take_path(Hand& h, Micros now) {
  Ring r = path_of(h);
  Counts taken;
  int kept = 0;
  for (int i = 0; i < r.count; ++i) {
    HandSegment s = r.at(i);
    int due_x = due_counts(s.dx, s, now);
    int due_y = due_counts(s.dy, s, now);
    taken.x += due_x - s.done_x;
    taken.y += due_y - s.done_y;
    s.done_x = due_x;
    s.done_y = due_y;
    if (now < s.end) r.at(kept++) = s;
  }
  r.count = kept;
  return taken;
}

// A segment queued: after the ones still running, or (overlapping) from now.
enum class Queue : uint8_t { After, Overlapping };
void append(Ring r, int dx, int dy, Micros now, Micros span, Queue queue = Queue::After) {
  dx = std::clamp(dx, -kMaxMoveCounts, kMaxMoveCounts);
  dy = std::clamp(dy, -kMaxMoveCounts, kMaxMoveCounts);
  if (span < 0) span = 0;
  if (r.count == kHandSegments) {
    // No room: the newest segment takes the motion on, restarted from now with what it still
    // owes, so that nothing already taken is taken again.
    HandSegment& last = r.at(r.count - 1);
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
  if (queue == Queue::After && r.count > 0 && r.at(r.count - 1).end > start) start = r.at(r.count - 1).end;
  r.at(r.count++) = HandSegment{dx, dy, start, start + span, 0, 0};
}

// What the segments still owe on one axis.
int64_t still_owed(const HandSegment* segments, int first, int count, bool x_axis) {
  int64_t sum = 0;
  for (int i = 0; i < count; ++i) {
    const HandSegment& s = segments[(first + i) % kHandSegments];
    sum += x_axis ? s.dx - s.done_x : s.dy - s.done_y;
  }
  return sum;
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
int signed_mickeys(int counts, bool scaling) {
  return counts < 0 ? -reported_mickeys(-counts, scaling) : reported_mickeys(counts, scaling);
}

// The counts whose report carries the mickeys nearest to `mickeys` (the fewer of two as near).
int counts_for(int mickeys, bool scaling) {
  if (!scaling) return mickeys;
  int wanted = std::abs(mickeys);
  int n = wanted / 2;  // from 6 counts on the device doubles them
  if (wanted < 12) {
    n = 0;
    for (int c = 1; c <= 6; ++c)
      if (std::abs(reported_mickeys(c, true) - wanted) < std::abs(reported_mickeys(n, true) - wanted)) n = c;
  }
  return mickeys < 0 ? -n : n;
}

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
  int64_t sum = (x_axis ? h.carry_x : h.carry_y) + still_owed(h.segments, h.first, h.count, x_axis);
  return static_cast<int>(sum);
}

// --- a tracked pointer ---------------------------------------------------------------------------

// Where the driver's cursor ends after a report of `counts` on one axis.
int landing(const Axis& a, int counts, bool scaling) {
  return std::clamp(a.pos + mouse_mickey_step(signed_mickeys(counts, scaling), a.ratio, a.rem).pixels, a.lo, a.hi);
}

// The counts to add to a report of `base` counts that bring the cursor nearer the goal: at most
// kCorrectionPixels from where base alone takes it, within cap counts, and only when strictly
// nearer by (distance, position), as the seeking hand decides (so it settles, never swinging
// about a goal it cannot land on).
int correction(const Axis& a, int base, int goal, int cap, bool scaling) {
  if (a.ratio <= 0 || a.lo > a.hi) return 0;
  goal = std::clamp(goal, a.lo, a.hi);
  int from = landing(a, base, scaling);
  if (from == goal) return 0;
  int dir = goal > from ? 1 : -1;
  int best = 0;
  int best_pos = from;
  int best_error = std::abs(goal - from);
  for (int k = 1; std::abs(base + dir * k) <= cap; ++k) {
    int moved = landing(a, base + dir * k, scaling);
    if (std::abs(moved - from) > kCorrectionPixels) break;
    int error = std::abs(goal - moved);
    if (error < best_error || (error == best_error && moved < best_pos)) {
      best = k;
      best_pos = moved;
      best_error = error;
    }
    if ((moved - goal) * dir > 0 && error > best_error) break;  // past the goal, and only further
  }
  return dir * best;
}

// The driver turned `mickeys` into `pixels` of motion from remainder rem0 to rem1 exactly when
// nothing held the cursor back or moved it: mickeys * 8 + rem0 = pixels * ratio + rem1.
bool followed(int64_t mickeys, int64_t pixels, int rem0, int rem1, int ratio) {
  return mickeys * 8 + rem0 == pixels * ratio + rem1;
}

// The look at the driver at a sample: what it took since the last one and what came of it.
void look(Hand& h, const PointerInfo& eyes, Micros now) {
  HandLook& l = h.look;
  if (!eyes.installed) {
    l.valid = false;
    h.owed_x = h.owed_y = 0;
    return;
  }
  if (l.valid) {
    int64_t mx = eyes.mickeys_x - l.mickeys_x, my = eyes.mickeys_y - l.mickeys_y;
    int64_t px = eyes.x - l.x, py = eyes.y - l.y;
    h.owed_x -= mx;
    h.owed_y -= my;
    if (eyes.ratio_x != l.ratio_x || eyes.ratio_y != l.ratio_y)
      h.following = false;
    else if (mx != 0 || my != 0 || px != 0 || py != 0)
      h.following = followed(mx, px, l.rem_x, eyes.rem_x, l.ratio_x) && followed(my, py, l.rem_y, eyes.rem_y, l.ratio_y);
  }
  if ((h.owed_x != 0 || h.owed_y != 0) && now - h.owed_since >= kDeliveryWaitMicros) {
    if (eyes.reports == h.owed_reports) h.following = false;  // nothing came of them
    h.owed_x = h.owed_y = 0;  // what is still to come is judged by what it does
  }
  l = HandLook{true, eyes.x, eyes.y, eyes.rem_x, eyes.rem_y, eyes.ratio_x, eyes.ratio_y, eyes.mickeys_x, eyes.mickeys_y};
}

bool may_correct(const Hand& h, const PointerInfo& eyes) {
  return h.following && eyes.installed && h.look.valid && h.owed_x == 0 && h.owed_y == 0 && h.carry_x == 0 &&
         h.carry_y == 0 && h.count == 0;
}

// The pointer's position as far as its path has been taken.
int path_done(const Hand& h, bool x_axis) {
  int64_t left = still_owed(h.path, h.path_first, h.path_count, x_axis);
  return static_cast<int>((x_axis ? h.target_x : h.target_y) - left);
}

// Pixels of the pointer's path to counts on one axis, through the ratio (eighths of a mickey
// carried) and the scaling (what it cannot make carried as well).
int path_counts(int pixels, int ratio, bool scaling, int& eighths) {
  if (ratio <= 0) ratio = 8;  // a driver that moves nothing still has a mouse under the hand
  int64_t e = static_cast<int64_t>(pixels) * ratio + eighths;
  int64_t mickeys = std::clamp<int64_t>(e / 8, -kMaxMoveCounts, kMaxMoveCounts);
  int counts = counts_for(static_cast<int>(mickeys), scaling);
  e -= static_cast<int64_t>(signed_mickeys(counts, scaling)) * 8;
  eighths = static_cast<int>(std::clamp<int64_t>(e, -8 * kMaxMoveCounts, 8 * kMaxMoveCounts));
  return counts;
}

// The tracked pointer's counts for this sample: its path due by now, and a correction.
Counts track(Pc& pc, const PointerInfo& eyes, int cap, bool scaling) {
  Hand& h = pc.hand;
  Micros now = clock_now(pc);
  look(h, eyes, now);
  Counts px = take_path(h, now);
  Counts c;
  c.x = path_counts(px.x, eyes.ratio_x, scaling, h.eighths_x);
  c.y = path_counts(px.y, eyes.ratio_y, scaling, h.eighths_y);
  if (may_correct(h, eyes)) {
    c.x += correction(Axis{eyes.x, eyes.rem_x, eyes.ratio_x, eyes.min_x, eyes.max_x}, c.x, path_done(h, true), cap, scaling);
    c.y += correction(Axis{eyes.y, eyes.rem_y, eyes.ratio_y, eyes.min_y, eyes.max_y}, c.y, path_done(h, false), cap, scaling);
  }
  return c;
}

// Counts sent to the driver, owed until it has taken them.
void owe(Hand& h, const PointerInfo& eyes, int dx, int dy, bool scaling, Micros now) {
  if (dx == 0 && dy == 0) return;
  if (h.owed_x == 0 && h.owed_y == 0) {
    h.owed_since = now;
    h.owed_reports = eyes.reports;
  }
  h.owed_x += signed_mickeys(dx, scaling);
  h.owed_y += signed_mickeys(dy, scaling);
}

void stop_tracking(Hand& h) {
  h.tracking = false;
  h.path_count = 0;
  h.owed_x = h.owed_y = 0;
  h.look.valid = false;
}

}  // namespace

void hand_reset(Pc& pc) { pc.hand = {}; }

void hand_move(Pc& pc, int dx, int dy, Micros span) {
  Hand& h = pc.hand;
  if (h.tracking) stop_tracking(h);
  append(moves_of(h), dx, dy, clock_now(pc), span);
}

void hand_buttons(Pc& pc, uint8_t buttons) { pc.hand.buttons = buttons; }

void hand_track_pointer(Pc& pc, int x, int y) {
  Hand& h = pc.hand;
  Micros now = clock_now(pc);
  x = std::clamp(x, -kMaxMoveCounts, kMaxMoveCounts);
  y = std::clamp(y, -kMaxMoveCounts, kMaxMoveCounts);
  if (!h.tracking) {
    // The hand takes up the pointer: from where the cursor is to the pointer, at once.
    h.pointing = false;
    h.awaiting_report = false;
    h.tracking = true;
    h.following = true;
    h.path_count = 0;
    h.eighths_x = h.eighths_y = 0;
    h.owed_x = h.owed_y = 0;
    h.look.valid = false;
    PointerInfo eyes = mouse_driver_pointer(pc);
    if (eyes.installed) append(path_of(h), x - eyes.x, y - eyes.y, now, 0, Queue::Overlapping);
  } else if (x != h.target_x || y != h.target_y) {
    Micros span = std::min(now - h.pointer_at, kPathSpanMaxMicros);
    append(path_of(h), x - h.target_x, y - h.target_y, now, span, Queue::Overlapping);
  }
  h.target_x = x;
  h.target_y = y;
  h.pointer_at = now;
}

void hand_point_at(Pc& pc, int x, int y, int speed) {
  Hand& h = pc.hand;
  if (h.tracking) stop_tracking(h);
  h.pointing = true;
  h.target_x = x;
  h.target_y = y;
  h.pointer_speed = speed > 0 ? speed : 0;
}

void hand_stop_pointing(Pc& pc) {
  Hand& h = pc.hand;
  h.pointing = false;
  h.awaiting_report = false;
  stop_tracking(h);
}

bool hand_busy(const Pc& pc) {
  const Hand& h = pc.hand;
  if (h.count > 0 || h.carry_x != 0 || h.carry_y != 0) return true;
  if (h.tracking) {
    if (h.path_count > 0) return true;
    if ((h.owed_x != 0 || h.owed_y != 0) && clock_now(pc) - h.owed_since < kDeliveryWaitMicros) return true;
    PointerInfo eyes = mouse_driver_pointer(pc);
    if (!may_correct(h, eyes)) return false;
    int cap = h.last_scaling_2to1 ? std::min(h.last_max_count, kScaledMaxCount) : h.last_max_count;
    return correction(Axis{eyes.x, eyes.rem_x, eyes.ratio_x, eyes.min_x, eyes.max_x}, 0, h.target_x, cap, h.last_scaling_2to1) != 0 ||
           correction(Axis{eyes.y, eyes.rem_y, eyes.ratio_y, eyes.min_y, eyes.max_y}, 0, h.target_y, cap, h.last_scaling_2to1) != 0;
  }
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
  Micros now = clock_now(pc);

  Counts taken = take_due(moves_of(h), now);
  int owed_x = h.carry_x + to_resolution(taken.x, code, h.quarter_x);
  int owed_y = h.carry_y + to_resolution(taken.y, code, h.quarter_y);
  // A sought target moves the mouse only while no relative motion is being made, so the two
  // never add up to more than either meant.
  if (h.pointing && owed_x == 0 && owed_y == 0) {
    Counts p = pointer_move(pc, pointer_cap(h, cap), limits.scaling_2to1);
    owed_x = p.x;
    owed_y = p.y;
  }
  PointerInfo eyes;
  if (h.tracking) {
    // Scaled reports stay within what the device can double.
    if (limits.scaling_2to1) cap = std::min(cap, kScaledMaxCount);
    eyes = mouse_driver_pointer(pc);
    Counts t = track(pc, eyes, cap, limits.scaling_2to1);
    owed_x += t.x;
    owed_y += t.y;
  }
  HandSample s;
  s.dx = std::clamp(owed_x, -cap, cap);
  s.dy = std::clamp(owed_y, -cap, cap);
  h.carry_x = owed_x - s.dx;
  h.carry_y = owed_y - s.dy;
  s.buttons = h.buttons;
  if (h.tracking) owe(h, eyes, s.dx, s.dy, limits.scaling_2to1, now);
  return s;
}

void hand_state(const Pc& pc, std::string& out) {
  const Hand& h = pc.hand;
  char text[256];
  std::snprintf(text, sizeof text,
                "hand.buttons=%u\nhand.pending_x=%d\nhand.pending_y=%d\nhand.pointing=%d\nhand.target=%d,%d\n"
                "hand.tracking=%d\nhand.following=%d\n",
                h.buttons, pending(h, true), pending(h, false), h.pointing ? 1 : 0, h.target_x, h.target_y,
                h.tracking ? 1 : 0, h.following ? 1 : 0);
  out += text;
}
