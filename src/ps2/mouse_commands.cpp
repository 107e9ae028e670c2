#include "ps2/mouse_commands.h"

#include <runtime.h>

#include "ps2/choice_list.h"
#include "ps2/device_channel.h"
#include "ps2/pointing_service.h"
#include "ps2/ps2_screen.h"
#include "screen/test_messages.h"
#include "screen/text_screen.h"

namespace {

// The command list: items 19-26 of choice_items, two to a row.
constexpr int8_t kListFirst = 19;
constexpr int8_t kListCount = 8;
constexpr int8_t kListWidth = 23;
constexpr int8_t kListPerRow = 2;

enum CommandItem : int8_t {
  kItemResend = 1,
  kItemSetDefault = 2,
  kItemSetRemote = 3,
  kItemSetWrap = 4,
  kItemSetStream = 5,
  kItemResetWrap = 6,
  kItemReadData = 7,
  kItemExit = 8,
};

constexpr uint8_t kEndColor = 0x04, kEndMono = 0x87;  // red; blinking on monochrome
constexpr uint16_t kAnswerPause = 6;
constexpr uint16_t kEchoPause = 4;
constexpr int kEchoInputLimit = 4;   // three characters and the Enter
constexpr int16_t kEchoModulus = 236;  // test bytes 1..235: ECh and FFh are never sent as one

// The channel cells of one visit to the screen: the function code and parameter in, the status
// and the reply bytes out. A failed call leaves the reply bytes of the last one that worked.
struct ChannelCells {
  uint8_t code, param, reply1, reply2, reply3;
};

// One channel call; true when the channel reports success.
bool channel_call(ChannelCells& cells, uint8_t code, uint8_t param = 0) {
  cells.code = code;
  cells.param = param;
  device_channel(&cells.code, &cells.param, &cells.reply1, &cells.reply2, &cells.reply3);
  return cells.code != kChannelFailed;
}

void show_error(uint8_t attr) {
  ps2_put(3, 20, "ERROR !!!", attr);
  busy_delay(kAnswerPause);
}

// Three reply bytes in lower-case hex, each at least two characters wide.
void show_reply_bytes(const ChannelCells& cells, const char* title, uint8_t attr) {
  ps2_put(1, 20, title, attr);
  str_format(format_buffer, kFormatBufferSize, "%2x,  %2x,  %2x", cells.reply1, cells.reply2, cells.reply3);
  ps2_put(3, 21, format_buffer, attr);
  busy_delay(kAnswerPause);
}

// The numbers the user types go to the device in wrap mode, each between its own Set Wrap Mode
// and Reset Wrap Mode, until a 0.
void echo_test(ChannelCells& cells, uint8_t attr) {
  ps2_put(1, 14, "   Device Disable", attr);
  ps2_put(1, 15, "     Wrap Mode", attr);
  ps2_put(1, 23, kKeyPrompt, attr);
  ps2_put(1, 20, "Key in a number range 0-235", attr);
  ps2_put(1, 21, "0 for END, others for test", attr_pair(kEndColor, kEndMono));
  ps2_put(1, 22, "==> ", attr);
  ps2_put(12, 22, "Return : ", attr);
  for (;;) {
    ps2_blank(5, 22, 3, attr);
    ps2_blank(22, 22, 4, attr);
    int16_t n = read_number(5, 22, kEchoInputLimit);
    int16_t t = abs_remainder(n, kEchoModulus);
    if (t == 0) {
      cursor_show();  // the text cursor back for the list's prompt
      return;
    }
    channel_call(cells, kChannelWrap, static_cast<uint8_t>(t));  // after a failure the last echo stays
    str_format(format_buffer, kFormatBufferSize, "%3d", cells.reply1);
    ps2_put(22, 22, format_buffer, attr);
    busy_delay(kEchoPause);
  }
}

}  // namespace

uint8_t mouse_commands(uint8_t attr, uint8_t hilite, uint8_t use_mouse) {
  uint8_t flags = 0;
  ChannelCells cells{};
  for (;;) {
    ps2_blank(1, 20, 35, attr);
    ps2_blank(1, 21, 35, attr);
    ps2_blank(1, 22, 35, attr);
    int8_t k = choose_from_list(attr, hilite, use_mouse, kListFirst, kListCount, kListWidth, kListPerRow);
    switch (k) {
      case kItemResend:
        if (channel_call(cells, kChannelResend))
          show_reply_bytes(cells, "The Resend data are : (HEX)", attr);
        else
          show_error(attr);
        break;
      case kItemSetDefault:
        if (channel_call(cells, kChannelDefaults)) {
          show_report_status(attr);
          ps2_put(1, 23, kKeyPrompt, attr);
          use_mouse = 0;  // the device is disabled now: digit keys only
        } else {
          show_error(attr);
        }
        flags |= kCommandsSetDefault;
        break;
      case kItemSetRemote:
        if (channel_call(cells, kChannelRemote)) {
          show_report_status(attr);
          ps2_put(1, 23, kKeyPrompt, attr);
        } else {
          show_error(attr);
        }
        break;
      case kItemSetWrap:
        if (channel_call(cells, kChannelWrap, kChannelWrapOnly))
          echo_test(cells, attr);
        else
          show_error(attr);
        flags |= kCommandsWrapMode;
        break;
      case kItemSetStream:
      case kItemResetWrap:
        if (channel_call(cells, k == kItemSetStream ? kChannelStream3 : kChannelResetWrap))
          show_report_status(attr);
        else
          show_error(attr);
        break;
      case kItemReadData:
        if (channel_call(cells, kChannelReadData))
          show_reply_bytes(cells, "The Return data are : (HEX)", attr);
        else
          show_error(attr);
        break;
      case kItemExit:
        return flags;
      default:
        break;
    }
  }
}
