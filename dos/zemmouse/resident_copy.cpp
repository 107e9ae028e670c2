// The resident part of ZEMMOUSE.COM that is not the driver (see resident_copy.h).
#include "resident_copy.h"

#include "mouse_driver.h"

namespace {

// One driver on a DOS machine.
constinit MouseDriver driver;

void unload_call(ResidentFrame& frame) { frame.ax = mouse_driver_unload() ? 1 : 0; }

}  // namespace

MouseDriver& mouse_driver_data() { return driver; }

FarPtr resident_unload_entry() { return resident_far_entry(unload_call); }
