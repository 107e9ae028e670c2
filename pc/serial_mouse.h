// A serial mouse on COM1 (3F8h, IRQ 4) behind an 8250-class UART, at 1200 baud:
//  - 2 buttons, 3-byte protocol (7 data bits, 1 stop: 7.5 ms a byte, about 44 reports a second):
//    byte 1 = 40h | L<<5 | R<<4 | dy7..6<<2 | dx7..6, byte 2 = dx5..0, byte 3 = dy5..0, +Y down;
//  - 3 buttons, 5-byte protocol (8 data bits: 8.33 ms a byte, 24 reports a second):
//    byte 1 = 80h | ~(L<<2 | M<<1 | R) & 7, then dx, dy, dx, dy (signed, +Y up), each pair the
//    motion since the one before.
// The mouse samples the hand when the previous report has left the wire and sends a report only
// when something moved or a button changed. The UART: receive buffer (3F8h), interrupt enable
// (3F9h), interrupt identification (3FAh), line control (3FBh), modem control (3FCh, OUT2 gates
// the interrupt line), line status (3FDh, bit 0 data ready).
//
// Provides: serial_mouse_boot, the byte timer, the UART ports.
// Needs: hand_sample; IRQ 4.
#pragma once

#include <cstdint>
#include <string>

struct Pc;

struct SerialMouse {
  bool present = false;      // this board has a serial mouse (MouseType Serial or PcMouse)
  bool five_byte = false;    // 3-button PC Mouse protocol
  uint8_t report[5] = {};    // the report being sent
  int report_length = 0;
  int report_sent = 0;
  uint8_t last_buttons = 0;
  uint32_t reports = 0;      // reports sent since power-on
  // UART
  uint8_t rbr = 0;           // receive buffer
  bool data_ready = false;
  bool overrun = false;
  uint8_t ier = 0, lcr = 0x02, mcr = 0, scratch = 0, divisor_lo = 0x60, divisor_hi = 0;
};

void serial_mouse_boot(Pc& pc);
void serial_mouse_timer(Pc& pc);  // TimerId::SerialMouse: a byte arrives in the receive buffer
uint8_t serial_port_in(Pc& pc, uint16_t port);
void serial_port_out(Pc& pc, uint16_t port, uint8_t value);
void serial_mouse_state(const Pc& pc, std::string& out);
