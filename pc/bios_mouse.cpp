#include "bios_mouse.h"

#include <cstdio>

#include "bda.h"
#include "machine.h"

// Where the open BIOSes differ, this one chooses (each choice is repeated where it acts):
//  - C200h disable needs no handler (SeaBIOS, Bochs); enable does.
//  - After every exchange the command byte is left with the aux interface enabled and IRQ 12 on
//    (47h, as the VirtualBox BIOS leaves it), disable included: a disabled device sends no
//    packets, and a program's own unpolled commands still get their FAh to the IRQ 12 routine.
//  - C201h clears the packet index (VirtualBox); so does every other exchange: the BIOS throws
//    away what waited in the controller, and the device abandons a packet it was sending when a
//    command comes, so a package cut short there can never be completed.
//  - C202h BH >= 7 answers 02h (invalid input), not 86h (Bochs).
//  - C205h takes package sizes 1-8 (VirtualBox, RBIL) and keeps BX; 01h returns BL/BH.
//  - C207h with 0000:0000 only clears the "handler installed" bit; the device stays as it is.
//  - The IRQ 12 routine does not look at the sync bit (bit 3), as none of them does.

namespace {

constexpr uint16_t kDataPort = 0x60;
constexpr uint16_t kStatusPort = 0x64;
constexpr uint16_t kSlavePicMask = 0xA1;
constexpr uint8_t kAuxIrqMaskBit = 0x10;  // IRQ 12 is line 4 of the slave

constexpr uint8_t kKbcWriteCommandByte = 0x60;
constexpr uint8_t kKbcWriteAux = 0xD4;

// Command bytes: keyboard interrupt, system flag and translation as the BIOS set them at POST;
// during an exchange the aux interrupt is off so that the replies stay in the buffer.
constexpr uint8_t kCommandByteExchange =
    kbc_command_byte::kKeyboardIrq | kbc_command_byte::kSystem | kbc_command_byte::kTranslate;  // 45h
constexpr uint8_t kCommandByteRunning = kCommandByteExchange | kbc_command_byte::kAuxIrq;  // 47h

// How long the BIOS waits: a device must acknowledge within about 20 ms; the self-test after a
// reset takes real mice up to several hundred ms.
constexpr Micros kReplyTimeoutUs = 25 * kMicrosPerMs;
constexpr Micros kSelfTestTimeoutUs = 600 * kMicrosPerMs;

// C202h codes 0-6.
constexpr uint8_t kSampleRates[] = {10, 20, 40, 60, 80, 100, 200};
constexpr uint8_t kMaxResolutionCode = 3;
constexpr uint8_t kMaxPackageSize = 8;

uint16_t ebda_segment(const Pc& pc) { return mem_read16(pc, kBdaSegment, bda::kEbdaSegment); }
uint8_t flags1(const Pc& pc) { return mem_read8(pc, ebda_segment(pc), ebda::kFlags1); }
uint8_t flags2(const Pc& pc) { return mem_read8(pc, ebda_segment(pc), ebda::kFlags2); }
void set_flags1(Pc& pc, uint8_t v) { mem_write8(pc, ebda_segment(pc), ebda::kFlags1, v); }
void set_flags2(Pc& pc, uint8_t v) { mem_write8(pc, ebda_segment(pc), ebda::kFlags2, v); }

FarAddr handler(const Pc& pc) {
  uint16_t seg = ebda_segment(pc);
  return FarAddr{mem_read16(pc, seg, ebda::kHandler + 2), mem_read16(pc, seg, ebda::kHandler)};
}

bool aux_byte_waiting(Pc& pc) {
  constexpr uint8_t kAuxFull = kbc_status::kOutputFull | kbc_status::kAuxData;
  return (machine_in(pc, kStatusPort) & kAuxFull) == kAuxFull;
}

void clear_index(Pc& pc) { set_flags1(pc, static_cast<uint8_t>(flags1(pc) & ~pd_flags1::kIndexMask)); }

// --- talking to the controller -------------------------------------------------------------------

// Lets the machine run until the next event with interrupts on, as a BIOS polling loop does, so
// that the keyboard interrupt routine can take a key that would block the device's bytes.
void poll_pause(Pc& pc) { machine_wait(pc); }

// Waits for the controller to take a write (input buffer empty).
bool wait_input_empty(Pc& pc) {
  Micros deadline = clock_now(pc) + kReplyTimeoutUs;
  while (machine_in(pc, kStatusPort) & kbc_status::kInputFull) {
    if (clock_now(pc) >= deadline) return false;
    poll_pause(pc);
  }
  return true;
}

bool write_controller(Pc& pc, uint16_t port, uint8_t value) {
  if (!wait_input_empty(pc)) return false;
  machine_out(pc, port, value);
  return true;
}

bool set_command_byte(Pc& pc, uint8_t value) {
  return write_controller(pc, kStatusPort, kKbcWriteCommandByte) && write_controller(pc, kDataPort, value);
}

bool send_to_device(Pc& pc, uint8_t byte) {
  return write_controller(pc, kStatusPort, kKbcWriteAux) && write_controller(pc, kDataPort, byte);
}

// The next byte from the device, or false after timeout_us. A keyboard byte is left for the
// keyboard interrupt routine.
bool read_device(Pc& pc, Micros timeout_us, uint8_t& byte) {
  Micros deadline = clock_now(pc) + timeout_us;
  for (;;) {
    if (aux_byte_waiting(pc)) {
      byte = machine_in(pc, kDataPort);
      return true;
    }
    if (clock_now(pc) >= deadline) return false;
    poll_pause(pc);
  }
}

// The acknowledgement of one command or argument byte. Bytes that are none of FAh, FEh, FCh
// came before the device heard the command (the tail of a packet) and are skipped.
uint8_t await_ack(Pc& pc) {
  Micros deadline = clock_now(pc) + kReplyTimeoutUs;
  for (;;) {
    uint8_t byte = 0;
    Micros left = deadline - clock_now(pc);
    if (left < 0 || !read_device(pc, left, byte)) return pd_status::kInterfaceError;
    if (byte == ps2_reply::kAck) return pd_status::kOk;
    if (byte == ps2_reply::kResend) return pd_status::kResendNeeded;
    if (byte == ps2_reply::kError) return pd_status::kInterfaceError;
  }
}

// One polled exchange: the aux interrupt off, whatever waited thrown away, each byte of the
// command sent and acknowledged, then reply_count reply bytes read. The command byte is left at
// 47h whatever happened (see the choices above).
struct Exchange {
  const uint8_t* send;
  int send_count;
  uint8_t* reply;
  int reply_count;
  Micros first_reply_timeout_us;
};

constexpr Micros kSettleMicros = 3 * kMicrosPerMs;

uint8_t run_exchange(Pc& pc, const Exchange& e) {
  if (!set_command_byte(pc, kCommandByteExchange)) return pd_status::kInterfaceError;
  // A device still answering a command a program sent itself (its FAh about a byte time behind,
  // as after the program's unacknowledged commands) must not have that answer taken for this
  // exchange's acknowledgement: let the line settle for a few byte times, discarding.
  Micros settle = clock_now(pc) + kSettleMicros;
  for (;;) {
    while (aux_byte_waiting(pc)) machine_in(pc, kDataPort);
    if (clock_now(pc) >= settle) break;
    poll_pause(pc);
  }
  clear_index(pc);
  uint8_t status = pd_status::kOk;
  for (int i = 0; i < e.send_count && status == pd_status::kOk; ++i) {
    if (!send_to_device(pc, e.send[i]))
      status = pd_status::kInterfaceError;
    else
      status = await_ack(pc);
  }
  for (int i = 0; i < e.reply_count && status == pd_status::kOk; ++i) {
    Micros timeout = i == 0 ? e.first_reply_timeout_us : kReplyTimeoutUs;
    if (!read_device(pc, timeout, e.reply[i])) status = pd_status::kInterfaceError;
  }
  if (!set_command_byte(pc, kCommandByteRunning) && status == pd_status::kOk) status = pd_status::kInterfaceError;
  return status;
}

uint8_t exchange(Pc& pc, uint8_t command, uint8_t* reply = nullptr, int reply_count = 0,
                 Micros first_reply_timeout_us = kReplyTimeoutUs) {
  return run_exchange(pc, Exchange{&command, 1, reply, reply_count, first_reply_timeout_us});
}

uint8_t exchange_with_argument(Pc& pc, uint8_t command, uint8_t argument) {
  const uint8_t bytes[] = {command, argument};
  return run_exchange(pc, Exchange{bytes, 2, nullptr, 0, kReplyTimeoutUs});
}

// FFh: FA, then the self-test result and the ID.
uint8_t reset_device(Pc& pc, uint8_t& result, uint8_t& id) {
  uint8_t reply[2] = {};
  uint8_t status = exchange(pc, ps2_cmd::kReset, reply, 2, kSelfTestTimeoutUs);
  if (status != pd_status::kOk) return status;
  result = reply[0];
  id = reply[1];
  return result == ps2_reply::kSelfTestPassed ? pd_status::kOk : pd_status::kInterfaceError;
}

void unmask_aux_irq(Pc& pc) {
  uint8_t mask = machine_in(pc, kSlavePicMask);
  machine_out(pc, kSlavePicMask, static_cast<uint8_t>(mask & ~kAuxIrqMaskBit));
}

// --- the services --------------------------------------------------------------------------------

uint8_t enable_disable(Pc& pc, Regs& r) {
  if (r.bh() == 0x00) return exchange(pc, ps2_cmd::kDisableReporting);  // no handler needed (SeaBIOS, Bochs)
  if (r.bh() != 0x01) return pd_status::kInvalidFunction;
  if (!(flags2(pc) & pd_flags2::kHandlerInstalled)) return pd_status::kNoHandler;
  uint8_t status = exchange(pc, ps2_cmd::kEnableReporting);
  if (status == pd_status::kOk) set_flags2(pc, static_cast<uint8_t>(flags2(pc) | pd_flags2::kInUse));
  return status;
}

uint8_t reset(Pc& pc, Regs& r) {
  uint8_t result = 0, id = 0;
  uint8_t status = reset_device(pc, result, id);  // clears the index (VirtualBox; SeaBIOS and Bochs keep it)
  if (status != pd_status::kOk) return status;
  r.set_bl(result);
  r.set_bh(id);
  unmask_aux_irq(pc);
  return status;
}

uint8_t set_sample_rate(Pc& pc, Regs& r) {
  if (r.bh() >= sizeof kSampleRates) return pd_status::kInvalidInput;  // Bochs answers 86h
  return exchange_with_argument(pc, ps2_cmd::kSetSampleRate, kSampleRates[r.bh()]);
}

uint8_t set_resolution(Pc& pc, Regs& r) {
  if (r.bh() > kMaxResolutionCode) return pd_status::kInvalidInput;
  return exchange_with_argument(pc, ps2_cmd::kSetResolution, r.bh());
}

uint8_t device_type(Pc& pc, Regs& r) {
  uint8_t id = 0;
  uint8_t status = exchange(pc, ps2_cmd::kGetDeviceId, &id, 1);
  if (status == pd_status::kOk) r.set_bh(id);
  return status;
}

// The package size (1-8, VirtualBox and RBIL; Bochs takes 3-4, SeaBIOS 3 only), the index
// cleared, the device reset as by 01h. BX is kept (RBIL lists no results; the open BIOSes
// return 01h's BL/BH).
uint8_t initialise(Pc& pc, Regs& r) {
  uint8_t size = r.bh();
  if (size < 1 || size > kMaxPackageSize) return pd_status::kInvalidInput;
  uint8_t f2 = static_cast<uint8_t>((flags2(pc) & ~pd_flags2::kSizeMinusOneMask) | (size - 1));
  set_flags2(pc, f2);
  uint8_t result = 0, id = 0;
  uint8_t status = reset_device(pc, result, id);  // clears the index
  if (status != pd_status::kOk) {
    set_flags2(pc, static_cast<uint8_t>(flags2(pc) & ~pd_flags2::kInUse));
    return status;
  }
  set_flags2(pc, static_cast<uint8_t>(flags2(pc) | pd_flags2::kInUse));
  unmask_aux_irq(pc);
  return status;
}

uint8_t extended(Pc& pc, Regs& r) {
  switch (r.bh()) {
    // C206h BH=00h: status request (BL status byte, CL resolution code, DL rate in Hz)
    case 0x00: {
      uint8_t reply[3] = {};
      uint8_t status = exchange(pc, ps2_cmd::kStatusRequest, reply, 3);
      if (status == pd_status::kOk) {
        r.set_bl(reply[0]);
        r.set_cl(reply[1]);
        r.set_dl(reply[2]);
      }
      return status;
    }
    // C206h BH=01h: scaling 1:1
    case 0x01: return exchange(pc, ps2_cmd::kSetScaling1to1);
    // C206h BH=02h: scaling 2:1
    case 0x02: return exchange(pc, ps2_cmd::kSetScaling2to1);
    default: return pd_status::kInvalidFunction;
  }
}

uint8_t set_handler(Pc& pc, Regs& r) {
  uint16_t seg = ebda_segment(pc);
  mem_write16(pc, seg, ebda::kHandler, r.bx);
  mem_write16(pc, seg, ebda::kHandler + 2, r.es);
  bool installed = r.es != 0 || r.bx != 0;
  uint8_t f2 = flags2(pc);
  f2 = installed ? static_cast<uint8_t>(f2 | pd_flags2::kHandlerInstalled)
                 : static_cast<uint8_t>(f2 & ~pd_flags2::kHandlerInstalled);
  set_flags2(pc, f2);
  return pd_status::kOk;
}

uint8_t pointing_device(Pc& pc, Regs& r) {
  switch (r.al()) {
    // C200h: enable (BH=1) or disable (BH=0) the device
    case 0x00: return enable_disable(pc, r);
    // C201h: reset the device
    case 0x01: return reset(pc, r);
    // C202h: set sample rate (BH = code 0-6)
    case 0x02: return set_sample_rate(pc, r);
    // C203h: set resolution (BH = code 0-3)
    case 0x03: return set_resolution(pc, r);
    // C204h: read device type
    case 0x04: return device_type(pc, r);
    // C205h: initialise the interface (BH = package size)
    case 0x05: return initialise(pc, r);
    // C206h: status request and scaling
    case 0x06: return extended(pc, r);
    // C207h: set the far handler (ES:BX)
    case 0x07: return set_handler(pc, r);
    default: return pd_status::kInvalidFunction;
  }
}

void int15(Pc& pc, Regs& r) {
  uint8_t status = r.ah() == 0xC2 ? pointing_device(pc, r) : pd_status::kUnsupported;
  r.set_ah(status);
  r.set_carry(status != pd_status::kOk);
}

// --- the IRQ 12 routine --------------------------------------------------------------------------

// The four words (status, X, Y, Z, each zero-extended) go onto the BIOS's stack in push order,
// below a return address, and the handler is far-called with interrupts on. It ends with a plain
// RETF: the BIOS takes the 8 bytes off itself, and keeps every register of its own.
void call_handler(Pc& pc) {
  uint16_t seg = ebda_segment(pc);
  uint16_t status = mem_read8(pc, seg, ebda::kPacket);
  uint16_t x = mem_read8(pc, seg, ebda::kPacket + 1);
  uint16_t y = mem_read8(pc, seg, ebda::kPacket + 2);
  uint16_t sp = ebda::kBiosStackTop - 12;
  FarAddr back = pc.bios_mouse.irq12_entry;  // the return address: back into this routine
  mem_write16(pc, seg, sp + 0, back.off);
  mem_write16(pc, seg, sp + 2, back.seg);
  mem_write16(pc, seg, sp + 4, 0);  // Z
  mem_write16(pc, seg, sp + 6, y);
  mem_write16(pc, seg, sp + 8, x);
  mem_write16(pc, seg, sp + 10, status);
  Regs call;
  call.ss = seg;
  call.sp = sp;
  call.ds = seg;  // as the Bochs BIOS leaves it: the handler loads its own DS
  InterruptFlagScope enabled(pc, true);
  ++pc.bios_mouse.handler_calls;
  machine_far_call(pc, handler(pc), call);
}

// A byte answering a command that someone sent with the command-in-progress bit set: it goes
// into the flag bits, not into the package. Returns false for any other byte.
bool take_command_answer(Pc& pc, uint8_t byte) {
  uint8_t f1 = flags1(pc);
  if (!(f1 & pd_flags1::kCommandInProgress)) return false;
  uint8_t bit = byte == ps2_reply::kAck      ? pd_flags1::kAcknowledge
                : byte == ps2_reply::kResend ? pd_flags1::kResend
                : byte == ps2_reply::kError  ? pd_flags1::kError
                                             : 0;
  if (!bit) return false;
  set_flags1(pc, static_cast<uint8_t>((f1 & ~pd_flags1::kCommandInProgress) | bit));
  return true;
}

void gather(Pc& pc, uint8_t byte) {
  if (take_command_answer(pc, byte)) return;
  uint8_t f2 = flags2(pc);
  if (!(f2 & pd_flags2::kHandlerInstalled)) {
    ++pc.bios_mouse.dropped;
    return;
  }
  uint8_t f1 = flags1(pc);
  uint8_t index = f1 & pd_flags1::kIndexMask;
  mem_write8(pc, ebda_segment(pc), static_cast<uint16_t>(ebda::kPacket + index), byte);
  if (index < (f2 & pd_flags2::kSizeMinusOneMask)) {
    set_flags1(pc, static_cast<uint8_t>(f1 + 1));
    return;
  }
  set_flags1(pc, static_cast<uint8_t>(f1 & ~pd_flags1::kIndexMask));
  call_handler(pc);
}

void irq12(Pc& pc, Regs&) {
  if (aux_byte_waiting(pc)) gather(pc, machine_in(pc, kDataPort));
  machine_bios_eoi(pc, Irq::Aux);
}

}  // namespace

void bios_mouse_boot(Pc& pc) {
  pc.bios_mouse = {};
  uint16_t seg = ebda_segment(pc);
  for (uint16_t off = ebda::kHandler; off < ebda::kPacket + 8; ++off) mem_write8(pc, seg, off, 0);
  machine_set_vector(pc, 0x15, machine_add_routine(pc, kBiosSegment, int15, "INT 15h system services"));
  pc.bios_mouse.irq12_entry = machine_add_routine(pc, kBiosSegment, irq12, "INT 74h pointing device");
  machine_set_vector(pc, 0x74, pc.bios_mouse.irq12_entry);
}

void bios_mouse_state(const Pc& pc, std::string& out) {
  FarAddr h = handler(pc);
  uint8_t f1 = flags1(pc), f2 = flags2(pc);
  char text[320];
  std::snprintf(text, sizeof text,
                "bios_mouse.handler=%04X:%04X\nbios_mouse.handler_installed=%d\nbios_mouse.package_size=%d\n"
                "bios_mouse.index=%d\nbios_mouse.flags1=%02X\nbios_mouse.flags2=%02X\nbios_mouse.handler_calls=%u\n"
                "bios_mouse.dropped=%u\n",
                h.seg, h.off, (f2 & pd_flags2::kHandlerInstalled) ? 1 : 0, (f2 & pd_flags2::kSizeMinusOneMask) + 1,
                f1 & pd_flags1::kIndexMask, f1, f2, pc.bios_mouse.handler_calls, pc.bios_mouse.dropped);
  out += text;
}
