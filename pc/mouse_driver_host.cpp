/*
 * Carries one emulated PC's mouse driver: it loads the driver from the PC's configuration,
 * forwards device reports and the serial search to it, and copies its state out for hosts. The
 * driver's own calls take no Pc, so each forwarding function holds a ResidentPcScope for pc while
 * the call runs. The two readers take the state straight from pc.mouse_driver and need no scope.
 * Boot clears that state first, so a PC without a driver reads as not installed.
 */
#include "mouse_driver_host.h"

#include <cstdarg>
#include <cstdio>

#include "machine.h"

namespace {

// The default takes Vendor and also None, but boot returns on None before it calls this.
DriverVariant variant_of(DriverKind kind) {
  switch (kind) {
    case DriverKind::Old: return DriverVariant::Old;
    case DriverKind::Other: return DriverVariant::Other;
    default: return DriverVariant::Vendor;
  }
}

DriverMouse mouse_of(MouseType mouse) {
  switch (mouse) {
    case MouseType::Serial: return DriverMouse::Serial;
    case MouseType::PcMouse: return DriverMouse::PcMouse;
    default: return DriverMouse::Ps2;
  }
}

// One line of the state: driver.KEY=VALUE.
__attribute__((format(printf, 3, 4))) void append(std::string& out, const char* key, const char* format, ...) {
  // A longer value is cut to 63 characters. The longest numeric one, the region's four ints, needs
  // at most 47: four times 11 plus three commas.
  char value[64];
  va_list args;
  va_start(args, format);
  std::vsnprintf(value, sizeof value, format, args);
  va_end(args);
  out += "driver.";
  out += key;
  out += "=";
  out += value;
  out += "\n";
}

}  // namespace

// The mouse is the one the board was built with (the driver's command line names it); the
// serial mouse sits on COM1, IRQ 4.
void mouse_driver_boot(Pc& pc) {
  // Cleared before the None test, so nothing from an earlier boot survives when no driver is
  // loaded.
  pc.mouse_driver = {};
  if (pc.config.driver == DriverKind::None) return;  // nothing resident: INT 33h stays 0000:0000
  DriverOptions options;
  options.variant = variant_of(pc.config.driver);
  options.mouse = mouse_of(pc.config.mouse);
  ResidentPcScope scope(pc);
  mouse_driver_load(options);
}

// A reference to the resident PC's live state, not a copy: writes through it change that PC.
MouseDriver& mouse_driver_data() { return machine_resident_pc().mouse_driver; }

void mouse_driver_report(Pc& pc, int dx, int dy, uint8_t buttons) {
  ResidentPcScope scope(pc);
  // Three arguments pick the driver's own overload, so this is no recursion.
  mouse_driver_report(dx, dy, buttons);
}

SerialFound mouse_driver_find_serial(Pc& pc, const SerialSetup& setup) {
  ResidentPcScope scope(pc);
  return mouse_driver_find_serial(setup);
}

PointerInfo mouse_driver_pointer(const Pc& pc) {
  const MouseDriver& d = pc.mouse_driver;
  PointerInfo p;
  p.installed = d.installed;
  p.x = d.x;
  p.y = d.y;
  p.ratio_x = d.ratio_x;
  p.ratio_y = d.ratio_y;
  p.rem_x = d.rem_x;
  p.rem_y = d.rem_y;
  p.min_x = d.min_x;
  p.max_x = d.max_x;
  p.min_y = d.min_y;
  p.max_y = d.max_y;
  p.reports = d.packets;
  p.mickeys_x = d.mickeys_x;
  p.mickeys_y = d.mickeys_y;
  return p;
}

void mouse_driver_state(const Pc& pc, std::string& out) {
  const MouseDriver& d = pc.mouse_driver;
  append(out, "installed", "%d", d.installed ? 1 : 0);
  // Without a driver the dump is the single line driver.installed=0.
  if (!d.installed) return;
  append(out, "mode", "%u", d.mode);
  append(out, "button_count", "%u", d.button_count);
  append(out, "buttons", "%u", d.buttons);
  append(out, "x", "%d", d.x);
  append(out, "y", "%d", d.y);
  append(out, "reported_x", "%d", mouse_reported_x(d));
  append(out, "reported_y", "%d", mouse_reported_y(d));
  append(out, "min_x", "%d", d.min_x);
  append(out, "max_x", "%d", d.max_x);
  append(out, "min_y", "%d", d.min_y);
  append(out, "max_y", "%d", d.max_y);
  append(out, "ratio_x", "%d", d.ratio_x);
  append(out, "ratio_y", "%d", d.ratio_y);
  append(out, "cursor_flag", "%d", d.cursor_flag);
  // Only a counter of exactly 0 counts as visible; after two unmatched hides from 0 it is -2 and
  // this prints 0.
  append(out, "cursor_visible", "%d", d.cursor_flag == 0 ? 1 : 0);
  append(out, "text_cursor", "%s", d.hardware_cursor ? "hardware" : "software");
  append(out, "screen_mask", "%04X", d.screen_mask);
  append(out, "cursor_mask", "%04X", d.cursor_mask);
  append(out, "motion_x", "%d", d.motion_x);
  append(out, "motion_y", "%d", d.motion_y);
  append(out, "call_mask", "%04X", d.call_mask);
  append(out, "handler", "%04X:%04X", d.handler.seg, d.handler.off);
  append(out, "region_armed", "%d", d.region_armed ? 1 : 0);
  append(out, "region", "%d,%d,%d,%d", d.region_left, d.region_top, d.region_right, d.region_bottom);
  static const char* const kNames[] = {"left", "right", "middle"};
  char key[32];
  // Index b matches button bit 1 << b, so the names must stay in the order left, right, middle.
  for (int b = 0; b < 3; ++b) {
    const MouseButtonRecord& rec = d.button[b];
    std::snprintf(key, sizeof key, "%s_presses", kNames[b]);
    append(out, key, "%u", rec.presses);
    std::snprintf(key, sizeof key, "%s_releases", kNames[b]);
    append(out, key, "%u", rec.releases);
    std::snprintf(key, sizeof key, "%s_press_at", kNames[b]);
    append(out, key, "%d,%d", rec.press_x, rec.press_y);
    std::snprintf(key, sizeof key, "%s_release_at", kNames[b]);
    append(out, key, "%d,%d", rec.release_x, rec.release_y);
  }
  append(out, "reports", "%u", d.packets);
}
