// The 8042 and the PS/2 mouse under random traffic, on a booted PC with a PS/2 mouse and the
// resident driver: port reads and writes at 60h and 64h, D4h exchanges, the BIOS pointing-device
// services, the slave PIC's mask, the interrupt flag, key presses, the hand's motion, buttons and
// pointer, and spans of virtual time. The first byte of an input picks the mouse, by its value
// modulo 4: 0 and 3 a working one, 1 one that never answers, 2 one that answers every byte with
// FEh. The rest is a sequence of operations, one opcode byte (taken modulo the number of
// operations) and its operand bytes (zeros past the end):
//
//   00 v               out 64h, v
//   01 v               out 60h, v
//   02                 in 60h
//   03                 in 64h
//   04 v               out 64h, D4h; out 60h, v (a byte to the mouse)
//   05                 in 60h while 64h says a byte is there (32 at most)
//   06 t               let (t + 1) * 250 us pass
//   07                 skip ahead to the next event (a polling loop's pass)
//   08 xl xh yl yh t   the hand moves by (x, y) counts (signed words) over t * 8 ms
//   09 b               the hand holds buttons b & 7
//   0A xl xh yl yh s   the hand points at (x, y) driver pixels, at most s counts a sample
//   0B                 the hand stops pointing
//   0C al bh bl h      INT 15h AX = C2xxh (xx = al), BX = bh:bl; for C207h ES:BX is, by h % 3,
//                      0000:0000, the driver's own handler, or an address where nothing is
//   0D f               interrupt flag = f & 1
//   0E v               out A1h, v (the slave PIC's mask: IRQ 12 is bit 4)
//   0F c               a key press: the key for ASCII c & 7Fh, unless the last one is still
//                      being sent
//
// Every operation is an instruction boundary first, as the runtime makes one. What is checked:
//
//  - No sanitizer report, no assertion, no exception out of the machine.
//  - Bounded virtual time: no operation runs the clock more than its own span plus kSlackUs (a
//    BIOS service waits 600 ms at most for a reset), and real time is bounded by the fuzzer's
//    -timeout.
//  - The machine's bookkeeping stays within its bounds (FIFOs, queues, nesting), and the only
//    faults are the guest's own unsupported requests.
//  - Recovery: whatever the traffic did, once it stops, the slave PIC's mask is back as the BIOS
//    left it and a second has passed, the BIOS resets a working mouse (AA 00), its status shows
//    the defaults, and once initialised and enabled again, motion of the hand reaches the
//    driver; for a faulty mouse the reset fails with carry set.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "bda.h"
#include "host.h"
#include "machine.h"
#include "runtime_host.h"

namespace {

constexpr Micros kSlackUs = 2 * kMicrosPerSecond;
constexpr Micros kSpinStepUs = 250;
constexpr Micros kMoveStepUs = 8 * kMicrosPerMs;
constexpr int kMaxDrain = 32;
constexpr uint16_t kDataPort = 0x60;
constexpr uint16_t kStatusPort = 0x64;
constexpr uint16_t kSlavePicMask = 0xA1;
constexpr uint8_t kWriteAux = 0xD4;
constexpr FarAddr kNowhere{0x2345, 0x0067};  // no routine lives there

// The mice an input may run on, chosen by its first byte: a working one, or one of the faults a
// test can ask for (silent, every byte answered with FEh).
constexpr int kMice = 3;
constexpr Fault kMouseFaults[kMice] = {Fault::None, Fault::Ps2Silent, Fault::Ps2Resend};

const Pc* g_running = nullptr;  // the PC of the input being run, for the report of a failure

[[noreturn]] void fail(const char* what, const std::string& detail = {}) {
  std::fprintf(stderr, "kbc_ps2_fuzzer: %s %s\n", what, detail.c_str());
  if (g_running) std::fprintf(stderr, "the machine then:\n%s", machine_state(*g_running).c_str());
  std::abort();
}

void check(bool ok, const char* what, const std::string& detail = {}) {
  if (!ok) fail(what, detail);
}

// Powers the PC off when virtual time would pass the deadline of the running operation: an
// unbounded wait then ends in PowerOff, which the fuzzer reports.
struct DeadlineHost : Host {
  Micros deadline = kNever;
  Micros pace(Pc& pc, Micros target) override {
    if (target > deadline) pc.power_off = true;
    return target;
  }
};

struct Input {
  const uint8_t* data;
  size_t size;
  size_t pos = 0;
  bool done() const { return pos >= size; }
  uint8_t byte() { return pos < size ? data[pos++] : 0; }
  int16_t word() {
    uint8_t lo = byte();
    return static_cast<int16_t>(lo | (byte() << 8));
  }
};

enum class Op : uint8_t {
  OutCommand,
  OutData,
  InData,
  InStatus,
  SendToMouse,
  Drain,
  Spin,
  Idle,
  Move,
  Buttons,
  PointAt,
  StopPointing,
  Bios,
  InterruptFlag,
  SlaveMask,
  Key,
  Count
};

struct Fuzz {
  DeadlineHost host;
  std::unique_ptr<Pc> booted[kMice];
  std::unique_ptr<Pc> pc = std::make_unique<Pc>();
  Fault fault = Fault::None;
  FarAddr driver_handler;

  Fuzz() {
    for (int i = 0; i < kMice; ++i) {
      PcConfig config;
      config.mouse = MouseType::Ps2;
      config.fault = kMouseFaults[i];
      booted[i] = std::make_unique<Pc>();
      machine_boot(*booted[i], config, &host);
    }
    const Pc& b = *booted[0];
    uint16_t ebda = mem_read16(b, kBdaSegment, bda::kEbdaSegment);
    driver_handler = FarAddr{mem_read16(b, ebda, ebda::kHandler + 2), mem_read16(b, ebda, ebda::kHandler)};
    check(!driver_handler.is_null(), "the driver installed no pointing-device handler at boot");
  }

  void port_out(uint16_t port, uint8_t value) {
    machine_boundary(*pc, runtime_cost::kPort);
    machine_out(*pc, port, value);
  }
  uint8_t port_in(uint16_t port) {
    machine_boundary(*pc, runtime_cost::kPort);
    return machine_in(*pc, port);
  }
  Regs bios(uint8_t al, uint8_t bh, uint8_t bl, FarAddr es_bx = {}) {
    machine_boundary(*pc, runtime_cost::kInterrupt);
    Regs r;
    r.ax = static_cast<uint16_t>(0xC200 | al);
    r.bx = static_cast<uint16_t>((bh << 8) | bl);
    if (al == 0x07) {
      r.es = es_bx.seg;
      r.bx = es_bx.off;
    }
    machine_int(*pc, 0x15, r);
    return r;
  }
  FarAddr handler_choice(uint8_t h) const {
    switch (h % 3) {
      case 0: return FarAddr{};
      case 1: return driver_handler;
      default: return kNowhere;
    }
  }

  // The virtual time an operation asks for, before its operands are read (beyond it, kSlackUs).
  Micros span_of(Op op, const Input& in) const {
    if (op == Op::Spin) return (in.pos < in.size ? in.data[in.pos] + 1 : 1) * kSpinStepUs;
    return 0;
  }

  void run(Op op, Input& in) {
    Pc& p = *pc;
    switch (op) {
      case Op::OutCommand: port_out(kStatusPort, in.byte()); break;
      case Op::OutData: port_out(kDataPort, in.byte()); break;
      case Op::InData: port_in(kDataPort); break;
      case Op::InStatus: port_in(kStatusPort); break;
      case Op::SendToMouse: {
        uint8_t v = in.byte();
        port_out(kStatusPort, kWriteAux);
        port_out(kDataPort, v);
        break;
      }
      case Op::Drain:
        for (int i = 0; i < kMaxDrain && (port_in(kStatusPort) & kbc_status::kOutputFull); ++i) port_in(kDataPort);
        break;
      case Op::Spin: machine_spin(p, (in.byte() + 1) * kSpinStepUs); break;
      case Op::Idle:
        machine_boundary(p, runtime_cost::kCall);
        machine_idle(p);
        break;
      case Op::Move: {
        int dx = in.word(), dy = in.word();
        Micros span = in.byte() * kMoveStepUs;
        machine_boundary(p, runtime_cost::kCall);
        hand_move(p, dx, dy, span);
        break;
      }
      case Op::Buttons:
        machine_boundary(p, runtime_cost::kCall);
        hand_buttons(p, in.byte() & 7);
        break;
      case Op::PointAt: {
        int x = in.word(), y = in.word();
        int speed = in.byte();
        machine_boundary(p, runtime_cost::kCall);
        hand_point_at(p, x, y, speed);
        break;
      }
      case Op::StopPointing:
        machine_boundary(p, runtime_cost::kCall);
        hand_stop_pointing(p);
        break;
      case Op::Bios: {
        uint8_t al = in.byte(), bh = in.byte(), bl = in.byte();
        bios(al, bh, bl, handler_choice(in.byte()));
        break;
      }
      case Op::InterruptFlag:
        machine_boundary(p, runtime_cost::kCall);
        p.interrupt_flag = (in.byte() & 1) != 0;
        break;
      case Op::SlaveMask: port_out(kSlavePicMask, in.byte()); break;
      case Op::Key: {
        // At a person's pace, as every host types: a key once the previous one is through. A
        // burst of keys queued at once would keep the keyboard sending for longer than the
        // BIOS waits for the mouse, since on this 8042 the keyboard wins every tie.
        PcKey key = keyboard_key_for_char(in.byte() & 0x7F);
        machine_boundary(p, runtime_cost::kCall);
        if (key.scan != 0 && keyboard_idle(p)) keyboard_press(p, key);
        break;
      }
      case Op::Count: break;
    }
  }

  // Runs f with the clock allowed span + kSlackUs; an operation that would go further is a hang.
  template <typename F>
  void bounded(Micros span, const char* what, F f) {
    Micros start = pc->clock.now;
    host.deadline = start + span + kSlackUs;
    try {
      f();
    } catch (const PowerOff&) {
      fail("unbounded in virtual time:", what);
    }
    check(pc->clock.now <= host.deadline, "ran past its virtual time:", what);
    host.deadline = kNever;
  }

  void check_bookkeeping() {
    const Pc& p = *pc;
    check(p.kbc.reply_count >= 0 && p.kbc.reply_count <= kKbcReplySlots, "8042 reply slots out of bounds");
    const Ps2Mouse& m = p.ps2_mouse;
    check(m.fifo_count >= 0 && m.fifo_count <= kPs2FifoSize && m.fifo_head >= 0 && m.fifo_head < kPs2FifoSize,
          "PS/2 FIFO out of bounds");
    check(m.x.value >= -kPs2CounterMax && m.x.value <= kPs2CounterMax && m.y.value >= -kPs2CounterMax &&
              m.y.value <= kPs2CounterMax,
          "PS/2 counter beyond 255");
    check(p.hand.count >= 0 && p.hand.count <= kHandSegments, "hand segments out of bounds");
    check(p.keyboard.count >= 0 && p.keyboard.count <= kKeyboardQueue, "keyboard queue out of bounds");
    check(p.interrupt_depth == 0 && !p.in_timers && !p.in_host, "the machine left a nesting flag set");
    for (const std::string& f : p.faults) {
      // The guest's own doings: commands this 8042 lacks, translation off, a handler set to nowhere.
      bool guest = f.rfind("8042: ", 0) == 0 || f.rfind("far call to 2345:0067", 0) == 0;
      check(guest, "an unexpected fault:", f);
    }
  }

  // After any traffic the BIOS can bring the mouse back and its motion reaches the driver. The
  // traffic stops first and the PIC mask goes back to what the BIOS left, as a program restores
  // what it changed: with IRQ 12 masked nobody would read the mouse's bytes.
  void check_recovery(const Pc& start) {
    Pc& p = *pc;
    p.interrupt_flag = true;
    bounded(kMicrosPerSecond, "settling", [&] {
      port_out(kSlavePicMask, start.pic.slave.imr);
      hand_stop_pointing(p);
      hand_buttons(p, 0);
      machine_spin(p, kMicrosPerSecond);
    });
    if (fault != Fault::None) {
      // A faulty mouse cannot come back; the BIOS must say so rather than report success.
      bounded(0, "reset of a faulty mouse", [&] {
        Regs r = bios(0x01, 0, 0);
        check(r.carry() && r.ah() != pd_status::kOk, "C201h reports success with a faulty mouse");
      });
      return;
    }
    bounded(0, "recovery", [&] {
      Regs r = bios(0x01, 0, 0);  // C201h reset
      check(!r.carry() && r.ah() == 0 && r.bl() == ps2_reply::kSelfTestPassed && r.bh() == ps2_reply::kDeviceId,
            "C201h reset fails after the traffic");
      r = bios(0x06, 0x00, 0);  // C206h status
      constexpr uint8_t kButtonBits = ps2_status_bit::kLeft | ps2_status_bit::kMiddle | ps2_status_bit::kRight;
      check(!r.carry() && (r.bl() & ~kButtonBits) == 0 && r.cl() == 2 && r.dl() == 100,
            "after C201h the status is not the defaults");
      check(!bios(0x07, 0, 0, driver_handler).carry(), "C207h fails");
      check(!bios(0x05, 3, 0).carry(), "C205h fails after the traffic");
      check(!bios(0x00, 1, 0).carry(), "C200h enable fails after the traffic");
    });
    uint32_t reports = p.mouse_driver.packets;
    bounded(0, "motion", [&] {
      // The motion the traffic queued is dropped: the check below stands on its own.
      machine_boundary(p, runtime_cost::kCall);
      hand_reset(p);
      hand_move(p, 40, -40, 0);
      machine_spin(p, 100 * kMicrosPerMs);
    });
    check(p.mouse_driver.packets > reports, "motion does not reach the driver after the traffic");
  }

  void one_input(const uint8_t* data, size_t size) {
    Input in{data, size};
    int mouse = in.byte() % (kMice + 1) % kMice;  // the working mouse for two values of four
    const Pc& start = *booted[mouse];
    fault = kMouseFaults[mouse];
    *pc = start;
    pc->host = &host;
    g_running = pc.get();
    while (!in.done()) {
      Op op = static_cast<Op>(in.byte() % static_cast<int>(Op::Count));
      bounded(span_of(op, in), "an operation", [&] { run(op, in); });
      check_bookkeeping();
    }
    check_recovery(start);
    check_bookkeeping();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Fuzz* fuzz = new Fuzz;  // booted once; every input starts from a copy of one of its PCs
  fuzz->one_input(data, size);
  return 0;
}
