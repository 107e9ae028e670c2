// The Mouse Commands screen: single PS/2 device commands that the BIOS services do not offer
// (resend, set defaults, remote mode, wrap mode with an echo test, stream mode, reset wrap mode,
// read data), sent through the keyboard-controller channel, with the bytes the device answers.
// It runs in the rows of the PS/2 attribute screen: the command list at rows 8-12, the REPORT
// STATUS panel at rows 13-16, the answers at rows 20-22 and the prompt at row 23.
#pragma once

#include <cstdint>

// What the screen did to the device, for the attribute screen's selection mode and scaling.
constexpr uint8_t kCommandsSetDefault = 2;  // Set Default was chosen (whether it worked or not)
constexpr uint8_t kCommandsWrapMode = 8;    // the wrap-mode test ended, or Set Wrap Mode failed

// Runs the command list until its EXIT item; returns the flags above (0, 2, 8 or 10). Entered
// with the left button up.
uint8_t mouse_commands(uint8_t attr, uint8_t hilite, uint8_t use_mouse);
