// The resident driver's serial feed: finding the mouse on the line at load, the IRQ routine that
// reads the UART, and the decoding of the two report formats.
//
// 3-byte reports: byte 1 = 40h | L<<5 | R<<4 | dy7..6<<2 | dx7..6; bytes 2, 3 = dx5..0, dy5..0
// (+Y down). 5-byte reports: byte 1 = 10000LMR with the button bits low while pressed, then
// dx, dy, dx, dy as signed bytes, the two halves of each axis added (+Y up).
#include "driver_parts.h"

namespace driver {
namespace {

// The 8250's registers, as offsets from the port base, and the bits used here.
constexpr uint16_t kData = 0;
constexpr uint16_t kInterruptEnable = 1;
constexpr uint16_t kLineControl = 3;
constexpr uint16_t kModemControl = 4;
constexpr uint16_t kLineStatus = 5;
constexpr uint8_t kIerReceive = 0x01;     // interrupt when a received byte is ready
constexpr uint8_t kLcrDlab = 0x80;        // +0/+1 reach the divisor latch
constexpr uint8_t kLsrDataReady = 0x01;
constexpr uint8_t kLsrOverrun = 0x02;
constexpr uint8_t kLsrErrors = 0x1E;      // overrun, parity, framing, break

// The report formats.
constexpr uint8_t kSync3Byte = 0x40;       // bit 6 marks the first byte of a report
constexpr uint8_t kLeft3Byte = 0x20;
constexpr uint8_t kRight3Byte = 0x10;
constexpr uint8_t kHighY3Byte = 0x0C;      // dy bits 7-6
constexpr uint8_t kHighX3Byte = 0x03;      // dx bits 7-6
constexpr uint8_t kLow6Bits = 0x3F;        // bytes 2 and 3: bits 5-0 of dx, dy
constexpr uint8_t kSync5ByteMask = 0xF8;
constexpr uint8_t kSync5Byte = 0x80;
constexpr uint8_t kLeft5Byte = 0x04;
constexpr uint8_t kMiddle5Byte = 0x02;
constexpr uint8_t kRight5Byte = 0x01;
constexpr uint8_t kIdentification = 'M';   // the 3-byte mouse's answer to being powered

// Interrupt controller.
constexpr uint8_t kTimerVector = 0x08;      // IRQ 0
constexpr uint8_t kFirstIrqVector = 0x08;   // IRQ 0-7 are vectors 08h-0Fh
constexpr uint16_t kPicCommandPort = 0x20;
constexpr uint16_t kPicMaskPort = 0x21;
constexpr uint8_t kPicNonSpecificEoi = 0x20;

constexpr int kMaxBytesPerIrq = 16;
constexpr uint16_t kGapTicks = 2;       // bytes two tick counts apart: more than 55 ms between
constexpr int kPowerOffTicks = 1;       // the mouse's power off, to reset it
constexpr int kIdentifyTicks = 2;       // listening for the identification: 55-110 ms (it comes at 14)
constexpr int kSyncWatchTicks = 18;     // watching for the 5-byte mouse's reports: about a second

uint8_t irq_vector(const MouseDriver& d) { return static_cast<uint8_t>(kFirstIrqVector + d.serial_irq); }
uint8_t irq_mask_bit(const MouseDriver& d) { return static_cast<uint8_t>(1u << d.serial_irq); }

void decode_3byte(const uint8_t* p) {
  int dx = static_cast<int8_t>(((p[0] & kHighX3Byte) << 6) | (p[1] & kLow6Bits));
  int dy = static_cast<int8_t>(((p[0] & kHighY3Byte) << 4) | (p[2] & kLow6Bits));
  uint8_t buttons = 0;
  if (p[0] & kLeft3Byte) buttons |= mouse_button::kLeft;
  if (p[0] & kRight3Byte) buttons |= mouse_button::kRight;
  mouse_driver_report(dx, dy, buttons);
}

// The PC Mouse counts +Y up: negated here for the driver's +Y down.
void decode_5byte(const uint8_t* p) {
  uint8_t buttons = 0;
  if (!(p[0] & kLeft5Byte)) buttons |= mouse_button::kLeft;
  if (!(p[0] & kRight5Byte)) buttons |= mouse_button::kRight;
  if (!(p[0] & kMiddle5Byte)) buttons |= mouse_button::kMiddle;
  int dx = static_cast<int8_t>(p[1]) + static_cast<int8_t>(p[3]);
  int up = static_cast<int8_t>(p[2]) + static_cast<int8_t>(p[4]);
  mouse_driver_report(dx, -up, buttons);
}

// The driver's clock at load: the low word of the BIOS tick count (18.2 Hz).
uint16_t bios_ticks() { return bda16(kBdaTickCount); }

// Once resident it counts the timer ticks itself, behind the BIOS's INT 08h: a program that sets
// the time of day moves the BIOS count, which would look like a gap in the middle of a report.
void int08_hook(ResidentFrame& f) {
  resident_chain(mouse_driver_data().saved_int08, f);
  ++mouse_driver_data().ticks;
}

// A partial report is dropped when its next byte comes after a gap: more than one whole tick
// (55 ms) between two bytes of a report, where a report's bytes follow one another within a byte
// time. Without it a report cut short by a lost byte would be finished by the next report.
bool after_gap(const MouseDriver& d, uint16_t now) { return static_cast<uint16_t>(now - d.packet_tick) >= kGapTicks; }

void serial_byte(uint8_t byte) {
  MouseDriver& d = mouse_driver_data();
  uint16_t now = d.ticks;
  if (d.packet_length > 0 && after_gap(d, now)) d.packet_length = 0;
  d.packet_tick = now;
  if (d.mode == kModePcMouse) {
    // Data bytes may look like a first byte: the sync pattern counts only between reports.
    if (d.packet_length == 0 && (byte & kSync5ByteMask) != kSync5Byte) return;
    d.packet[d.packet_length++] = byte;
    if (d.packet_length == 5) {
      d.packet_length = 0;
      decode_5byte(d.packet);
    }
    return;
  }
  if (byte & kSync3Byte)
    d.packet_length = 0;  // a first byte always starts a report: lost bytes resynchronise
  else if (d.packet_length == 0)
    return;
  d.packet[d.packet_length++] = byte;
  if (d.packet_length == 3) {
    d.packet_length = 0;
    decode_3byte(d.packet);
  }
}

// The serial IRQ: take every byte the UART holds, then the end of interrupt. A line error
// restarts the decoder, dropping the report in progress. A byte with a framing or parity error,
// or a break, is no byte of the mouse's and goes too. After an overrun the byte in the buffer is
// whole but its place is unknown: the 3-byte protocol can still take it as a first byte (bit 6
// says so); in the 5-byte one a data byte may look like a sync byte, so it is dropped as well.
void serial_irq(ResidentFrame&) {
  MouseDriver& d = mouse_driver_data();
  uint16_t base = d.serial_port;
  for (int i = 0; i < kMaxBytesPerIrq; ++i) {
    uint8_t status = resident_in(static_cast<uint16_t>(base + kLineStatus));
    if (!(status & kLsrDataReady)) break;
    uint8_t byte = resident_in(static_cast<uint16_t>(base + kData));
    if (status & kLsrErrors) {
      d.packet_length = 0;
      ++d.line_errors;
      if ((status & kLsrErrors) != kLsrOverrun || d.mode == kModePcMouse) continue;
    }
    serial_byte(byte);
  }
  resident_out(kPicCommandPort, kPicNonSpecificEoi);
}

// Lets ticks of the BIOS tick count go by with the machine running, handing each byte that
// arrives (with the line status it came with) to take.
template <typename Take>
void listen(uint16_t base, int ticks, Take take) {
  uint16_t start = bios_ticks();
  while (static_cast<uint16_t>(bios_ticks() - start) < ticks) {
    uint8_t status = resident_in(static_cast<uint16_t>(base + kLineStatus));
    if (status & kLsrDataReady)
      take(resident_in(static_cast<uint16_t>(base + kData)), status);
    else
      resident_wait();
  }
}

void drain(uint16_t base) {
  resident_in(static_cast<uint16_t>(base + kData));
  resident_in(static_cast<uint16_t>(base + kLineStatus));
}

void set_line(uint16_t base, uint16_t divisor, uint8_t lcr) {
  resident_out(static_cast<uint16_t>(base + kLineControl), kLcrDlab);
  resident_out(static_cast<uint16_t>(base + kData), static_cast<uint8_t>(divisor));
  resident_out(static_cast<uint16_t>(base + kInterruptEnable), static_cast<uint8_t>(divisor >> 8));
  resident_out(static_cast<uint16_t>(base + kLineControl), lcr);
}

// Two whole 5-byte reports in a row, each opened by a sync byte, without a line error.
bool watch_for_sync(uint16_t base) {
  int place = 0, whole = 0;
  listen(base, kSyncWatchTicks, [&](uint8_t byte, uint8_t status) {
    if (whole >= 2) return;
    if (status & kLsrErrors) {
      place = whole = 0;
      return;
    }
    if (place == 0 && (byte & kSync5ByteMask) != kSync5Byte) {
      whole = 0;
      return;
    }
    if (++place == 5) {
      place = 0;
      ++whole;
    }
  });
  return whole >= 2;
}

}  // namespace

void serial_entries() {
  MouseDriver& d = mouse_driver_data();
  d.irq_entry = resident_interrupt_entry(serial_irq);
  d.int08_entry = resident_interrupt_entry(int08_hook);
}

void serial_install() {
  MouseDriver& d = mouse_driver_data();
  uint16_t base = d.serial_port;
  d.saved_irq = resident_vector(irq_vector(d));
  resident_set_vector(irq_vector(d), d.irq_entry);
  d.saved_int08 = resident_vector(kTimerVector);
  resident_set_vector(kTimerVector, d.int08_entry);
  drain(base);  // what came before the routine was there
  resident_out(static_cast<uint16_t>(base + kInterruptEnable), kIerReceive);
  uint8_t mask = resident_in(kPicMaskPort);
  d.irq_was_masked = (mask & irq_mask_bit(d)) != 0;
  resident_out(kPicMaskPort, static_cast<uint8_t>(mask & ~irq_mask_bit(d)));
}

bool serial_hooks_intact() {
  const MouseDriver& d = mouse_driver_data();
  return same_ptr(resident_vector(irq_vector(d)), d.irq_entry) && same_ptr(resident_vector(kTimerVector), d.int08_entry);
}

// The UART's interrupts off and the line masked (when it was) before the vectors go back, so no
// interrupt of the mouse's reaches the earlier owner half-way.
void serial_remove() {
  MouseDriver& d = mouse_driver_data();
  resident_out(static_cast<uint16_t>(d.serial_port + kInterruptEnable), 0);
  if (d.irq_was_masked) resident_out(kPicMaskPort, static_cast<uint8_t>(resident_in(kPicMaskPort) | irq_mask_bit(d)));
  resident_set_vector(irq_vector(d), d.saved_irq);
  resident_set_vector(kTimerVector, d.saved_int08);
}

}  // namespace driver

// At load: the mouse is reset by taking its power away, then powered; the 3-byte mouse answers
// with its identification, which is read whole and thrown away (a mouse may send more than the
// 'M'); the 5-byte mouse says nothing, so it is taken on the option, or found by its reports at
// 8N1 while it moves. The UART's interrupts stay off until the driver installs its routine.
SerialFound mouse_driver_find_serial(const SerialSetup& setup) {
  using namespace driver;
  uint16_t base = setup.port;
  resident_out(static_cast<uint16_t>(base + kInterruptEnable), 0);
  set_line(base, setup.divisor, setup.pc_mouse ? setup.pc_mouse_lcr : setup.identify_lcr);
  resident_out(static_cast<uint16_t>(base + kModemControl), 0);  // power off: the mouse resets
  listen(base, kPowerOffTicks, [](uint8_t, uint8_t) {});
  drain(base);
  resident_out(static_cast<uint16_t>(base + kModemControl), setup.power_mcr);
  if (setup.pc_mouse) return SerialFound::PcMouse;
  int count = 0;
  bool identified = false;
  listen(base, kIdentifyTicks, [&](uint8_t byte, uint8_t status) {
    if (count++ == 0) identified = byte == kIdentification && !(status & kLsrErrors);
  });
  if (identified) return SerialFound::Microsoft;
  set_line(base, setup.divisor, setup.pc_mouse_lcr);
  drain(base);
  return watch_for_sync(base) ? SerialFound::PcMouse : SerialFound::None;
}
