// Ports and far bytes in real mode, the instructions themselves: one copy for the program's
// runtime (inp, outp, far_peek, far_poke) and the resident code's (resident_in, ...).
#pragma once

#include <cstdint>

#include "runtime.h"  // FarPtr

inline uint8_t port_in(uint16_t port) {
  uint8_t value;
  asm volatile("inb %w1, %0" : "=a"(value) : "Nd"(port));
  return value;
}

inline void port_out(uint16_t port, uint8_t value) { asm volatile("outb %0, %w1" : : "a"(value), "Nd"(port)); }

// FS is loaded for each access: no compiled code relies on it, and the entries give the code
// they interrupt its own back.
inline uint8_t fs_peek(FarPtr at) {
  uint8_t value;
  asm volatile("movw %w1, %%fs\n\tmovb %%fs:(%2), %0"
               : "=q"(value)
               : "r"(at.seg), "r"(static_cast<uint32_t>(at.off))
               : "memory");
  return value;
}

inline void fs_poke(FarPtr at, uint8_t value) {
  asm volatile("movw %w0, %%fs\n\tmovb %2, %%fs:(%1)"
               :
               : "r"(at.seg), "r"(static_cast<uint32_t>(at.off)), "q"(value)
               : "memory");
}
