/*
 * Holds the two proofs check_driver accepts from a resident driver: a byte-exact text read through
 * a far pointer, and a lowest version number.
 */
#include "shell/driver_check.h"

#include <runtime.h>

const char vendor_signature[kSignatureLength + 1] = "ZEMMOUSE80";
const int16_t min_driver_version = 0x0800;  // 8.00

uint8_t signature_matches(uint16_t seg, uint16_t off) {
  for (int i = 0; i < kSignatureLength; ++i) {
    // A far pointer's offset wraps within its segment.
    uint8_t byte = far_peek(FarPtr{static_cast<uint16_t>(off + i), seg});
    if (byte != static_cast<uint8_t>(vendor_signature[i])) return 0;
  }
  return 1;
}
