// The two serial mice on COM1, at 1200 baud, each powered from the port's DTR and RTS lines:
//  - 2 buttons, 3-byte protocol (7 data bits, 1 stop: 7.5 ms a byte, about 44 reports a second):
//    byte 1 = 40h | L<<5 | R<<4 | dy7..6<<2 | dx7..6, byte 2 = dx5..0, byte 3 = dy5..0, +Y down;
//    about 14 ms after power-up it sends its identification, 'M';
//  - 3 buttons, 5-byte protocol (8 data bits: 8.33 ms a byte, 24 reports a second):
//    byte 1 = 80h | ~(L<<2 | M<<1 | R) & 7, then dx, dy, dx, dy (signed, +Y up), each pair the
//    motion since the one before; it sends no identification.
// A mouse runs only while DTR and RTS are both on and the PC's transmit line is not held in
// break; losing any of these resets it, and the motion made meanwhile is lost. It samples the
// hand when the previous report has left the wire and sends a report only when something moved
// or a button changed; with nothing to send it looks again a byte time later. (Emulation: the
// sample is taken as the report's first byte lands, one byte time after the real mouse takes it;
// the report rate is the same, and the driver has taken the previous report before the hand
// looks at the cursor again.) Every character goes onto the line bit by bit for the UART
// (uart.h) to receive as its own settings make of it.
//
// Provides: serial_mouse_boot, the byte timer, the port entries for the board, the report format
// (serial_report) for the driver that decodes it.
// Needs: hand_sample; the UART's line and its control outputs.
#pragma once

#include <cstdint>
#include <string>

#include "clock.h"
#include "uart.h"

struct Pc;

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
// From RTS coming on to the end of the 3-byte mouse's identification byte.
constexpr Micros kSerialIdentificationMicros = 14000;
constexpr uint8_t kSerialIdentification = 'M';

// The largest count one report carries on an axis: 8 bits signed for the 3-byte protocol, two
// halves of 8 bits each for the 5-byte one.
constexpr int kSerialMaxCount3Byte = 127;
constexpr int kSerialMaxCount5Byte = 254;

struct SerialMouse {
  bool present = false;      // this board has a serial mouse (MouseType Serial or PcMouse)
  bool five_byte = false;    // 3-button PC Mouse protocol
  Micros byte_micros = kSerialByte7N1Micros;
  bool powered = false;      // DTR and RTS on, no break
  bool identify = false;     // the identification byte is the next to go out
  uint8_t report[5] = {};    // the report being sent
  int report_length = 0;
  int report_sent = 0;
  uint8_t last_buttons = 0;
  uint32_t reports = 0;      // reports sent since power-on
  uint32_t power_ups = 0;
  Uart uart;                 // the port the mice are plugged into (COM1)
};

void serial_mouse_boot(Pc& pc);
void serial_mouse_timer(Pc& pc);  // TimerId::SerialMouse: the next character time on the line
// The UART's DTR, RTS or break changed: the mouse gains or loses its power.
void serial_mouse_lines_changed(Pc& pc);
uint8_t serial_port_in(Pc& pc, uint16_t port);
void serial_port_out(Pc& pc, uint16_t port, uint8_t value);
void serial_mouse_state(const Pc& pc, std::string& out);
// A report still on the line or unread in the UART, while its receive interrupt can pass it on.
bool serial_mouse_motion_pending(const Pc& pc);
