// The resident mouse driver (driver/mouse_driver.h) as the emulated PC carries it: the boot that
// loads it from the PC's configuration, and what hosts and tests see of it from outside (the
// hand's view of the pointer, the state dump), read from the PC's copy of its state.
//
// Provides: mouse_driver_boot, mouse_driver_pointer, mouse_driver_state, and the driver's own
// entries (a device report, the serial search) for one PC.
// Needs: the driver; the board's resident routines (resident.cpp).
#pragma once

#include <cstdint>
#include <string>

#include "mouse_driver.h"

struct Pc;

// ZEM_DRIVER and ZEM_MOUSE as the driver's options; with DriverKind::None nothing is loaded and
// the INT 33h vector stays 0000:0000.
void mouse_driver_boot(Pc& pc);

// The driver's entries, run for pc.
void mouse_driver_report(Pc& pc, int dx, int dy, uint8_t buttons);
SerialFound mouse_driver_find_serial(Pc& pc, const SerialSetup& setup);

struct PointerInfo {
  bool installed = false;
  int x = 0, y = 0;               // position in virtual pixels (not truncated)
  int ratio_x = 8, ratio_y = 16;  // mickeys per 8 pixels
  int rem_x = 0, rem_y = 0;
  int min_x = 0, max_x = 639, min_y = 0, max_y = 199;
  uint32_t reports = 0;           // device reports taken since boot
  int64_t mickeys_x = 0, mickeys_y = 0;  // the mickeys of those reports
};
PointerInfo mouse_driver_pointer(const Pc& pc);
void mouse_driver_state(const Pc& pc, std::string& out);
