// The program's one segment: CS, and DS, ES and SS while its own code runs (a .COM).
#pragma once

#include <cstdint>

inline uint16_t program_segment() {
  uint16_t seg;
  asm("movw %%cs, %0" : "=r"(seg));
  return seg;
}
