// Raw PS/2 pointing-device commands through the 8042 keyboard controller (data port 60h, status
// and command port 64h), without the BIOS: function codes 00h-06h mirror the BIOS
// pointing-device services and answer with their status values; 07h-0Fh add resend, set
// defaults, remote mode, wrap mode with an echo test, stream mode and read data. The channel
// shares the BIOS's two pointing-device flag bytes, and while it polls for answers it keeps the
// controller's pointing-device interrupt off.
#pragma once

#include <cstdint>

// Function codes (channel_code in).
constexpr uint8_t kChannelEnable = 0x00;       // param 00h disable, 01h enable
constexpr uint8_t kChannelReset = 0x01;        // replies: self-test result, device id
constexpr uint8_t kChannelSampleRate = 0x02;   // param 00h..06h
constexpr uint8_t kChannelResolution = 0x03;   // param 00h..03h
constexpr uint8_t kChannelDeviceType = 0x04;   // the id comes back in channel_param
constexpr uint8_t kChannelInitialise = 0x05;   // param = package size 1..8
constexpr uint8_t kChannelExtended = 0x06;     // param 00h status (3 replies), 01h 1:1, 02h 2:1
constexpr uint8_t kChannelStream = 0x07;
constexpr uint8_t kChannelResend = 0x08;       // replies: the device's last unit, 3 bytes
constexpr uint8_t kChannelDefaults = 0x09;
constexpr uint8_t kChannelRemote = 0x0A;
constexpr uint8_t kChannelWrap = 0x0B;         // param FFh wrap mode; else the echo of that byte
constexpr uint8_t kChannelResetWrap = 0x0C;
constexpr uint8_t kChannelStream2 = 0x0D;
constexpr uint8_t kChannelReadData = 0x0E;     // replies: one data packet, 3 bytes
constexpr uint8_t kChannelStream3 = 0x0F;
constexpr uint8_t kChannelWrapOnly = 0xFF;     // the parameter of 0Bh that sends no test byte

// channel_code out.
constexpr uint8_t kChannelOk = 0x00;
constexpr uint8_t kChannelFailed = 0xFF;

// Status in channel_param when channel_code comes back FFh (the BIOS services' values).
constexpr uint8_t kChannelInvalidFunction = 0x01;
constexpr uint8_t kChannelInvalidInput = 0x02;
constexpr uint8_t kChannelInterfaceError = 0x03;
constexpr uint8_t kChannelResendNeeded = 0x04;
constexpr uint8_t kChannelNoHandler = 0x05;

// Runs the function in *channel_code with *channel_param. On success *channel_code is 00h and the
// three reply cells are written (only those the function defines mean anything; code 04h's id
// goes into *channel_param); on failure *channel_code is FFh, *channel_param the status, and the
// reply cells are left alone. Interrupts are on when it returns, as they were when it was called.
void device_channel(uint8_t* channel_code, uint8_t* channel_param, uint8_t* channel_reply1, uint8_t* channel_reply2,
                    uint8_t* channel_reply3);
