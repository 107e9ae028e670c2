/*
 * Keeps the timer slots and caches which armed one comes first, so asking for it needs no scan.
 * Arming and disarming change a slot, then rescan; nothing here advances the time or fires a
 * timer.
 */
#include "clock.h"

#include <cassert>

#include "machine.h"

namespace {

TimerSlot& slot(Pc& pc, TimerId id) { return pc.clock.slots[static_cast<int>(id)]; }
const TimerSlot& slot(const Pc& pc, TimerId id) { return pc.clock.slots[static_cast<int>(id)]; }

// Finds the earliest armed slot again: a scan of the few slots, on arming and disarming only.
void find_next(Clock& clock) {
  clock.next = TimerId::Count;
  clock.next_due = kNever;
  const TimerSlot* best = nullptr;
  for (int i = 0; i < static_cast<int>(TimerId::Count); ++i) {
    const TimerSlot& s = clock.slots[i];
    if (!s.armed) continue;
    // Of two slots due at 500, seq 3 beats seq 7, whatever their places in the array.
    if (!best || s.due < best->due || (s.due == best->due && s.seq < best->seq)) {
      clock.next = static_cast<TimerId>(i);
      clock.next_due = s.due;
      best = &s;
    }
  }
}

}  // namespace

Micros clock_now(const Pc& pc) { return pc.clock.now; }

void timer_arm(Pc& pc, TimerId id, Micros due) {
  assert(id < TimerId::Count);
  TimerSlot& s = slot(pc, id);
  s.due = due;
  // Re-arming takes a new number too, so the timer goes behind those already waiting for the same
  // instant.
  s.seq = pc.clock.next_seq++;
  s.armed = true;
  find_next(pc.clock);
}

void timer_arm_in(Pc& pc, TimerId id, Micros delay) { timer_arm(pc, id, pc.clock.now + delay); }

void timer_disarm(Pc& pc, TimerId id) {
  slot(pc, id).armed = false;
  find_next(pc.clock);
}

bool timer_armed(const Pc& pc, TimerId id) { return slot(pc, id).armed; }

Micros timer_due(const Pc& pc, TimerId id) {
  const TimerSlot& s = slot(pc, id);
  // Disarming leaves the old due time in the slot, so armed must decide.
  return s.armed ? s.due : kNever;
}

TimerId clock_next(const Pc& pc) { return pc.clock.next; }

Micros clock_next_due(const Pc& pc) { return pc.clock.next_due; }
