// The PS/2 mouse on the 8042's auxiliary port: the command set E6h-FFh with its replies (FAh
// acknowledge, FEh resend, FCh error), stream / remote / wrap modes, sample rate, resolution,
// 2:1 scaling on stream reports, saturating counters with overflow bits, 3-byte packets at most
// once per sample period and only on motion or a button change.
//
// The wire: one byte takes about 1 ms (11 bits at a 10-16.7 kHz clock). The device holds its
// bytes while the controller's output buffer is full or the auxiliary interface is disabled
// (the clock is inhibited) and sends the held byte again once the controller releases it. Its
// FIFO holds command replies and at most the one packet being sent: while a packet waits, new
// motion accumulates in the counters and the next packet carries the sum.
//
// Provides: ps2_mouse_boot, ps2_mouse_receive (a byte from the controller), ps2_mouse_kbc_ready,
// the byte and sample timer, the pure packet helpers below for tests.
// Needs: kbc_aux_byte to offer a byte to the controller; hand_sample at each sample.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "clock.h"

struct Pc;

// Command bytes the device understands.
namespace ps2_cmd {
constexpr uint8_t kSetScaling1to1 = 0xE6;
constexpr uint8_t kSetScaling2to1 = 0xE7;
constexpr uint8_t kSetResolution = 0xE8;   // + one argument byte 00h-03h
constexpr uint8_t kStatusRequest = 0xE9;   // FA + 3 status bytes
constexpr uint8_t kSetStreamMode = 0xEA;
constexpr uint8_t kReadData = 0xEB;        // FA + one unscaled packet
constexpr uint8_t kResetWrapMode = 0xEC;
constexpr uint8_t kSetWrapMode = 0xEE;
constexpr uint8_t kSetRemoteMode = 0xF0;
constexpr uint8_t kGetDeviceId = 0xF2;     // FA + ID
constexpr uint8_t kSetSampleRate = 0xF3;   // + one argument byte (10, 20, 40, 60, 80, 100, 200)
constexpr uint8_t kEnableReporting = 0xF4;
constexpr uint8_t kDisableReporting = 0xF5;
constexpr uint8_t kSetDefaults = 0xF6;
constexpr uint8_t kResend = 0xFE;
constexpr uint8_t kReset = 0xFF;           // FA, then after the self-test AA 00
}  // namespace ps2_cmd

// Bytes the device sends that are not data.
namespace ps2_reply {
constexpr uint8_t kAck = 0xFA;
constexpr uint8_t kResend = 0xFE;          // invalid byte
constexpr uint8_t kError = 0xFC;           // second invalid byte in a row
constexpr uint8_t kSelfTestPassed = 0xAA;
constexpr uint8_t kDeviceId = 0x00;        // a standard 3-byte mouse
}  // namespace ps2_reply

// Byte 1 of a movement packet.
namespace ps2_packet_bit {
constexpr uint8_t kLeft = 0x01;
constexpr uint8_t kRight = 0x02;
constexpr uint8_t kMiddle = 0x04;
constexpr uint8_t kAlwaysOne = 0x08;
constexpr uint8_t kXNegative = 0x10;       // bit 8 of the 9-bit dx
constexpr uint8_t kYNegative = 0x20;
constexpr uint8_t kXOverflow = 0x40;
constexpr uint8_t kYOverflow = 0x80;
}  // namespace ps2_packet_bit

// Byte 1 of the status reply (E9h). The buttons are in the reverse order of the packet's.
namespace ps2_status_bit {
constexpr uint8_t kRight = 0x01;
constexpr uint8_t kMiddle = 0x02;
constexpr uint8_t kLeft = 0x04;
constexpr uint8_t kScaling2to1 = 0x10;
constexpr uint8_t kReporting = 0x20;
constexpr uint8_t kRemote = 0x40;
}  // namespace ps2_status_bit

constexpr Micros kPs2ByteMicros = 1000;       // one byte on the wire
constexpr Micros kPs2SelfTestMicros = 10000;  // after FFh's FA, before AA (real mice: up to 500 ms)
constexpr int kPs2CounterMax = 255;
constexpr int kPs2FifoSize = 16;

// A movement counter: saturates at +-255 and sets its overflow flag; once overflowed it stops
// changing until a reset.
struct Ps2Counter {
  int value = 0;
  bool overflow = false;
  bool operator==(const Ps2Counter&) const = default;
};

void ps2_counter_add(Ps2Counter& c, int delta);
// 2:1 scaling of one axis for a stream report: |c| 0..5 -> 0, 1, 1, 3, 6, 9; N >= 6 -> 2N;
// the sign is kept; beyond 255 it saturates with the overflow flag.
Ps2Counter ps2_scale_2to1(Ps2Counter c);
// The 3-byte movement packet for the counters (+Y up) and buttons (hand_button bits: left 0,
// right 1, middle 2, the packet's own order).
std::array<uint8_t, 3> ps2_encode_packet(Ps2Counter x, Ps2Counter y, uint8_t buttons);

enum class Ps2Mode : uint8_t { Stream, Remote };
enum class Ps2Await : uint8_t { None, Resolution, SampleRate };  // a command waiting for its argument

struct Ps2OutByte {
  uint8_t value = 0;
  bool packet = false;       // part of a stream packet (dropped when the host takes the bus)
  bool packet_end = false;   // the last byte of a stream packet
  Micros gap_us = 0;         // time from the previous byte (or the command) until this one is out
};

struct Ps2Mouse {
  bool present = false;  // this board has a PS/2 mouse
  // settings
  Ps2Mode mode = Ps2Mode::Stream;
  bool reporting = false;
  bool wrap = false;          // echo mode; mode is what ECh returns to
  bool scaling_2to1 = false;
  uint8_t resolution_code = 2;
  uint8_t rate_hz = 100;
  Ps2Await await = Ps2Await::None;
  int invalid_run = 0;        // invalid bytes in a row: the first gets FEh, the second FCh
  Micros self_test_end = 0;   // after FFh: bytes from the host are not taken until then
  // motion
  Ps2Counter x, y;            // +Y up
  uint8_t buttons = 0;        // at the latest sample (hand_button bits)
  uint8_t reported_buttons = 0;
  Micros next_sample = kNever;
  // output
  Ps2OutByte fifo[kPs2FifoSize] = {};
  int fifo_head = 0;
  int fifo_count = 0;
  Micros byte_due = kNever;   // the head byte is on the wire until then
  bool held = false;          // the head byte is done but the controller could not take it
  uint8_t unit[3] = {ps2_reply::kSelfTestPassed, ps2_reply::kDeviceId, 0};  // what FEh resends
  int unit_length = 2;        // the power-on AA 00, taken by the POST
  uint32_t packets_sent = 0;  // stream packets handed to the controller in full
};

void ps2_mouse_boot(Pc& pc);
// A byte the controller sends to the device (D4h). False when no device clocks it in (nothing on
// the port): the controller's transfer times out.
bool ps2_mouse_receive(Pc& pc, uint8_t byte);
void ps2_mouse_kbc_ready(Pc& pc);              // the controller's output buffer emptied
void ps2_mouse_timer(Pc& pc);                  // TimerId::Ps2Mouse: a byte is out, or a sample is due
void ps2_mouse_state(const Pc& pc, std::string& out);
// Motion the mouse has taken from the hand and will still send: counts its stream will report,
// or a packet queued for the controller.
bool ps2_mouse_motion_pending(const Pc& pc);
