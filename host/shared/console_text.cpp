/*
 * Turns DOS console output into host text, either as a byte stream or from a finished screen. feed
 * holds back a CR in cr_pending_ until the next byte, even across calls, so finish must follow the
 * last feed or a final CR is lost.
 */
#include "console_text.h"

#include "cp437.h"
#include "video.h"

namespace {

constexpr uint8_t kBel = 0x07;
constexpr uint8_t kBackspace = 0x08;
constexpr uint8_t kLineFeed = 0x0A;
constexpr uint8_t kCarriageReturn = 0x0D;

}  // namespace

std::string ConsoleText::feed(const uint8_t* bytes, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    uint8_t b = bytes[i];
    // CR CR LF gives "\r\n": the second CR releases the first and is then held itself.
    if (cr_pending_) {
      cr_pending_ = false;
      if (b == kLineFeed) {
        out += '\n';
        continue;
      }
      out += '\r';
    }
    if (b == kCarriageReturn) {
      cr_pending_ = true;
    } else if (b == kLineFeed || b == kBel || b == kBackspace) {
      out += static_cast<char>(b);
    } else {
      cp437_append_utf8(out, b);
    }
  }
  return out;
}

std::string ConsoleText::finish() {
  if (!cr_pending_) return {};
  cr_pending_ = false;
  return "\r";
}

std::string screen_as_text(const uint8_t* text) {
  std::string rows[kTextRows];
  int last = -1;
  for (int row = 0; row < kTextRows; ++row) {
    int end = kTextColumns;
    while (end > 0) {
      uint8_t ch = text[(row * kTextColumns + end - 1) * 2];
      // Space, 00h and FFh all show as blanks; the attribute is ignored.
      if (ch != 0x20 && ch != 0x00 && ch != 0xFF) break;
      --end;
    }
    for (int col = 0; col < end; ++col) cp437_append_utf8(rows[row], text[(row * kTextColumns + col) * 2]);
    // Blank rows above the last filled one are kept as empty lines.
    if (end > 0) last = row;
  }
  std::string out;
  for (int row = 0; row <= last; ++row) out += rows[row] + "\n";
  return out;
}
