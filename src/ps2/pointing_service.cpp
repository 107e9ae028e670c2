#include "ps2/pointing_service.h"

#include "ps2/choice_list.h"
#include "ps2/ps2_screen.h"
#include "screen/text_screen.h"

namespace {

constexpr int kSystemServicesInterrupt = 0x15;
constexpr uint8_t kPointingDeviceServices = 0xC2;

constexpr uint8_t kNoteColor = 0x0E, kNoteMono = 0x07;           // yellow
constexpr uint8_t kConfirmColor = 0x8E, kConfirmMono = 0x87;     // blinking yellow; blinking

// Resolution codes of the status reply (CL) with a fixed text; the others are shown as 2 x CL.
constexpr uint8_t kResolution1PerMm = 0;
constexpr uint8_t kResolution8PerMm = 3;

// Each list: its first item in choice_items, its count, width and items per row.
struct ListShape {
  int8_t first, count, width, per_row;
};
constexpr ListShape kRateList{0, 7, 14, 3};
constexpr ListShape kResolutionList{7, 4, 17, 3};
constexpr ListShape kPackageList{11, 8, 13, 3};

constexpr uint8_t kDefaultPackageSize = 3;
constexpr uint8_t kMaxPackageSize = 8;
constexpr uint16_t kErrorPause = 3;
constexpr uint16_t kPackagePause = 6;

int8_t choose(const ListShape& list, uint8_t attr, uint8_t hilite, uint8_t use_mouse) {
  return choose_from_list(attr, hilite, use_mouse, list.first, list.count, list.width, list.per_row);
}

// A setting whose list item k stands for the code k - 1: chosen, sent, and a refusal shown.
void set_coded_value(const ListShape& list, uint8_t subfunction, uint8_t attr, uint8_t hilite, uint8_t use_mouse) {
  int8_t k = choose(list, attr, hilite, use_mouse);
  pointing_service(subfunction, static_cast<uint8_t>(k - 1));
  if (regs_out.h.ah != 0) {
    ps2_put(1, 23, kSetAttrError, ps2_alert_attr());
    busy_delay(kErrorPause);
  }
}

void show_resolution(uint8_t code, uint8_t attr) {
  if (code == kResolution1PerMm) {
    ps2_put(19, 15, "   1 Count(s) / mm", attr);
  } else if (code == kResolution8PerMm) {
    ps2_put(19, 15, "   8 Count(s) / mm", attr);
  } else {
    str_format(format_buffer, kFormatBufferSize, "   %1d Count(s) / mm", 2 * code);
    ps2_put(19, 15, format_buffer, attr);
  }
}

}  // namespace

REGS regs_in;
REGS regs_out;

void pointing_service(uint8_t subfunction, uint8_t parameter) {
  regs_in.h.ah = kPointingDeviceServices;
  regs_in.h.al = subfunction;
  regs_in.h.bh = parameter;
  int86(kSystemServicesInterrupt, &regs_in, &regs_out);
}

void show_report_status(uint8_t attr) {
  pointing_service(kPdExtended, kPdStatusParam);  // the status of the call is not looked at
  uint8_t flags = regs_out.h.bl;
  ps2_put(1, 13, "*****     REPORT     STATUS     *****", attr);
  ps2_put(1, 14, (flags & kPdStatusEnabled) ? "   Device Enable " : "   Device Disable", attr);
  ps2_put(1, 15, (flags & kPdStatusRemote) ? "   Remote Mode" : "   Stream Mode", attr);
  ps2_put(1, 16, (flags & kPdStatusScaling21) ? "   2:1 Scaling" : "   1:1 Scaling", attr);
  show_resolution(regs_out.h.cl, attr);
  str_format(format_buffer, kFormatBufferSize, " %3d Reports per second", regs_out.h.dl);
  ps2_put(19, 16, format_buffer, attr);
}

void set_report_rate(uint8_t attr, uint8_t hilite, uint8_t use_mouse) {
  set_coded_value(kRateList, kPdSampleRate, attr, hilite, use_mouse);
}

void set_resolution(uint8_t attr, uint8_t hilite, uint8_t use_mouse) {
  set_coded_value(kResolutionList, kPdResolution, attr, hilite, use_mouse);
}

void set_package_size(uint8_t attr, uint8_t hilite, uint8_t use_mouse) {
  ps2_put(5, 20, "!! WARNNING !!", ps2_alert_attr());
  uint8_t note = attr_pair(kNoteColor, kNoteMono);
  ps2_put(1, 21, "When package size is change,", note);
  ps2_put(1, 22, "mouse's move will be irregular !", note);
  ps2_put(1, 23, "Default value is 3 bytes.         ", note);
  int8_t k = choose(kPackageList, attr, hilite, use_mouse);
  if (k < 0 || k > kMaxPackageSize) k = kDefaultPackageSize;
  pointing_service(kPdInitialise, static_cast<uint8_t>(k));  // sizes are sent as chosen
  ps2_blank(5, 20, 20, attr);
  ps2_blank(1, 21, 35, attr);
  ps2_blank(1, 22, 35, attr);
  ps2_blank(1, 23, 35, attr);
  if (regs_out.h.ah != 0) {
    ps2_put(1, 23, kSetAttrError, ps2_alert_attr());
  } else {
    str_format(format_buffer, kFormatBufferSize, "Data package is set to %1d byte(s)", k);
    ps2_put(1, 21, format_buffer, attr_pair(kConfirmColor, kConfirmMono));
  }
  busy_delay(kPackagePause);
  ps2_blank(1, 21, 35, attr);  // the confirmation goes; an error line stays for the caller
}

void pointing_service_load() {
  regs_in = REGS{};
  regs_out = REGS{};
}
