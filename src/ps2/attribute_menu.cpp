#include "ps2/attribute_menu.h"

#include <runtime.h>

#include "mousedrv/mouse_call.h"
#include "ps2/choice_list.h"
#include "ps2/mouse_commands.h"
#include "ps2/pointing_service.h"
#include "ps2/ps2_screen.h"
#include "screen/text_screen.h"
#include "shell/main_loop.h"
#include "shell/main_screen.h"
#include "shell/program_entry.h"

namespace {

// Attributes (colour, monochrome). On monochrome the screen's texts blink (87h, not 07h).
constexpr uint8_t kTextColor = 0x0F, kTextMono = 0x87;
constexpr uint8_t kEnableErrorColor = 0x04, kEnableErrorMono = 0x87;
constexpr uint8_t kWaitColor = 0x8E, kWaitMono = 0x87;

// The screen covers the button grid and the message box: columns 0-56 of every row.
constexpr int kScreenWidth = 57;
constexpr int kGridRows = 18;

// The sub-menu: rows 2-6, items from column 4; left items up to column 25, right ones from 26.
constexpr int kMenuFirstRow = 2;
constexpr int kMenuLastRow = 6;
constexpr int kMenuLeftCol = 4;
constexpr int kMenuRightCol = 56;
constexpr int kLeftItemWidth = 22;
constexpr int kRightItemCol = 26;
constexpr int kRightItemWidth = 29;
constexpr int kRightColumnFirstX = 25;
constexpr int kMenuSaveWidth = 52;  // columns 4-55 of rows 2-7
constexpr int kMenuSaveHeight = 6;
constexpr int kCellPixels = 8;
// submenu_col values.
constexpr int kItemLeft = 1;
constexpr int kItemRight = 2;

constexpr uint16_t kMessagePause = 6;
constexpr uint16_t kActionPause = 3;

// scaling_state: the scaling the screen believes the device has.
constexpr uint8_t kScaling11 = 1;
constexpr uint8_t kScaling21 = 2;

const char* const kSubmenuTexts[] = {
    "    1) Enable / Disable   2) Reset Device",
    "    3) Set Report Rate    4) Set Resolution",
    "    5) Read Device Type   6) Init. & Set Data Package",
    "    7) Switch Scaling     8) Mouse Commands",
    "    9) EXIT",
};

void put_prompt(uint8_t use_mouse, uint8_t attr) { ps2_put(1, 23, use_mouse ? kMousePrompt : kKeyPrompt, attr); }

// The pointer onto the item last highlighted; the driver keeps it inside the confined range.
void place_pointer() {
  m3 = static_cast<int16_t>((submenu_col == kItemLeft ? kMenuLeftCol : kRightItemCol) * kCellPixels);
  m4 = static_cast<int16_t>(submenu_row * kCellPixels);
  driver_function(kDriverSetPosition);
}

// One pass of the pointer: the item under it highlighted (row 6 has no right item, so the place
// right of "9) EXIT" belongs to row 5); returns its number.
int8_t track_pointer(uint8_t hilite) {
  poll_mouse();
  int row = pointer_row(kMenuFirstRow, kMenuLastRow);
  int x = m3 / kCellPixels;
  int col = x < kRightColumnFirstX ? kItemLeft : kItemRight;
  if (col == kItemRight && row == kMenuLastRow) row = kMenuLastRow - 1;
  if (col != submenu_col || row != submenu_row) {
    restore_rect(kMenuLeftCol, kMenuFirstRow, kMenuSaveWidth, kMenuSaveHeight, list_save);  // every highlight off
    submenu_col = static_cast<uint8_t>(col);
    submenu_row = static_cast<uint8_t>(row);
  }
  if (col == kItemLeft)
    fill_attr(kMenuLeftCol, row, kLeftItemWidth, hilite);
  else
    fill_attr(kRightItemCol, row, kRightItemWidth, hilite);
  return static_cast<int8_t>((row - kMenuFirstRow) * 2 + col);
}

// --- the actions ---------------------------------------------------------------------------------

// One visit: the attributes picked on entry, the selection mode (1 the pointer and the digit keys,
// 0 the keys only: the device is disabled or not reporting), the scaling the screen believes the
// device has, and running until the way out is taken.
struct MenuState {
  uint8_t text_attr, hilite_attr;
  uint8_t use_mouse;
  uint8_t scaling_state;
  uint8_t running;
};

void enable_disable(MenuState& st) {
  uint8_t parameter;
  if (st.use_mouse) {
    parameter = kPdDisableParam;
    st.use_mouse = 0;
  } else {
    parameter = kPdEnableParam;
    st.use_mouse = 1;
  }
  put_prompt(st.use_mouse, st.text_attr);
  pointing_service(kPdEnable, parameter);
  if (regs_out.h.ah != 0) {  // use_mouse keeps its new value
    ps2_put(1, 23, kSetAttrError, attr_pair(kEnableErrorColor, kEnableErrorMono));
    busy_delay(kActionPause);
  }
}

void reset_device(MenuState& st) {
  pointing_service(kPdReset, regs_in.h.bh);  // BH as the last call left it
  st.use_mouse = 0;                          // the reset leaves the device disabled
  st.scaling_state = kScaling11;
  if (regs_out.h.ah != 0) {
    ps2_put(1, 23, kSetAttrError, ps2_alert_attr());
    busy_delay(kActionPause);
  } else {
    ps2_put(1, 23, kKeyPrompt, st.text_attr);
  }
}

void read_device_type(const MenuState& st) {
  pointing_service(kPdDeviceType, regs_in.h.bh);  // the status is not looked at
  str_format(format_buffer, kFormatBufferSize, "***** Device id Code = %d", regs_out.h.bh);
  ps2_put(1, 8, format_buffer, st.text_attr);
  busy_delay(kActionPause);
}

void switch_scaling(MenuState& st) {
  ps2_put(5, 8, "Please Wait...", attr_pair(kWaitColor, kWaitMono));
  uint8_t parameter;
  if (st.scaling_state == kScaling11) {
    parameter = kPdScaling21Param;
    st.scaling_state = kScaling21;
  } else {
    parameter = kPdScaling11Param;
    st.scaling_state = kScaling11;
  }
  pointing_service(kPdExtended, parameter);  // the status is not looked at
  busy_delay(kActionPause);
}

void run_mouse_commands(MenuState& st) {
  uint8_t flags = mouse_commands(st.text_attr, st.hilite_attr, st.use_mouse);
  if (flags == kCommandsSetDefault || flags == (kCommandsSetDefault | kCommandsWrapMode)) {
    st.scaling_state = kScaling11;  // the defaults are 1:1, reporting disabled
    st.use_mouse = 0;
  } else if (flags == kCommandsWrapMode) {
    st.use_mouse = 0;
  }
}

// Leaving while the device is disabled: a Y enables it and leaves, any other key stays.
void confirm_exit(MenuState& st) {
  uint8_t alert = ps2_alert_attr();
  ps2_put(1, 20, "Mouse is DISABLE now,", alert);
  ps2_put(3, 21, "do you realy want to exit?", alert);
  ps2_put(5, 22, "Y/N ==> ", attr_pair(kEnableErrorColor, kEnableErrorMono));
  cursor_goto(13, 22);
  kbd_flush();
  int key = getche();
  if (key == 'Y' || key == 'y') {
    pointing_service(kPdEnable, kPdEnableParam);  // the status is not looked at
    st.running = 0;
    return;
  }
  ps2_blank(1, 20, 25, st.text_attr);
  ps2_blank(1, 21, 25, st.text_attr);
  ps2_blank(1, 22, 25, st.text_attr);
}

void leave(MenuState& st) {
  if (!st.use_mouse) {
    confirm_exit(st);
    return;
  }
  st.running = 0;
}

// Runs straight after choose_ps2_action, which has waited for the release of a press that made
// the choice: no action (Switch Scaling and EXIT included) needs a wait of its own.
void carry_out(int8_t k, MenuState& st) {
  switch (k) {
    case kActionEnableDisable: enable_disable(st); break;
    case kActionResetDevice: reset_device(st); break;
    case kActionReportRate: set_report_rate(st.text_attr, st.hilite_attr, st.use_mouse); break;
    case kActionResolution: set_resolution(st.text_attr, st.hilite_attr, st.use_mouse); break;
    case kActionDeviceType: read_device_type(st); break;
    case kActionPackageSize:
      set_package_size(st.text_attr, st.hilite_attr, st.use_mouse);
      st.use_mouse = 0;  // the interface is initialised with the device disabled
      break;
    case kActionScaling: switch_scaling(st); break;
    case kActionMouseCommands: run_mouse_commands(st); break;
    case kActionExit: leave(st); break;
    default: break;  // 0: a press before any item was under the pointer
  }
}

}  // namespace

uint8_t submenu_col = 0;
uint8_t submenu_row = 0;

void test_ps2_attributes() {
  poll_until_left_up();
  mouse_hide();  // hidden for the whole screen: the highlight bar shows where the pointer is
  if (mouse_mode != kModePs2) {
    ps2_put(5, 20, "For PS/2 only", ps2_alert_attr());
    busy_delay(kMessagePause);
    clear_message_area();
    mouse_show();
    return;
  }
  MenuState st{};
  st.text_attr = attr_pair(kTextColor, kTextMono);
  st.hilite_attr = ps2_hilite_attr();
  save_rect(0, 0, kScreenWidth, kScreenRows, screen_save);
  for (int row = 0; row < kGridRows; ++row) ps2_blank(0, row, kScreenWidth, st.text_attr);
  ps2_put(1, 23, kMousePrompt, st.text_attr);
  cursor_show();
  show_report_status(st.text_attr);
  st.scaling_state = (regs_out.h.bl & kPdStatusScaling21) ? kScaling21 : kScaling11;
  st.use_mouse = 1;
  st.running = 1;
  while (st.running) {
    presses_since_last_query(kDriverButtonLeft);  // the count starts again; the result is not used
    for (int row = 2; row <= 12; ++row) ps2_blank(1, row, 56, st.text_attr);
    int8_t k = choose_ps2_action(st.text_attr, st.hilite_attr, st.use_mouse);
    carry_out(k, st);
    show_report_status(st.text_attr);  // the device's state after the action
  }
  restore_rect(0, 0, kScreenWidth, kScreenRows, screen_save);
  cursor_hide();
  mouse_show();
  reset_ranges();  // frees the pointer and clears the message area
}

int8_t choose_ps2_action(uint8_t attr, uint8_t hilite, uint8_t use_mouse) {
  put_prompt(use_mouse, attr);
  ps2_put(1, 1, "*** Make a following choice", attr);
  ps2_put(28, 1, " ==> ", attr);
  ps2_put(33, 1, " ", attr);
  for (int i = 0; i < kMenuLastRow - kMenuFirstRow + 1; ++i) ps2_put(1, kMenuFirstRow + i, kSubmenuTexts[i], attr);
  confine_pointer(kMenuFirstRow, kMenuLastRow, kMenuLeftCol, kMenuRightCol);
  poll_mouse();
  place_pointer();
  save_rect(kMenuLeftCol, kMenuFirstRow, kMenuSaveWidth, kMenuSaveHeight, list_save);
  cursor_goto(33, 1);
  int8_t choice = kActionNone;
  bool up_seen = false;
  bool chosen_by_press = false;
  for (;;) {
    if (press_chooses(up_seen)) {
      chosen_by_press = true;
      break;
    }
    if (kbhit()) {
      // Echoed at the text cursor, which moves on: ignored keys line up from column 33.
      int k = getche() - '0';
      if (k >= kActionEnableDisable && k <= kActionExit) {
        choice = static_cast<int8_t>(k);
        break;
      }
    }
    if (!use_mouse) continue;
    choice = track_pointer(hilite);
  }
  if (chosen_by_press) wait_left_release();
  return choice;
}

void attribute_menu_load() {
  submenu_col = 0;
  submenu_row = 0;
}
