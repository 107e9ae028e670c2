#include "machine.h"
#include "mouse_driver.h"

// The PS/2 feed is not built yet: in PS/2 mode the driver receives nothing.
void mouse_driver_ps2_install(Pc&) {}
