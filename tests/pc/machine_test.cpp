#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "machine.h"
#include "mouse_driver.h"
#include "pc_fixture.h"
#include "runtime.h"
#include "runtime_host.h"

namespace {

TEST(Machine, BootsWithTimersArmed) {
  auto pc = std::make_unique<Pc>();
  machine_boot(*pc, PcConfig{}, nullptr);
  EXPECT_NE(clock_next_due(*pc), kNever);
}

// --- the interrupt controllers -------------------------------------------------------------------

constexpr uint8_t kNonSpecificEoi = 0x20;
constexpr uint8_t kSpecificEoi = 0x60;  // | level
constexpr uint8_t kReadIrr = 0x0A;      // OCW3
constexpr uint8_t kReadIsr = 0x0B;

enum class Op { Raise, Ack, MasterCommand, SlaveCommand, Isr, Irr };
struct Step {
  Op op;
  int arg;  // Raise: IRQ; Ack: expected vector (-1 none); *Command: OCW2; Isr/Irr: master << 8 | slave
};
struct PicCase {
  const char* name;
  uint8_t master_mask, slave_mask;
  std::vector<Step> steps;
};

uint16_t read_pair(Pc& pc, uint8_t ocw3) {
  machine_out(pc, 0x20, ocw3);
  machine_out(pc, 0xA0, ocw3);
  return static_cast<uint16_t>(machine_in(pc, 0x20) << 8 | machine_in(pc, 0xA0));
}

void run_step(Pc& pc, const Step& s) {
  switch (s.op) {
    case Op::Raise: pic_pulse(pc, static_cast<Irq>(s.arg)); break;
    case Op::Ack: EXPECT_EQ(pic_acknowledge(pc), s.arg); break;
    case Op::MasterCommand: machine_out(pc, 0x20, static_cast<uint8_t>(s.arg)); break;
    case Op::SlaveCommand: machine_out(pc, 0xA0, static_cast<uint8_t>(s.arg)); break;
    case Op::Isr: EXPECT_EQ(read_pair(pc, kReadIsr), s.arg); break;
    case Op::Irr: EXPECT_EQ(read_pair(pc, kReadIrr), s.arg); break;
  }
}

TEST(Pic, PriorityCascadeMasksAndEndOfInterrupt) {
  const PicCase cases[] = {
      {"lower lines wait for the EOI of a higher one",
       0x00, 0x00,
       {{Op::Raise, 4}, {Op::Raise, 1}, {Op::Raise, 0},
        {Op::Ack, 0x08}, {Op::Ack, -1}, {Op::Irr, 0x1200}, {Op::Isr, 0x0100},
        {Op::MasterCommand, kNonSpecificEoi}, {Op::Ack, 0x09},
        {Op::MasterCommand, kNonSpecificEoi}, {Op::Ack, 0x0C},
        {Op::MasterCommand, kNonSpecificEoi}, {Op::Ack, -1}, {Op::Isr, 0x0000}}},
      {"the slave comes in at IRQ 2, above IRQ 3",
       0x00, 0x00,
       {{Op::Raise, 3}, {Op::Raise, 12},
        {Op::Ack, 0x74}, {Op::Isr, 0x0410}, {Op::Ack, -1},
        {Op::SlaveCommand, kNonSpecificEoi}, {Op::Ack, -1},  // the master's cascade still in service
        {Op::MasterCommand, kNonSpecificEoi}, {Op::Ack, 0x0B}, {Op::Isr, 0x0800}}},
      {"a masked line is latched but not presented",
       0x02, 0x00,
       {{Op::Raise, 1}, {Op::Ack, -1}, {Op::Irr, 0x0200},
        {Op::MasterCommand, kNonSpecificEoi}, {Op::Ack, -1}}},
      {"the master's cascade mask closes the whole slave",
       0x04, 0x00,
       {{Op::Raise, 8}, {Op::Ack, -1}, {Op::Irr, 0x0001}}},
      {"the slave's own mask closes one line",
       0x00, 0x10,
       {{Op::Raise, 12}, {Op::Raise, 9}, {Op::Ack, 0x71}, {Op::Ack, -1}, {Op::Irr, 0x0010}}},
      {"a higher line nests; the non-specific EOI ends the innermost",
       0x00, 0x00,
       {{Op::Raise, 4}, {Op::Ack, 0x0C}, {Op::Raise, 0}, {Op::Ack, 0x08}, {Op::Isr, 0x1100},
        {Op::MasterCommand, kNonSpecificEoi}, {Op::Isr, 0x1000},
        {Op::MasterCommand, kNonSpecificEoi}, {Op::Isr, 0x0000}}},
      {"a higher slave line waits for the master's cascade EOI (fully nested, not special)",
       0x00, 0x00,
       {{Op::Raise, 12}, {Op::Ack, 0x74}, {Op::Raise, 9}, {Op::Ack, -1}, {Op::Isr, 0x0410},
        {Op::SlaveCommand, kNonSpecificEoi}, {Op::Isr, 0x0400}, {Op::Ack, -1},
        {Op::MasterCommand, kNonSpecificEoi}, {Op::Ack, 0x71}, {Op::Isr, 0x0402}}},
      {"with the cascade ended early, a higher slave line nests",
       0x00, 0x00,
       {{Op::Raise, 12}, {Op::Ack, 0x74}, {Op::MasterCommand, kSpecificEoi | 2}, {Op::Raise, 9},
        {Op::Ack, 0x71}, {Op::Isr, 0x0412}, {Op::SlaveCommand, kNonSpecificEoi}, {Op::Isr, 0x0410}}},
      {"a specific EOI ends the level it names",
       0x00, 0x00,
       {{Op::Raise, 4}, {Op::Ack, 0x0C}, {Op::Raise, 0}, {Op::Ack, 0x08},
        {Op::MasterCommand, kSpecificEoi | 4}, {Op::Isr, 0x0100}}},
  };
  for (const PicCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto pc = std::make_unique<Pc>();
    pic_reset(*pc);
    machine_out(*pc, 0x21, c.master_mask);
    machine_out(*pc, 0xA1, c.slave_mask);
    for (const Step& s : c.steps) run_step(*pc, s);
  }
}

// A BIOS routine for an unclaimed interrupt that comes in on top of another interrupt of its
// controller must end its own interrupt, not the one beneath it. On the slave a second line
// nests only once the master's cascade has ended: the outer routine ends it early, as a handler
// that sends the master its EOI first does.
struct Nested {
  uint8_t outer_vector;
  Irq outer, inner;
  bool early_cascade_eoi;
};
Nested g_nested;
uint8_t g_isr_after_inner = 0;

uint8_t isr_of(Pc& pc, Irq irq) {
  const uint16_t port = static_cast<uint8_t>(irq) >= 8 ? 0xA0 : 0x20;
  machine_out(pc, port, kReadIsr);
  return machine_in(pc, port);
}

void outer_routine(Pc& pc, Regs&) {
  if (g_nested.early_cascade_eoi) machine_out(pc, 0x20, kSpecificEoi | 2);
  pic_pulse(pc, g_nested.inner);
  {
    InterruptFlagScope enabled(pc, true);
    machine_run_due(pc);  // the inner interrupt comes in and the BIOS's dummy routine ends it
  }
  g_isr_after_inner = isr_of(pc, g_nested.outer);
  machine_bios_eoi(pc, g_nested.outer);
}

TEST(Pic, UnclaimedInterruptNestedOnAnotherEndsItself) {
  const Nested cases[] = {
      {0x74, static_cast<Irq>(12), static_cast<Irq>(9), true},
      {0x0F, static_cast<Irq>(7), static_cast<Irq>(5), false},
  };
  for (const Nested& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.outer));
    TestPc t;
    Pc& pc = t.pc();
    g_nested = c;
    machine_set_vector(pc, c.outer_vector, machine_add_routine(pc, kProgramSegment, outer_routine, "outer"));
    machine_out(pc, 0x21, 0x00);
    machine_out(pc, 0xA1, 0x00);
    pic_pulse(pc, c.outer);
    machine_run_due(pc);

    const uint8_t outer_bit = static_cast<uint8_t>(1u << (static_cast<uint8_t>(c.outer) & 7));
    EXPECT_EQ(g_isr_after_inner, outer_bit) << "the outer interrupt is still in service, the inner ended";
    EXPECT_EQ(isr_of(pc, Irq::Timer), 0);
    EXPECT_EQ(isr_of(pc, Irq::Rtc), 0);
  }
}

// --- the clock -----------------------------------------------------------------------------------

TEST(Clock, TimersDueTogetherComeInArmingOrderAndEarlierDueFirst) {
  auto pc = std::make_unique<Pc>();
  timer_arm(*pc, TimerId::Rtc, 500);
  timer_arm(*pc, TimerId::Retrace, 500);
  timer_arm(*pc, TimerId::Host, 900);
  timer_arm(*pc, TimerId::Keyboard, 500);
  timer_arm(*pc, TimerId::Ps2Mouse, 700);
  timer_arm(*pc, TimerId::Rtc, 500);     // armed again: now the last of those due at 500
  timer_arm(*pc, TimerId::Host, 100);    // brought forward: first
  timer_arm(*pc, TimerId::PitTick, 800);
  timer_disarm(*pc, TimerId::PitTick);

  std::vector<TimerId> order;
  std::vector<Micros> dues;
  for (TimerId id; (id = clock_next(*pc)) != TimerId::Count;) {
    order.push_back(id);
    dues.push_back(clock_next_due(*pc));
    timer_disarm(*pc, id);
  }
  EXPECT_EQ(order, (std::vector<TimerId>{TimerId::Host, TimerId::Retrace, TimerId::Keyboard, TimerId::Rtc,
                                         TimerId::Ps2Mouse}));
  EXPECT_EQ(dues, (std::vector<Micros>{100, 500, 500, 500, 700}));
  EXPECT_EQ(clock_next_due(*pc), kNever);
}


// --- routines of a program that has ended --------------------------------------------------------

int g_dead_handler_calls = 0;
// Reads a port as the program's handler would: through the runtime, which only a running program
// has.
void handler_that_reads_a_port() {
  ++g_dead_handler_calls;
  inp(0x60);
}
void isr_that_reads_a_port() { handler_that_reads_a_port(); }

// The program hooked the driver's event handler and a vector, then ended without undoing either:
// the driver's next event and the next interrupt reach addresses whose program is gone. Each is
// a fault naming the address, and nothing of the program runs.
TEST(Machine, RoutinesOfAnEndedProgramFaultWhenReached) {
  TestPc t;
  g_dead_handler_calls = 0;
  runtime_attach(&t.pc());
  FarPtr handler = far_call_entry(handler_that_reads_a_port);
  FarPtr isr = interrupt_entry(isr_that_reads_a_port);
  runtime_attach(nullptr);
  Regs r = regs_ax(0x0C, 0, 0x7F, handler.off);
  r.es = handler.seg;
  t.interrupt(0x33, r);
  machine_set_vector(t.pc(), 0x61, FarAddr{isr.seg, isr.off});

  mouse_driver_report(t.pc(), 3, 0, 0x01);
  Regs none;
  EXPECT_FALSE(machine_int(t.pc(), 0x61, none));
  EXPECT_EQ(g_dead_handler_calls, 0);
  ASSERT_EQ(t.faults().size(), 2u);
  char where[16];
  std::snprintf(where, sizeof where, "%04X:%04X", handler.seg, handler.off);
  EXPECT_NE(t.faults()[0].find(where), std::string::npos) << t.faults()[0];
  EXPECT_NE(t.faults()[0].find("whose program has ended"), std::string::npos) << t.faults()[0];
  std::snprintf(where, sizeof where, "%04X:%04X", isr.seg, isr.off);
  EXPECT_NE(t.faults()[1].find(where), std::string::npos) << t.faults()[1];
  EXPECT_NE(t.faults()[1].find("whose program has ended"), std::string::npos) << t.faults()[1];

  // Run again, the program hands out the same routine, which works once more.
  runtime_attach(&t.pc());
  EXPECT_EQ(far_call_entry(handler_that_reads_a_port).off, handler.off);
  mouse_driver_report(t.pc(), 3, 0, 0x00);
  runtime_attach(nullptr);
  EXPECT_EQ(g_dead_handler_calls, 1);
}

}  // namespace
