#include "mouse_driver.h"

#include "machine.h"

void mouse_driver_boot(Pc& pc) { pc.mouse_driver = {}; }
void mouse_driver_report(Pc&, int, int, uint8_t) {}
PointerInfo mouse_driver_pointer(const Pc& pc) {
  const MouseDriver& d = pc.mouse_driver;
  return PointerInfo{d.x, d.y, d.ratio_x, d.ratio_y, d.rem_x, d.rem_y, d.min_x, d.max_x, d.min_y, d.max_y};
}
void mouse_driver_state(const Pc&, std::string&) {}
