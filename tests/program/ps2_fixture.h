// The PS/2 screens on the headless PC: the driver tests' fixture on a PS/2 mouse, with the way
// into the attribute screen, the places where its loops wait for a key, the REPORT STATUS panel,
// and the device's state lines.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "driver_test_fixture.h"
#include "keyboard.h"
#include "machine.h"
#include "mouse_driver.h"
#include "video.h"

inline const PcSetup kPs2Color{MouseType::Ps2, DisplayType::Color, "main_ps2_color.txt", "Ps2Color"};
// No golden main screen is stored for this one: main_screen_back is not for it.
inline const PcSetup kPs2Mono{MouseType::Ps2, DisplayType::Mono, "", "Ps2Mono"};
// No golden main screen is stored for this one either.
inline const PcSetup kPcMouseMono{MouseType::PcMouse, DisplayType::Mono, "", "PcMouseMono"};

// Every configuration with a stored main screen, and every configuration there is.
#define ZEM_GOLDEN_SETUPS ::testing::Values(kSerialColor, kPcMouseColor, kPs2Color, kSerialMono), case_name<PcSetup>
#define ZEM_EVERY_SETUP                                                                                    \
  ::testing::Values(kSerialColor, kSerialMono, kPcMouseColor, kPcMouseMono, kPs2Color, kPs2Mono), \
      case_name<PcSetup>

constexpr int kPs2AttrButton = 13;  // "PS/2 Mouse Attr."

// The choice lists from row 8, as far as the pointer is confined in each.
constexpr CellBox kRateList{3, 44, 8, 10};
constexpr CellBox kResolutionList{3, 53, 8, 9};
constexpr CellBox kPackageList{3, 41, 8, 10};
constexpr CellBox kCommandList{3, 48, 8, 11};

class Ps2Test : public DriverTest {
 protected:
  void start_ps2(const PcSetup& setup = kPs2Color) { start_on(setup); }

  // A click on the grid button, then the sub-menu waiting for a choice.
  void open_menu() {
    click_button(kPs2AttrButton);
    ASSERT_TRUE(menu_waiting()) << s().screen_text();
  }

  // The sub-menu waits for a choice: every key typed has been read, the pointer is confined to
  // the menu (rows 2-6, columns 4-56) and the text cursor stands behind the menu's prompt, where
  // a pass of the menu puts it once it has placed the pointer.
  bool menu_waiting(int limit_ms = 10000) { return waiting_at(33, 1, {4, 56, 2, 6}, limit_ms); }
  // A choice list waits behind its prompt, the pointer confined to the list's columns and rows.
  bool list_waiting(int col, int row, CellBox list, int limit_ms = 10000) {
    return waiting_at(col, row, list, limit_ms);
  }
  // The sample-rate list (of the attribute menu or the Report Rate test) behind its prompt at
  // (17, 10); the command list of Mouse Commands behind its prompt at (3, 12).
  bool rate_list_waiting(int limit_ms = 10000) { return list_waiting(22, 10, kRateList, limit_ms); }
  bool commands_waiting(int limit_ms = 10000) { return list_waiting(8, 12, kCommandList, limit_ms); }
  bool waiting_at(int col, int row, CellBox box, int limit_ms) {
    return s().run_until(
        [this, col, row, box] {
          TextCursor c = video_cursor(s().pc());
          PointerInfo p = mouse_driver_pointer(s().pc());
          return c.visible && c.col == col && c.row == row && keyboard_idle(s().pc()) &&
                 keyboard_bios_keys_waiting(s().pc()) == 0 && p.min_x == box.left * 8 && p.max_x == box.right * 8 &&
                 p.min_y == box.top * 8 && p.max_y == box.bottom * 8;
        },
        limit_ms);
  }

  // Digit keys for the sub-menu and the lists that follow, then the sub-menu back.
  ::testing::AssertionResult choose(const std::string& keys, int limit_ms = 10000) {
    s().type(keys);
    if (menu_waiting(limit_ms)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the sub-menu did not come back after \"" << keys << "\":\n"
                                         << s().screen_text();
  }

  // The REPORT STATUS panel, rows 13-16 from column 1.
  std::string panel(int row) const { return s().text_at(1, row, 45); }
  ::testing::AssertionResult panel_shows(const std::string& enabled, const std::string& mode_and_resolution,
                                         const std::string& scaling_and_rate) const {
    if (panel(13) != "*****     REPORT     STATUS     *****        " || panel(14) != enabled ||
        panel(15) != mode_and_resolution || panel(16) != scaling_and_rate)
      return ::testing::AssertionFailure() << "the panel shows:\n"
                                           << panel(13) << "|\n" << panel(14) << "|\n" << panel(15) << "|\n"
                                           << panel(16) << "|";
    return ::testing::AssertionSuccess();
  }

  // The row-23 prompt of the attribute screen.
  std::string prompt() const { return s().text_at(1, 23, 35); }

  // The device stops answering (or answers everything with FEh) from now on. From power-on a
  // faulty device would send no motion or buttons, and the attribute screen could not be reached
  // with the mouse at all.
  void fault(Fault f) { s().pc().config.fault = f; }
};

inline const char* fault_text(Fault f) {
  switch (f) {
    case Fault::None: return "None";
    case Fault::Ps2Silent: return "Silent";
    case Fault::Ps2Resend: return "Resend";
    case Fault::RtcAlarm: return "RtcAlarm";
    case Fault::RtcNoAlarm: return "RtcNoAlarm";
  }
  return "BadFault";
}
inline std::string fault_name(const ::testing::TestParamInfo<Fault>& info) { return fault_text(info.param); }
inline void PrintTo(Fault f, std::ostream* os) { *os << fault_text(f); }

inline const char kMousePrompt[] = "LEFT Button or KEY to select.      ";
inline const char kKeyPrompt[] = "Press KEY to select.               ";
