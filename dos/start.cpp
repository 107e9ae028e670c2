// The C++ half of the start-up: the command tail as argc/argv, then the program, then its exit.

#include <cstdint>

#include "dos_main.h"
#include "runtime.h"
#include "segment.h"

namespace {

constexpr uint16_t kTailLength = 0x80;  // in the program segment prefix: length, text, CR
constexpr uint16_t kTailText = 0x81;
constexpr int kTailBytes = 127;
constexpr int kMaxWords = 16;

// The tail is copied out first: DOS's default transfer area is the same 128 bytes.
char tail[kTailBytes + 1];
char program_name[] = "";
char* words[kMaxWords + 2];

bool is_blank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

extern "C" [[noreturn]] void dos_start() {
  uint16_t seg = program_segment();
  int length = far_peek(FarPtr{kTailLength, seg});
  if (length > kTailBytes) length = kTailBytes;
  int n = 0;
  for (; n < length; ++n) {
    char c = static_cast<char>(far_peek(FarPtr{static_cast<uint16_t>(kTailText + n), seg}));
    if (c == '\r') break;
    tail[n] = c;
  }
  tail[n] = '\0';

  int argc = 0;
  words[argc++] = program_name;
  for (char* p = tail; *p != '\0' && argc <= kMaxWords;) {
    while (is_blank(*p)) *p++ = '\0';
    if (*p == '\0') break;
    words[argc++] = p;
    while (*p != '\0' && !is_blank(*p)) ++p;
  }
  words[argc] = nullptr;
  dos_exit(dos_main(argc, words));
}
