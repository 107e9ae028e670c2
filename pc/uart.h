// The serial port COM1 (3F8h-3FFh, IRQ 4): an 8250-class UART (16450: with the scratch register).
// Registers: receive buffer / transmit holding (+0), interrupt enable (+1), interrupt
// identification (+2), line control (+3), modem control (+4), line status (+5), modem status
// (+6), scratch (+7); with DLAB set, +0/+1 reach the baud divisor (115200 / divisor).
//
// The receiver samples the line as the chip does: it waits for the line to drop (a start bit),
// checks it again half a bit later and then takes the data, parity and first stop bit in the
// middle of each bit at the rate and word length it has been set to. A device on the line hands
// it the line as it went (uart_line); a character whose stop bit is low is a framing error, a
// character of nothing but low bits a break. With the wrong divisor or word length the receiver
// builds the garbage and errors a real one builds from the same line. After a framing error it
// takes the low stop bit for the next start bit; after a break it waits for the line to rise.
//
// The modem control outputs (DTR, RTS) and the break bit of the line control are what a device
// on the port sees of the PC (a mouse draws its power from them); loopback turns them off to the
// outside and feeds the transmitter and the outputs back to the receiver and the modem status.
//
// Provides: the port registers, uart_line for the device on the line, uart_dtr_rts_on and
// uart_break for its power, uart_receive_ready for the player.
// Needs: IRQ 4; serial_mouse_lines_changed when the outputs change.
#pragma once

#include <cstdint>
#include <string>

#include "clock.h"

struct Pc;

// The 8250's registers, as offsets from the port base, and their bits.
namespace uart {
constexpr uint16_t kCom1Base = 0x3F8;
constexpr uint16_t kData = 0;             // read: receive buffer; write: transmit holding (DLAB 0)
constexpr uint16_t kInterruptEnable = 1;  // DLAB 0; divisor latch high byte with DLAB 1
constexpr uint16_t kInterruptId = 2;      // read only
constexpr uint16_t kLineControl = 3;
constexpr uint16_t kModemControl = 4;
constexpr uint16_t kLineStatus = 5;
constexpr uint16_t kModemStatus = 6;
constexpr uint16_t kScratch = 7;

constexpr uint8_t kIerReceive = 0x01;     // interrupt when a received byte is ready
constexpr uint8_t kIerThrEmpty = 0x02;    // interrupt when the transmit holding register is empty
constexpr uint8_t kIerLineStatus = 0x04;  // interrupt on overrun, parity, framing error, break
constexpr uint8_t kIerModemStatus = 0x08; // interrupt on a modem status change
constexpr uint8_t kIerWritable = 0x0F;    // the four interrupt enables; bits 7-4 read 0

// Interrupt identification, highest priority first.
constexpr uint8_t kIirNone = 0x01;        // bit 0 set: no interrupt pending
constexpr uint8_t kIirLineStatus = 0x06;  // an error or break (cleared by reading LSR)
constexpr uint8_t kIirReceive = 0x04;     // received data available (cleared by reading RBR)
constexpr uint8_t kIirThrEmpty = 0x02;    // transmitter ready (cleared by this read or a write)
constexpr uint8_t kIirModemStatus = 0x00; // modem status changed (cleared by reading MSR)

constexpr uint8_t kLcrWordLength = 0x03;  // 00 5 bits, 01 6, 10 7, 11 8
constexpr uint8_t kLcrTwoStops = 0x04;    // the transmitter sends two; the receiver checks one
constexpr uint8_t kLcrParity = 0x08;      // a parity bit follows the data
constexpr uint8_t kLcrEvenParity = 0x10;
constexpr uint8_t kLcrStickParity = 0x20; // the parity bit is fixed: 1 with odd, 0 with even
constexpr uint8_t kLcrBreak = 0x40;       // the transmit line is held low (spacing)
constexpr uint8_t kLcrDlab = 0x80;        // divisor latch access: ports +0/+1 reach the divisor
constexpr uint8_t kLcr7N1 = 0x02;         // 7 data bits, no parity, 1 stop bit
constexpr uint8_t kLcr8N1 = 0x03;         // 8 data bits, no parity, 1 stop bit

constexpr uint8_t kMcrDtr = 0x01;
constexpr uint8_t kMcrRts = 0x02;
constexpr uint8_t kMcrOut1 = 0x04;
constexpr uint8_t kMcrOut2 = 0x08;        // gates the UART's interrupt output onto the IRQ line
constexpr uint8_t kMcrLoop = 0x10;        // loopback: transmitter and outputs fed back inside
constexpr uint8_t kMcrWritable = 0x1F;    // bits 7-5 read 0

constexpr uint8_t kLsrDataReady = 0x01;
constexpr uint8_t kLsrOverrun = 0x02;     // a byte arrived while the previous one was unread
constexpr uint8_t kLsrParityError = 0x04;
constexpr uint8_t kLsrFramingError = 0x08;  // the stop bit was low
constexpr uint8_t kLsrBreak = 0x10;       // the line stayed low for a whole character
constexpr uint8_t kLsrErrors = kLsrOverrun | kLsrParityError | kLsrFramingError | kLsrBreak;
constexpr uint8_t kLsrThrEmpty = 0x20;    // transmit holding register empty
constexpr uint8_t kLsrTxEmpty = 0x40;     // transmitter idle

// Modem status in loopback: the outputs read back (CTS = RTS, DSR = DTR, RI = OUT1, DCD = OUT2).
constexpr uint8_t kMsrCts = 0x10;
constexpr uint8_t kMsrDsr = 0x20;
constexpr uint8_t kMsrRi = 0x40;
constexpr uint8_t kMsrDcd = 0x80;

constexpr uint32_t kBaudClockHz = 115200;  // 1.8432 MHz / 16
constexpr uint16_t kDivisor1200Baud = 96;  // 115200 / 1200
}  // namespace uart

constexpr int64_t kNanosPerMicro = 1000;

// One character as a device puts it on the line: bit 0 first (the start bit, low), then the data
// bits from the lowest, then the stop bits (high); each bit lasts bit_ns.
struct LineChar {
  uint16_t bits = 0xFFFF;
  int bit_count = 0;
  int64_t bit_ns = 0;
};
// A character of data_bits (no parity) and stop_bits at baud.
LineChar line_char(uint8_t data, int data_bits, int stop_bits, int64_t bit_ns);

enum class RxPhase : uint8_t {
  Hunt,      // waiting for the line to drop
  WaitMark,  // after a break: waiting for the line to rise first
  Char,      // sampling a character
};

struct Uart {
  // receiver
  int64_t line_ns = 0;       // the line is known up to here
  RxPhase phase = RxPhase::Hunt;
  int64_t char_start_ns = 0; // the start bit's leading edge
  int sampled = 0;           // bits of the character taken so far (start bit first)
  uint16_t sample_bits = 0;
  uint8_t rbr = 0;
  bool data_ready = false;
  uint8_t errors = 0;        // LSR error bits since LSR was last read
  uint32_t framing_errors = 0;  // since power-on (framing errors and breaks)
  // transmitter (a mouse has no receiver: what is sent goes nowhere but to loopback)
  bool thr_interrupt = false;   // the THR-empty interrupt is pending
  // registers
  uint8_t ier = 0, lcr = 0, mcr = 0, scratch = 0, divisor_lo = 0, divisor_hi = 0;
  bool irq_line = false;     // level of the UART's interrupt output as seen by the PIC
};

void uart_boot(Pc& pc);
uint8_t uart_port_in(Pc& pc, uint16_t port);
void uart_port_out(Pc& pc, uint16_t port, uint8_t value);

// The line from where it was last known up to until: idle (high), with ch (if given) ending at
// until. Characters whose last sampled bit falls before until are received now.
void uart_line(Pc& pc, Micros until, const LineChar* ch);

// What a device on the line sees of the PC: DTR and RTS both on (never in loopback), the
// transmit line held in break.
bool uart_dtr_rts_on(const Pc& pc);
bool uart_break(const Pc& pc);
// A received byte waits while the receive interrupt can reach the PIC.
bool uart_receive_ready(const Pc& pc);
// Bit time at the current divisor.
int64_t uart_bit_ns(const Uart& u);

void uart_state(const Pc& pc, std::string& out);
