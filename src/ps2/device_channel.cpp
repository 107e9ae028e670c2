#include "ps2/device_channel.h"

#include <runtime.h>

namespace {

// --- the 8042 --------------------------------------------------------------------------------------

constexpr uint16_t kKbcData = 0x60;
constexpr uint16_t kKbcStatus = 0x64;  // read: status; write: controller command

constexpr uint8_t kStatusOutputFull = 0x01;  // a byte waits at 60h
constexpr uint8_t kStatusInputFull = 0x02;   // the controller has not taken the last write
constexpr uint8_t kStatusAuxData = 0x20;     // the waiting byte came from the pointing device
constexpr uint8_t kStatusAuxByte = kStatusOutputFull | kStatusAuxData;

constexpr uint8_t kKbcWriteCommandByte = 0x60;
constexpr uint8_t kKbcWriteAux = 0xD4;  // the next data byte goes to the pointing device

// Command bytes. 65h: keyboard interrupt, system flag, pointing-device interface disabled (the
// controller still lets the device's answers to a D4h byte through), translation; no
// pointing-device interrupt, so the answers stay in the output buffer to be polled. 47h: both
// interrupts, system flag, both interfaces enabled, translation.
constexpr uint8_t kCommandBytePolling = 0x65;
constexpr uint8_t kCommandByteRunning = 0x47;

// Every wait for the controller or for an answer byte: 15 x 65536 status polls (about a second
// on a 12 MHz AT).
constexpr uint32_t kPollLimit = 15ul * 65536ul;
// The empty counted loop before each byte written to port 60h.
constexpr uint32_t kDataWriteDelaySteps = 65280;
// How long an unpolled command's answer is given to reach the BIOS's IRQ 12 routine: as long as
// that loop (about 49 ms; a device answers a command within 25 ms), looked at in short slices.
constexpr uint32_t kAnswerWaitSteps = kDataWriteDelaySteps;
constexpr uint32_t kAnswerWaitSliceSteps = 255;

// The secondary interrupt controller's mask: IRQ 12 is its line 4.
constexpr uint16_t kSlavePicMask = 0xA1;
constexpr uint8_t kAuxIrqMaskBit = 0x10;

// --- the pointing-device flag bytes of the extended BIOS data area ------------------------------

// The extended BIOS data area is found through the word at 0040:000Eh rather than at the fixed
// segment 9FC0h, which is right only on a machine with 639 KB of conventional memory: the flag
// bytes are then the ones the BIOS's IRQ 12 routine really uses.
constexpr uint16_t kBdaSegment = 0x0040;
constexpr uint16_t kBdaEbdaSegment = 0x000E;
constexpr uint16_t kEbdaFlags1 = 0x26;
constexpr uint16_t kEbdaFlags2 = 0x27;

constexpr uint8_t kFlags1Index = 0x07;             // packet index of the BIOS's IRQ 12 routine
constexpr uint8_t kFlags1CommandBits = 0xF8;       // bits 7..3: in progress, resend, ack, error, 3
constexpr uint8_t kFlags1CommandInProgress = 0x80;
constexpr uint8_t kFlags2SizeMinusOne = 0x07;
constexpr uint8_t kFlags2InUse = 0x40;             // device in use: set before each reset of an initialise
constexpr uint8_t kFlags2HandlerInstalled = 0x80;
constexpr uint8_t kFlags2KeptAfterFailedInit = 0xB8;  // bits 6 and 2..0 cleared

FarPtr ebda_byte(uint16_t off) {
  uint8_t low = far_peek(FarPtr{kBdaEbdaSegment, kBdaSegment});
  uint8_t high = far_peek(FarPtr{kBdaEbdaSegment + 1, kBdaSegment});
  return FarPtr{off, static_cast<uint16_t>(low | high << 8)};
}
uint8_t pd_flags1() { return far_peek(ebda_byte(kEbdaFlags1)); }
uint8_t pd_flags2() { return far_peek(ebda_byte(kEbdaFlags2)); }
void set_pd_flags1(uint8_t value) { far_poke(ebda_byte(kEbdaFlags1), value); }
void set_pd_flags2(uint8_t value) { far_poke(ebda_byte(kEbdaFlags2), value); }

// --- PS/2 device commands and answers ------------------------------------------------------------

constexpr uint8_t kDevScaling11 = 0xE6;
constexpr uint8_t kDevScaling21 = 0xE7;
constexpr uint8_t kDevResolution = 0xE8;
constexpr uint8_t kDevStatusRequest = 0xE9;
constexpr uint8_t kDevStreamMode = 0xEA;
constexpr uint8_t kDevReadData = 0xEB;
constexpr uint8_t kDevResetWrapMode = 0xEC;
constexpr uint8_t kDevWrapMode = 0xEE;
constexpr uint8_t kDevRemoteMode = 0xF0;
constexpr uint8_t kDevReadType = 0xF2;
constexpr uint8_t kDevSampleRate = 0xF3;
constexpr uint8_t kDevEnable = 0xF4;
constexpr uint8_t kDevDisable = 0xF5;
constexpr uint8_t kDevDefaults = 0xF6;
constexpr uint8_t kDevResend = 0xFE;
constexpr uint8_t kDevReset = 0xFF;
constexpr uint8_t kDevAck = 0xFA;

constexpr uint8_t kOk = 0x00;
constexpr uint8_t kMaxRateCode = 0x06;
constexpr uint8_t kMaxResolutionCode = 0x03;
constexpr uint8_t kMaxPackageSizeMinusOne = 0x07;
constexpr int kResetAttempts = 3;
constexpr int kReplyCount = 3;

// --- the internal operations ---------------------------------------------------------------------

enum class DataWrite : uint8_t { Written, Retry };

// Waits for the controller's input buffer to empty and writes b to port 64h; interrupts are left
// disabled on success, so that the data byte follows with nothing in between.
bool kbc_write_command(uint8_t b) {
  for (uint32_t polls = 0; polls < kPollLimit; ++polls) {
    disable();
    if (!(inp(kKbcStatus) & kStatusInputFull)) {
      outp(kKbcStatus, b);
      return true;
    }
    enable();
  }
  return false;
}

// The fixed delay, then b to port 60h. A keyboard byte waiting is left for the BIOS keyboard
// interrupt routine (interrupts on, and a retry asked for); a pointing-device byte waiting is read
// and thrown away, and the BIOS's packet index starts again.
DataWrite kbc_write_data(uint8_t b) {
  cpu_spin(kDataWriteDelaySteps);
  uint8_t status = inp(kKbcStatus);
  if ((status & kStatusOutputFull) && !(status & kStatusAuxData)) {
    enable();
    return DataWrite::Retry;
  }
  if ((status & kStatusAuxByte) == kStatusAuxByte) {
    inp(kKbcData);
    set_pd_flags1(static_cast<uint8_t>(pd_flags1() & ~kFlags1Index));
  }
  outp(kKbcData, b);
  enable();
  return DataWrite::Written;
}

// The retries have no bound: each one enables interrupts, so the keyboard interrupt routine takes
// the key byte that holds the write up.
uint8_t kbc_set_command_byte(uint8_t v) {
  for (;;) {
    if (!kbc_write_command(kKbcWriteCommandByte)) return kChannelInterfaceError;
    if (kbc_write_data(v) == DataWrite::Written) return kOk;
  }
}

// Every polled exchange gives the command byte back with the pointing-device interrupt on (47h)
// once it has switched it off, on every way out (answered, refused, timed out) and whether or not
// the device is marked in use. Left at 65h, the next byte the device sends (the answer to an
// unpolled command, a resent byte, a packet) would stay in the controller's one output byte,
// which the keyboard shares: no key would reach the BIOS any more, and nothing but a power-off
// would end a wait for one. With the interrupt on, the BIOS's IRQ 12 routine takes the byte as
// an answer or a packet byte, or drops it when no handler is installed.
uint8_t kbc_restore_command_byte() { return kbc_set_command_byte(kCommandByteRunning); }

// The status of an exchange once the command byte has been given back: a failed restore is an
// interface error whatever the exchange itself came to.
uint8_t restore_after(uint8_t status) { return kbc_restore_command_byte() != kOk ? kChannelInterfaceError : status; }

// b to the pointing device. Its answer is not awaited: a polled function reads it, or the BIOS's
// IRQ 12 routine takes it, or the next kbc_write_data throws it away.
uint8_t aux_send(uint8_t b) {
  for (;;) {
    if (!kbc_write_command(kKbcWriteAux)) {
      set_pd_flags1(pd_flags1() & kFlags1Index);  // bits 7..3 cleared, the index kept
      return kChannelInterfaceError;
    }
    if (kbc_write_data(b) == DataWrite::Written) return kOk;
  }
}

// The next byte from the pointing device. A keyboard byte is never read here.
uint8_t aux_read(uint8_t* byte) {
  for (uint32_t polls = 0; polls < kPollLimit; ++polls) {
    if ((inp(kKbcStatus) & kStatusAuxByte) == kStatusAuxByte) {
      *byte = inp(kKbcData);
      return kOk;
    }
  }
  return kChannelInterfaceError;
}

// --- the functions -------------------------------------------------------------------------------

// The command, its FAh unless it is FEh (resend), then the reply bytes, all polled.
uint8_t command_and_replies(uint8_t command, uint8_t* replies, int count) {
  uint8_t status = aux_send(command);
  if (status != kOk) return status;
  if (command != kDevResend) {
    uint8_t answer = 0;
    status = aux_read(&answer);
    if (status != kOk) return status;
    if (answer != kDevAck) return kChannelResendNeeded;
  }
  for (int i = 0; i < count; ++i) {
    status = aux_read(&replies[i]);
    if (status != kOk) return status;
  }
  return kOk;
}

// With the pointing-device interrupt off, so that the answers stay in the output buffer; the
// command byte is given back however the exchange ends. If it cannot be set to 65h at all it is
// left as it was.
uint8_t polled_exchange(uint8_t command, uint8_t* replies, int count) {
  uint8_t status = kbc_set_command_byte(kCommandBytePolling);
  if (status != kOk) return status;
  return restore_after(command_and_replies(command, replies, count));
}

// FFh: FAh, the self-test result and the identification. The BIOS's command flags and packet
// index start again whatever happened.
uint8_t reset_exchange(uint8_t* replies) {
  uint8_t status = polled_exchange(kDevReset, replies, 2);
  set_pd_flags1(0);
  return status;
}

// Every byte of an unpolled command is marked in progress for the BIOS's IRQ 12 routine, which
// then takes the device's FAh (FEh, FCh) as the answer and clears the mark. Unmarked, the answer
// would be stored as a packet byte, and since the BIOS never resynchronises, every later packet
// would reach the driver shifted by a byte (buttons read from a motion byte).
// Interrupts go off before the mark, so that no packet byte arriving before the command is out
// can be taken for its answer (aux_send turns them on again).
uint8_t send_marked(uint8_t b) {
  disable();
  set_pd_flags1(pd_flags1() | kFlags1CommandInProgress);
  return aux_send(b);
}

// The answer to the last byte is given its time to reach the BIOS's IRQ 12 routine while the
// command is marked: a BIOS exchange straight after (the status panel) would otherwise throw it
// away with whatever waits in the controller. If the mark is still set afterwards, the answer was
// none the IRQ 12 routine takes as one: the echo of a device in wrap mode, which it stored as a
// packet byte, or nothing at all. The mark and the packet index are then cleared, since a mark
// left set would have the IRQ 12 routine take the next FAh, FEh or FCh of a packet (a motion of
// -6, -2, -4) for an answer, and the packet the index counts is none: the device drops a packet
// it has not finished when it is sent a byte, and sends none in wrap mode.
void await_answer() {
  for (uint32_t steps = 0; steps < kAnswerWaitSteps && (pd_flags1() & kFlags1CommandInProgress);
       steps += kAnswerWaitSliceSteps)
    cpu_spin(kAnswerWaitSliceSteps);
  uint8_t flags1 = pd_flags1();
  if (flags1 & kFlags1CommandInProgress)
    set_pd_flags1(static_cast<uint8_t>(flags1 & ~(kFlags1CommandInProgress | kFlags1Index)));
}

uint8_t send_unpolled(uint8_t b) {
  uint8_t status = send_marked(b);
  if (status == kOk) await_answer();
  return status;
}

// A command and its argument; the command's FAh is thrown away by the argument's write.
uint8_t send_unpolled_pair(uint8_t command, uint8_t argument) {
  uint8_t status = send_marked(command);
  return status != kOk ? status : send_unpolled(argument);
}

// Wrap mode alone and its reset: where the send fails the flags start again.
uint8_t send_clearing_on_failure(uint8_t b) {
  uint8_t status = send_unpolled(b);
  if (status != kOk) set_pd_flags1(0);
  return status;
}

uint8_t enable_disable(uint8_t param) {
  if (param == 0x00) return send_unpolled(kDevDisable);
  if (param != 0x01) return kChannelInvalidFunction;
  if (!(pd_flags2() & kFlags2HandlerInstalled)) return kChannelNoHandler;
  return send_unpolled(kDevEnable);
}

// Codes 00h..06h give 10, 20, 40, 60, 80, 100 and 200 reports a second.
uint8_t sample_rate_byte(uint8_t code) {
  static const uint8_t kSteps[] = {0x0A, 0x14, 0x14, 0x14, 0x14, 0x64};
  uint8_t rate = 0x0A;
  for (uint8_t i = 0; i < code; ++i) rate = static_cast<uint8_t>(rate + kSteps[i]);
  return rate;
}

uint8_t set_sample_rate(uint8_t param) {
  if (param > kMaxRateCode) return kChannelInvalidInput;
  return send_unpolled_pair(kDevSampleRate, sample_rate_byte(param));
}

uint8_t set_resolution(uint8_t param) {
  if (param > kMaxResolutionCode) return kChannelInvalidInput;
  return send_unpolled_pair(kDevResolution, param);
}

void unmask_aux_irq() {
  uint8_t mask = inp(kSlavePicMask);
  // A real bus wants a short delay between the two accesses; each port cycle here takes its time.
  outp(kSlavePicMask, static_cast<uint8_t>(mask & ~kAuxIrqMaskBit));
}

uint8_t initialise(uint8_t param, uint8_t* replies) {
  uint8_t size_minus_one = static_cast<uint8_t>(param - 1);  // 00h wraps to FFh
  if (size_minus_one > kMaxPackageSizeMinusOne) return kChannelInvalidInput;
  set_pd_flags2(static_cast<uint8_t>((pd_flags2() & ~kFlags2SizeMinusOne) | size_minus_one));
  uint8_t status = kOk;
  for (int attempt = 0; attempt < kResetAttempts; ++attempt) {
    set_pd_flags2(pd_flags2() | kFlags2InUse);
    status = reset_exchange(replies);
    if (status == kOk) {
      unmask_aux_irq();
      return kOk;
    }
  }
  set_pd_flags2(pd_flags2() & kFlags2KeptAfterFailedInit);
  return status;
}

uint8_t extended(uint8_t param, uint8_t* replies) {
  switch (param) {
    case 0x00: return polled_exchange(kDevStatusRequest, replies, kReplyCount);
    case 0x01: return send_unpolled(kDevScaling11);
    case 0x02: return send_unpolled(kDevScaling21);
    default: return kChannelInvalidFunction;
  }
}

// Wrap mode, the test byte t, its echo, and wrap mode reset. The FAh of EEh is not read: the write
// of t throws it away. The FAh of ECh is read and not looked at: nothing is written to the
// controller after ECh before the command byte goes back to 47h, and the controller holds the
// answer back until then, so unread it would reach the BIOS's IRQ 12 routine after the flags
// were cleared, as the first byte of a packet. Polled like the other exchanges, and like them it
// gives the command byte back on every way out.
uint8_t wrap_echo(uint8_t t, uint8_t* replies) {
  uint8_t status = kbc_set_command_byte(kCommandBytePolling);
  if (status == kOk) {
    status = aux_send(kDevWrapMode);
    if (status == kOk) status = aux_send(t);
    if (status == kOk) status = aux_read(&replies[0]);
    if (status == kOk) status = aux_send(kDevResetWrapMode);
    if (status == kOk) {
      uint8_t answer = 0;
      aux_read(&answer);
    }
    status = restore_after(status);
  }
  set_pd_flags1(0);
  return status;
}

uint8_t run_function(uint8_t code, uint8_t* param, uint8_t* replies) {
  switch (code) {
    // 00h: disable (00h) or enable (01h) data reporting
    case kChannelEnable: return enable_disable(*param);
    // 01h: reset; the self-test result and the identification
    case kChannelReset: return reset_exchange(replies);
    // 02h: sample rate by code
    case kChannelSampleRate: return set_sample_rate(*param);
    // 03h: resolution by code
    case kChannelResolution: return set_resolution(*param);
    // 04h: read device type; the identification into the parameter cell
    case kChannelDeviceType: {
      uint8_t id = 0;
      uint8_t status = polled_exchange(kDevReadType, &id, 1);
      if (status == kOk) *param = id;
      return status;
    }
    // 05h: initialise with a package size
    case kChannelInitialise: return initialise(*param, replies);
    // 06h: status request, scaling 1:1 or 2:1
    case kChannelExtended: return extended(*param, replies);
    // 07h, 0Dh, 0Fh: stream mode
    case kChannelStream:
    case kChannelStream2:
    case kChannelStream3: return send_unpolled(kDevStreamMode);
    // 08h: resend; three bytes, no FAh before them
    case kChannelResend: return polled_exchange(kDevResend, replies, kReplyCount);
    // 09h: set defaults
    case kChannelDefaults: return send_unpolled(kDevDefaults);
    // 0Ah: remote mode
    case kChannelRemote: return send_unpolled(kDevRemoteMode);
    // 0Bh: wrap mode (FFh), or the echo of a test byte
    case kChannelWrap:
      return *param == kChannelWrapOnly ? send_clearing_on_failure(kDevWrapMode) : wrap_echo(*param, replies);
    // 0Ch: reset wrap mode
    case kChannelResetWrap: return send_clearing_on_failure(kDevResetWrapMode);
    // 0Eh: read data; one packet
    case kChannelReadData: return polled_exchange(kDevReadData, replies, kReplyCount);
    // 10h and above: no such function
    default: return kChannelInvalidFunction;
  }
}

}  // namespace

void device_channel(uint8_t* channel_code, uint8_t* channel_param, uint8_t* channel_reply1, uint8_t* channel_reply2,
                    uint8_t* channel_reply3) {
  uint8_t replies[kReplyCount] = {};
  uint8_t status = run_function(*channel_code, channel_param, replies);
  if (status != kOk) {
    *channel_param = status;
    *channel_code = kChannelFailed;
    return;
  }
  *channel_code = kChannelOk;
  *channel_reply1 = replies[0];
  *channel_reply2 = replies[1];
  *channel_reply3 = replies[2];
}
