// What a PC is built from: the choices a host makes before power-on. The host's configuration
// (host/config) fills this in from the environment and validates every value first.
#pragma once

#include <cstdint>

enum class MouseType : uint8_t {
  Ps2,      // PS/2 mouse on the 8042 auxiliary port; the driver runs in PS/2 mode (4)
  Serial,   // 2-button serial mouse, 3-byte protocol; Microsoft mode (2)
  PcMouse,  // 3-button serial mouse, 5-byte protocol; PC Mouse mode (3)
};

enum class DisplayType : uint8_t { Color, Mono };

enum class DriverKind : uint8_t {
  Vendor,  // the vendor's driver at its current version, with its identification
  Old,     // the vendor's driver at an old version (accepted by its identification)
  Other,   // a compatible driver without the identification, at an old version
  None,    // no driver: the INT 33h vector is empty
};

enum class MachineModel : uint8_t { At, Xt };  // model byte FCh / FEh

enum class Fault : uint8_t {
  None,
  Ps2Silent,  // the PS/2 mouse never answers
  Ps2Resend,  // the PS/2 mouse answers every byte with FEh
  RtcAlarm,    // the real-time clock refuses the alarm (INT 1Ah AH=06h returns carry)
  RtcNoAlarm,  // the BIOS has no alarm service: INT 1Ah AH=06h returns as it came and arms nothing
};

struct PcConfig {
  MouseType mouse = MouseType::Ps2;
  DisplayType display = DisplayType::Color;
  DriverKind driver = DriverKind::Vendor;
  MachineModel model = MachineModel::At;
  uint8_t dos_major = 6;
  uint8_t dos_minor = 22;
  Fault fault = Fault::None;
  // Time of day at power-on, in hundredths of a second since midnight. Headless runs start at a
  // fixed time so they are repeatable; the interactive host passes the local time.
  uint32_t start_time_hundredths = 10u * 3600u * 100u;

  // The processor core that runs a DOS executable (cpu.h): its clock in kHz. The default is a 386
  // at 25 MHz. The built-in program runs natively and is charged by its runtime calls instead.
  uint32_t cpu_khz = kDefaultCpuKhz;
  static constexpr uint32_t kDefaultCpuKhz = 25000;
  static constexpr uint32_t kMinCpuKhz = 1000;     // 1 MHz
  static constexpr uint32_t kMaxCpuKhz = 1000000;  // 1000 MHz
};
