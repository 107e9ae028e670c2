// A serial mouse on COM1 (3F8h, IRQ 4) behind an 8250-class UART, at 1200 baud:
//  - 2 buttons, 3-byte protocol (7 data bits, 1 stop: 7.5 ms a byte, about 44 reports a second):
//    byte 1 = 40h | L<<5 | R<<4 | dy7..6<<2 | dx7..6, byte 2 = dx5..0, byte 3 = dy5..0, +Y down;
//  - 3 buttons, 5-byte protocol (8 data bits: 8.33 ms a byte, 24 reports a second):
//    byte 1 = 80h | ~(L<<2 | M<<1 | R) & 7, then dx, dy, dx, dy (signed, +Y up), each pair the
//    motion since the one before.
// The mouse samples the hand when the previous report has left the wire and sends a report only
// when something moved or a button changed; with nothing to send it looks again a byte time
// later. (Emulation: the sample is taken as the report's first byte lands, one byte time after
// the real mouse takes it; the report rate is the same, and the driver has taken the previous
// report before the hand looks at the cursor again.) The UART: receive buffer (3F8h), interrupt
// enable (3F9h), interrupt identification (3FAh), line control (3FBh), modem control (3FCh, OUT2
// gates the interrupt line), line status (3FDh, bit 0 data ready).
//
// Provides: serial_mouse_boot, the byte timer, the UART ports; the UART's registers (uart) and
// the report format (serial_report) for the driver that reads them.
// Needs: hand_sample; IRQ 4.
#pragma once

#include <cstdint>
#include <string>

#include "clock.h"

struct Pc;

// The 8250's registers, as offsets from the port base, and their bits.
namespace uart {
constexpr uint16_t kCom1Base = 0x3F8;
constexpr uint16_t kData = 0;           // read: receive buffer; write: transmit holding (DLAB 0)
constexpr uint16_t kInterruptEnable = 1;  // DLAB 0; divisor latch high byte with DLAB 1
constexpr uint16_t kInterruptId = 2;    // read only
constexpr uint16_t kLineControl = 3;
constexpr uint16_t kModemControl = 4;
constexpr uint16_t kLineStatus = 5;
constexpr uint16_t kModemStatus = 6;
constexpr uint16_t kScratch = 7;

constexpr uint8_t kIerReceive = 0x01;   // interrupt when a received byte is ready
constexpr uint8_t kIerWritable = 0x0F;  // the four interrupt enables; bits 7-4 read 0

constexpr uint8_t kIirNone = 0x01;      // bit 0 set: no interrupt pending
constexpr uint8_t kIirReceive = 0x04;   // received data available

constexpr uint8_t kLcr7N1 = 0x02;       // 7 data bits, no parity, 1 stop bit
constexpr uint8_t kLcr8N1 = 0x03;       // 8 data bits, no parity, 1 stop bit
constexpr uint8_t kLcrDlab = 0x80;      // divisor latch access: ports +0/+1 reach the divisor

constexpr uint8_t kMcrDtr = 0x01;
constexpr uint8_t kMcrRts = 0x02;
constexpr uint8_t kMcrOut2 = 0x08;      // gates the UART's interrupt output onto the IRQ line
constexpr uint8_t kMcrWritable = 0x1F;  // DTR, RTS, OUT1, OUT2, loop; bits 7-5 read 0

constexpr uint8_t kLsrDataReady = 0x01;
constexpr uint8_t kLsrOverrun = 0x02;   // a byte arrived while the previous one was unread
constexpr uint8_t kLsrThrEmpty = 0x20;  // transmit holding register empty
constexpr uint8_t kLsrTxEmpty = 0x40;   // transmitter idle

constexpr uint16_t kDivisor1200Baud = 96;  // 115200 / 1200
}  // namespace uart

// The reports on the wire, as the mouse sends them and the driver decodes them.
namespace serial_report {
// 3-byte protocol: byte 1 = 40h | L<<5 | R<<4 | dy7..6<<2 | dx7..6; bytes 2, 3 = dx5..0, dy5..0.
constexpr uint8_t kSync3Byte = 0x40;       // bit 6 marks the first byte of a report
constexpr uint8_t kLeft3Byte = 0x20;
constexpr uint8_t kRight3Byte = 0x10;
constexpr uint8_t kHighY3Byte = 0x0C;      // dy bits 7-6
constexpr uint8_t kHighX3Byte = 0x03;      // dx bits 7-6
constexpr uint8_t kLow6Bits = 0x3F;        // bytes 2 and 3: bits 5-0 of dx, dy
// 5-byte protocol: byte 1 = 10000LMR with the button bits low while pressed.
constexpr uint8_t kSync5ByteMask = 0xF8;
constexpr uint8_t kSync5Byte = 0x80;
constexpr uint8_t kLeft5Byte = 0x04;
constexpr uint8_t kMiddle5Byte = 0x02;
constexpr uint8_t kRight5Byte = 0x01;
constexpr uint8_t kButtons5Byte = kLeft5Byte | kMiddle5Byte | kRight5Byte;
}  // namespace serial_report

// Time of one character on the wire at 1200 baud: start, data and stop bits.
constexpr Micros kSerialByte7N1Micros = 7500;  // 9 bits
constexpr Micros kSerialByte8N1Micros = 8333;  // 10 bits

// The largest count one report carries on an axis: 8 bits signed for the 3-byte protocol, two
// halves of 8 bits each for the 5-byte one.
constexpr int kSerialMaxCount3Byte = 127;
constexpr int kSerialMaxCount5Byte = 254;

struct SerialMouse {
  bool present = false;      // this board has a serial mouse (MouseType Serial or PcMouse)
  bool five_byte = false;    // 3-button PC Mouse protocol
  Micros byte_micros = kSerialByte7N1Micros;
  uint8_t report[5] = {};    // the report being sent
  int report_length = 0;
  int report_sent = 0;
  uint8_t last_buttons = 0;
  uint32_t reports = 0;      // reports sent since power-on
  // UART
  uint8_t rbr = 0;           // receive buffer
  bool data_ready = false;
  bool overrun = false;
  bool irq_line = false;     // level of the UART's interrupt output as seen by the PIC
  uint8_t ier = 0, lcr = 0x02, mcr = 0, scratch = 0, divisor_lo = 0x60, divisor_hi = 0;
};

void serial_mouse_boot(Pc& pc);
void serial_mouse_timer(Pc& pc);  // TimerId::SerialMouse: a byte arrives in the receive buffer
uint8_t serial_port_in(Pc& pc, uint16_t port);
void serial_port_out(Pc& pc, uint16_t port, uint8_t value);
void serial_mouse_state(const Pc& pc, std::string& out);
// A report still on the line or unread in the UART, while its receive interrupt can pass it on.
bool serial_mouse_motion_pending(const Pc& pc);
