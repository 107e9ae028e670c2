#include "console_text.h"

#include "cp437.h"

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
