#include "dos.h"

#include "machine.h"

void dos_boot(Pc& pc) { pc.dos = {}; }
void dos_write(Pc&, const uint8_t*, size_t) {}
void dos_state(const Pc&, std::string&) {}
uint32_t dos_ticks_to_hundredths(uint32_t ticks) { return static_cast<uint32_t>(static_cast<uint64_t>(ticks) * 5 * 65536 / 59659); }
uint32_t dos_hundredths_to_ticks(uint32_t h) { return static_cast<uint32_t>(static_cast<uint64_t>(h) * 59659 / 65536 / 5); }
