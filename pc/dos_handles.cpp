#include "dos_handles.h"

#include "dos_console.h"
#include "dos_memory.h"
#include "dos_process.h"
#include "machine.h"

namespace {

// DOS's open devices, the values in a handle table.
constexpr uint8_t kDeviceAux = 0x00;
constexpr uint8_t kDeviceCon = 0x01;
constexpr uint8_t kDevicePrn = 0x02;

constexpr uint8_t kSeekFromEnd = 0x02;

void fail(Regs& r, DosError e) {
  r.ax = static_cast<uint16_t>(e);
  r.set_carry(true);
}

// The handle table entry of handle, or nullptr when the handle is outside the current process's
// table; its far address and size come from the PSP, as DOS 3 and later keep them.
bool table_entry(Pc& pc, uint16_t handle, uint16_t& seg, uint16_t& off) {
  uint16_t p = dos_current_psp(pc);
  if (handle >= mem_read16(pc, p, psp::kHandleCount)) return false;
  off = static_cast<uint16_t>(mem_read16(pc, p, psp::kHandleTablePtr) + handle);
  seg = mem_read16(pc, p, psp::kHandleTablePtr + 2);
  return true;
}

// The device behind an open handle; false for a bad handle.
bool device_of(Pc& pc, uint16_t handle, uint8_t& device) {
  uint16_t seg = 0, off = 0;
  if (!table_entry(pc, handle, seg, off)) return false;
  device = mem_read8(pc, seg, off);
  return device == kDeviceAux || device == kDeviceCon || device == kDevicePrn;
}

}  // namespace

bool dos_is_handle_function(const Regs& r) {
  switch (r.ah()) {
    case 0x3C: case 0x3D: case 0x3E: case 0x3F: case 0x40: case 0x41: case 0x42: return true;
    case 0x44: return r.al() == 0x00;
    default: return false;
  }
}

void dos_int21_handles(Pc& pc, Regs& r, const Regs& entry) {
  uint8_t device = 0;
  if (r.ah() >= 0x3E && r.ah() != 0x41 && !device_of(pc, r.bx, device)) {
    fail(r, DosError::InvalidHandle);
    return;
  }
  switch (r.ah()) {
    case 0x3C:  // create a file: this PC has no disk to hold one
    case 0x3D:  // open a file
    case 0x41:  // delete a file
      fail(r, DosError::FileNotFound);
      return;
    case 0x3E: {  // close handle BX
      uint16_t seg = 0, off = 0;
      table_entry(pc, r.bx, seg, off);
      mem_write8(pc, seg, off, kHandleClosed);
      break;
    }
    case 0x3F:  // read up to CX bytes from handle BX into DS:DX
      r.ax = dos_console_read(pc, r.ds, r.dx, r.cx, entry);
      break;
    case 0x40:  // write CX bytes from DS:DX to handle BX
      for (uint32_t i = 0; i < r.cx; ++i)
        dos_console_write(pc, mem_read8(pc, r.ds, static_cast<uint16_t>(r.dx + i)), entry);
      r.ax = r.cx;
      break;
    case 0x42:  // seek: a device has no position
      if (r.al() > kSeekFromEnd) {
        fail(r, DosError::InvalidFunction);
        return;
      }
      r.ax = 0;
      r.dx = 0;
      break;
    case 0x44:  // AL=00h: device information in DX
      r.dx = device == kDeviceCon ? device_info::kCon : device == kDeviceAux ? device_info::kAux : device_info::kPrn;
      r.ax = r.dx;
      break;
    default:
      return;
  }
  r.set_carry(false);
}
