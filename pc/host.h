// The one narrow interface through which the PC reaches its host. Everything is called on the
// thread that runs the PC, at an instruction boundary. The defaults are those of a headless host
// that needs nothing: virtual time runs as fast as it can and nothing is shown.
#pragma once

#include <cstddef>
#include <cstdint>

#include "clock.h"

struct Pc;

struct Host {
  virtual ~Host() = default;

  // Once per frame, at the start of the vertical retrace: present the screen if it changed, take
  // the host's own steps (a script's next command).
  virtual void frame(Pc&) {}

  // A deadline the host set with the Host timer has come.
  virtual void wake(Pc&) {}

  // The PC is about to let virtual time reach `target` (to run the next event, or to skip ahead
  // while the program polls). An interactive host sleeps until the wall clock catches up, taking
  // host input meanwhile, and may return early (never below the current time) when input came.
  // Returns the time the PC may advance to.
  virtual Micros pace(Pc&, Micros target) { return target; }

  // DOS standard output before the program first touches the video (code page 437 bytes).
  virtual void console_out(Pc&, const uint8_t*, size_t) {}

  // The speaker: BEL written through the teletype, or DOS's buffered input refusing a key.
  virtual void beep(Pc&) {}
};
