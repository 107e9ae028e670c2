// The BIOS pointing-device services, INT 15h AH=C2h (00h enable/disable, 01h reset, 02h sample
// rate, 03h resolution, 04h device type, 05h initialise, 06h status and scaling, 07h handler),
// and the BIOS IRQ 12 routine that gathers packets of the set package size in the extended BIOS
// data area and far-calls the installed handler. Other INT 15h functions answer as an AT BIOS
// without them: carry set, AH=86h.
//
// Provides: bios_mouse_boot.
// Needs: the 8042 ports; the EBDA whose segment is the word at 0040:000Eh.
#pragma once

#include <cstdint>
#include <string>

struct Pc;

struct BiosMouse {
  bool present = false;
};

void bios_mouse_boot(Pc& pc);
void bios_mouse_state(const Pc& pc, std::string& out);
