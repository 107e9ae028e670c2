// The BIOS pointing-device services, INT 15h AH=C2h (00h enable/disable, 01h reset, 02h sample
// rate, 03h resolution, 04h device type, 05h initialise, 06h status and scaling, 07h handler),
// and the BIOS IRQ 12 routine (INT 74h) that gathers packets of the set package size in the
// extended BIOS data area and far-calls the installed handler. Other INT 15h functions answer as
// an AT BIOS without them: carry set, AH=86h.
//
// The services are software: they reach the 8042 through ports 60h/64h only. Around each
// exchange with the device they switch the controller's aux interrupt off and poll, as the open
// BIOSes do, so the replies never reach the IRQ 12 routine. A program that talks to the device
// itself (D4h with IRQ 12 left on) marks its commands in flag byte 1 instead: the IRQ 12 routine
// then turns the device's FAh / FEh / FCh into the acknowledge / resend / error bits rather than
// storing them as packet bytes.
//
// Provides: bios_mouse_boot (INT 15h, INT 74h), the EBDA layout below.
// Needs: the 8042 ports; the PIC ports (EOI, the A1h mask); the EBDA whose segment is the word
// at 0040:000Eh, read afresh at every use.
#pragma once

#include <cstdint>
#include <string>

#include "regs.h"

struct Pc;

// The pointing-device area of the extended BIOS data area (offsets from its segment).
namespace ebda {
constexpr uint16_t kHandler = 0x22;  // dword: far handler, offset then segment
constexpr uint16_t kFlags1 = 0x26;   // byte: packet index and the command flags
constexpr uint16_t kFlags2 = 0x27;   // byte: package size - 1, in use, handler installed
constexpr uint16_t kPacket = 0x28;   // 8 bytes: the package being gathered
constexpr uint16_t kBiosStackTop = 0x0400;  // the IRQ 12 routine's stack: the top of the 1 KB EBDA
}  // namespace ebda

namespace pd_flags1 {
constexpr uint8_t kIndexMask = 0x07;          // next byte of the package
constexpr uint8_t kError = 0x10;              // the device answered FCh to a marked command
constexpr uint8_t kAcknowledge = 0x20;        // the device answered FAh to a marked command
constexpr uint8_t kResend = 0x40;             // the device answered FEh to a marked command
constexpr uint8_t kCommandInProgress = 0x80;  // set by whoever sent a command byte unpolled
}  // namespace pd_flags1

namespace pd_flags2 {
constexpr uint8_t kSizeMinusOneMask = 0x07;
constexpr uint8_t kInUse = 0x40;              // initialised and enabled: a program restores CB 47h
constexpr uint8_t kHandlerInstalled = 0x80;
}  // namespace pd_flags2

// INT 15h AH=C2h status codes (AH; carry set with every one but Ok).
namespace pd_status {
constexpr uint8_t kOk = 0x00;
constexpr uint8_t kInvalidFunction = 0x01;
constexpr uint8_t kInvalidInput = 0x02;
constexpr uint8_t kInterfaceError = 0x03;
constexpr uint8_t kResendNeeded = 0x04;
constexpr uint8_t kNoHandler = 0x05;
constexpr uint8_t kUnsupported = 0x86;  // any other INT 15h function on this BIOS
}  // namespace pd_status

struct BiosMouse {
  FarAddr irq12_entry;         // the INT 74h routine (the return address the handler sees)
  uint32_t handler_calls = 0;  // packages handed to the far handler since power-on
  uint32_t dropped = 0;        // bytes the IRQ 12 routine dropped (no handler installed)
};

void bios_mouse_boot(Pc& pc);
void bios_mouse_state(const Pc& pc, std::string& out);
