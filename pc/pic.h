// The two 8259A interrupt controllers of an AT, cascaded on IRQ 2, as the BIOS leaves them:
// edge-triggered, master vectors 08h-0Fh, slave vectors 70h-77h, fully nested priority
// (0, 1, 8..15, 3..7). Ports 20h/21h (master) and A0h/A1h (slave): OCW1 masks, OCW2 EOI, OCW3
// IRR/ISR reads. Initialisation words are accepted and the BIOS layout kept.
//
// Provides: pic_raise / pic_lower / pic_pulse for the devices' request lines, pic_acknowledge for
// the board's interrupt delivery, the port handlers (the routines end their interrupts there).
// Needs: nothing.
#pragma once

#include <cstdint>

struct Pc;

enum class Irq : uint8_t {
  Timer = 0,     // system timer channel 0
  Keyboard = 1,  // 8042 output buffer, keyboard data
  Cascade = 2,
  Com1 = 4,      // serial port 1 (the serial mouse)
  Rtc = 8,       // real-time clock
  Aux = 12,      // 8042 output buffer, auxiliary (PS/2 mouse) data
};

struct PicChip {
  uint8_t irr = 0;   // requests latched on a rising edge, not yet acknowledged
  uint8_t isr = 0;   // in service: acknowledged, no EOI yet
  uint8_t imr = 0;   // 1 = masked
  uint8_t lines = 0; // current level of each request line
  bool read_isr = false;  // OCW3: the command port reads ISR instead of IRR
  uint8_t init_step = 0;  // ICW2..ICW4 still expected after an ICW1
};

struct Pic {
  PicChip master;
  PicChip slave;
};

void pic_reset(Pc& pc);  // BIOS masks: everything open but what the BIOS leaves closed (set by boot)

void pic_raise(Pc& pc, Irq irq);  // line high; a rising edge latches a request
void pic_lower(Pc& pc, Irq irq);  // line low; a request not yet acknowledged is dropped with it
void pic_pulse(Pc& pc, Irq irq);  // a short pulse: latches a request, line ends low

// Takes the highest-priority request that is unmasked and not blocked by one in service
// (IRR -> ISR) and returns its vector, or -1 when there is none.
int pic_acknowledge(Pc& pc);
// A request pic_acknowledge would take now.
bool pic_pending(const Pc& pc);

bool pic_in_service(const Pc& pc, Irq irq);
bool pic_masked(const Pc& pc, Irq irq);

uint8_t pic_port_in(Pc& pc, uint16_t port);
void pic_port_out(Pc& pc, uint16_t port, uint8_t value);
