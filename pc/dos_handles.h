// DOS's file handles on a PC without a disk: the five standard devices and nothing else. Each
// process's handle table (PSP:0018h, 20 entries) maps a handle to one of DOS's open devices:
// 0 standard input, 1 standard output, 2 standard error (all three CON), 3 AUX, 4 PRN. Reading
// and writing any of them goes through the console; a closed entry (FFh) is a bad handle.
// INT 21h 3Ch/3Dh (create/open: no file exists: error 2), 3Eh close, 3Fh read, 40h write,
// 41h delete (error 2), 42h seek (a device: DX:AX = 0), 44h AL=00h device information.
//
// Provides: dos_int21_handles. Needs: dos_console.h, the current PSP.
#pragma once

#include <cstdint>

struct Pc;
struct Regs;

namespace device_info {
// AH=44h AL=00h, DX for a device.
constexpr uint16_t kCon = 0x80D3;  // device, console input and output, INT 29h output, not at EOF
constexpr uint16_t kAux = 0x80C0;  // device, not at EOF
constexpr uint16_t kPrn = 0xA8C0;  // device, output until busy, not at EOF
}  // namespace device_info

// Which INT 21h functions are file handle functions (AH, and AL for 44h).
bool dos_is_handle_function(const Regs& r);
void dos_int21_handles(Pc& pc, Regs& r, const Regs& entry);
