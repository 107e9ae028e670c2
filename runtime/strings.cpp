// The string services of runtime.h that need no machine: the same code in the host build and in
// the real-mode DOS build, so both read and format text alike.
#include <cstdarg>
#include <cstdint>

#include "format.h"
#include "runtime.h"

namespace {

// The C locale's tolower: only A-Z change.
int to_lower(unsigned char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; }

}  // namespace

int str_format(char* buffer, int size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = str_vformat(buffer, size, format, args);
  va_end(args);
  return n;
}

int str_icmp(const char* a, const char* b) {
  for (;; ++a, ++b) {
    int ca = to_lower(static_cast<unsigned char>(*a));
    int cb = to_lower(static_cast<unsigned char>(*b));
    if (ca != cb || ca == 0) return ca - cb;
  }
}

int32_t str_to_long(const char* text) {
  const char* p = text;
  while (*p == ' ' || *p == '\t') ++p;
  bool negative = false;
  if (*p == '-' || *p == '+') negative = *p++ == '-';
  uint32_t value = 0;  // a 32-bit long: overflow wraps, as the DOS library's does
  while (*p >= '0' && *p <= '9') value = value * 10u + static_cast<uint32_t>(*p++ - '0');
  if (negative) value = 0u - value;
  return static_cast<int32_t>(value);
}
