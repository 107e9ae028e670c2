#include "clock.h"

#include <cassert>

#include "machine.h"

static TimerSlot& slot(Pc& pc, TimerId id) { return pc.clock.slots[static_cast<int>(id)]; }
static const TimerSlot& slot(const Pc& pc, TimerId id) { return pc.clock.slots[static_cast<int>(id)]; }

Micros clock_now(const Pc& pc) { return pc.clock.now; }

void timer_arm(Pc& pc, TimerId id, Micros due) {
  assert(id < TimerId::Count);
  TimerSlot& s = slot(pc, id);
  s.due = due;
  s.seq = pc.clock.next_seq++;
  s.armed = true;
}

void timer_arm_in(Pc& pc, TimerId id, Micros delay) { timer_arm(pc, id, pc.clock.now + delay); }

void timer_disarm(Pc& pc, TimerId id) { slot(pc, id).armed = false; }

bool timer_armed(const Pc& pc, TimerId id) { return slot(pc, id).armed; }

Micros timer_due(const Pc& pc, TimerId id) {
  const TimerSlot& s = slot(pc, id);
  return s.armed ? s.due : kNever;
}

TimerId clock_next(const Pc& pc) {
  TimerId best = TimerId::Count;
  const TimerSlot* best_slot = nullptr;
  for (int i = 0; i < static_cast<int>(TimerId::Count); ++i) {
    const TimerSlot& s = pc.clock.slots[i];
    if (!s.armed) continue;
    if (!best_slot || s.due < best_slot->due || (s.due == best_slot->due && s.seq < best_slot->seq)) {
      best = static_cast<TimerId>(i);
      best_slot = &s;
    }
  }
  return best;
}

Micros clock_next_due(const Pc& pc) {
  TimerId id = clock_next(pc);
  return id == TimerId::Count ? kNever : slot(pc, id).due;
}
