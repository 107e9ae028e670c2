// The BIOS pointing-device services (INT 15h AH=C2h) over the two global register blocks, and the
// settings built on them: the REPORT STATUS panel (rows 13-16), and the sample rate, resolution
// and data package size picked from a numbered list (rows 8-11) and sent to the device.
#pragma once

#include <runtime.h>

#include <cstdint>

// The register blocks of the program's BIOS and DOS calls: AX, BX, CX, DX, SI, DI with their byte
// halves, and the carry flag after the call in regs_out. Zero at load; they keep their contents
// between calls, so the fields a caller does not set go in as the last call left them.
extern REGS regs_in;
extern REGS regs_out;

// Subfunctions of INT 15h AH=C2h (in AL; the parameter in BH, the status back in AH, 0 = success).
constexpr uint8_t kPdEnable = 0x00;      // BH 00h disable, 01h enable
constexpr uint8_t kPdReset = 0x01;
constexpr uint8_t kPdSampleRate = 0x02;  // BH 00h..06h = 10, 20, 40, 60, 80, 100, 200 reports/s
constexpr uint8_t kPdResolution = 0x03;  // BH 00h..03h = 1, 2, 4, 8 counts/mm
constexpr uint8_t kPdDeviceType = 0x04;  // BH back: the device identification code
constexpr uint8_t kPdInitialise = 0x05;  // BH = data package size, 1..8 bytes
constexpr uint8_t kPdExtended = 0x06;    // BH 00h status, 01h scaling 1:1, 02h scaling 2:1
constexpr uint8_t kPdDisableParam = 0x00;
constexpr uint8_t kPdEnableParam = 0x01;
constexpr uint8_t kPdStatusParam = 0x00;
constexpr uint8_t kPdScaling11Param = 0x01;
constexpr uint8_t kPdScaling21Param = 0x02;

// The status reply (subfunction 06h, BH 00h): BL flags, CL resolution code, DL reports/s.
constexpr uint8_t kPdStatusScaling21 = 0x10;  // BL bit 4: 2:1 scaling
constexpr uint8_t kPdStatusEnabled = 0x20;    // BL bit 5: data reporting enabled
constexpr uint8_t kPdStatusRemote = 0x40;     // BL bit 6: remote mode

// AH = C2h, AL = subfunction and BH = parameter into regs_in (its other fields kept), INT 15h with
// the six registers of regs_in; the six registers and the carry flag back into regs_out. The
// status is regs_out.h.ah.
void pointing_service(uint8_t subfunction, uint8_t parameter);

// The REPORT STATUS panel at column 1, rows 13-16, from a fresh status request; regs_out still
// holds the reply (BL, CL, DL) afterwards.
void show_report_status(uint8_t attr);

// A value picked from a numbered list from row 8 (with the pointer when use_mouse is non-zero, and
// with the digit keys always) and sent to the device. A refusal leaves "$$$$$ SET ATTR. ERROR!"
// at (1, 23) after a pause; the list stays on the screen for the caller to clear.
void set_report_rate(uint8_t attr, uint8_t hilite, uint8_t use_mouse);
void set_resolution(uint8_t attr, uint8_t hilite, uint8_t use_mouse);
// Warns on rows 20-23 first, then re-initialises the interface with the chosen package size; the
// device is left disabled with its defaults.
void set_package_size(uint8_t attr, uint8_t hilite, uint8_t use_mouse);

void pointing_service_load();
