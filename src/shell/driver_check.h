// What makes a resident mouse driver the vendor's own: its identification text, answered by the
// vendor's function 7Fh, or a version the vendor's driver alone reaches.
#pragma once

#include <cstdint>

constexpr int kSignatureLength = 10;
// The driver's own copies are kDriverSignature and kDriverVersion in driver/mouse_driver.h,
// which the program does not include: the two must be kept equal by hand.
extern const char vendor_signature[kSignatureLength + 1];
// A driver whose reset answers at least this version in DX is accepted without the signature.
extern const int16_t min_driver_version;

// 1 when the 10 bytes at seg:off are the vendor's signature; the comparison stops at the first
// difference, and bytes after the tenth are not looked at.
uint8_t signature_matches(uint16_t seg, uint16_t off);
