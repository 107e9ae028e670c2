// Loading and unloading the resident driver through its options, on the emulated PC's resident
// routines: what it finds, what it hooks, and that unloading puts everything back.
#include <gtest/gtest.h>

#include "pc_fixture.h"
#include "uart.h"

namespace {

// Boots emulated PCs with different mice, loads or unloads the resident driver on them, and
// compares four interrupt vectors before and after. A refused load or unload must change none of
// them, and a completed unload must bring back those from before the load, so the snapshot is
// taken ahead of the call under test. A successful load is checked by INT 33h answering its reset
// instead. IRQ 4 is read at vector 0Ch, because the first controller's lines start at vector 08h.
struct Vectors {
  FarAddr int33, int10, int08, irq4;
};
Vectors vectors(const Pc& pc) {
  return {machine_vector(pc, 0x33), machine_vector(pc, 0x10), machine_vector(pc, 0x08), machine_vector(pc, 0x0C)};
}
void expect_vectors(const Pc& pc, const Vectors& v, const char* what) {
  Vectors now = vectors(pc);
  EXPECT_EQ(now.int33, v.int33) << what;
  EXPECT_EQ(now.int10, v.int10) << what;
  EXPECT_EQ(now.int08, v.int08) << what;
  EXPECT_EQ(now.irq4, v.irq4) << what;
}

// mouse_driver_load takes no machine as an argument: the scope makes this PC the one it works on,
// and has to live until the call returns.
DriverFound load(Pc& pc, DriverMouse mouse, uint8_t irq = 4) {
  ResidentPcScope scope(pc);
  DriverOptions options;
  options.mouse = mouse;
  options.serial_irq = irq;
  return mouse_driver_load(options);
}
bool unload(Pc& pc) {
  ResidentPcScope scope(pc);
  return mouse_driver_unload();
}

// The PC as it was before its driver loaded: booted without one.
PcConfig bare(MouseType mouse) { return pc_config(mouse, DriverKind::None); }

TEST(DriverLoad, FindsTheMouseTheBoardHas) {
  struct Row {
    MouseType board;
    DriverMouse asked;
    DriverFound found;
  };
  // A named kind is looked for alone: the last row asks for a serial mouse on a PS/2 board and
  // gets None, not the PS/2 mouse that Auto finds there.
  const Row rows[] = {
      {MouseType::Ps2, DriverMouse::Auto, DriverFound::Ps2},
      {MouseType::Serial, DriverMouse::Auto, DriverFound::Microsoft},
      {MouseType::Ps2, DriverMouse::Ps2, DriverFound::Ps2},
      {MouseType::Serial, DriverMouse::Serial, DriverFound::Microsoft},
      {MouseType::PcMouse, DriverMouse::PcMouse, DriverFound::PcMouse},
      {MouseType::Ps2, DriverMouse::Serial, DriverFound::None},
  };
  for (const Row& row : rows) {
    TestPc t(bare(row.board));
    Vectors before = vectors(t.pc());
    DriverFound found = load(t.pc(), row.asked);
    EXPECT_EQ(found, row.found) << mouse_name(row.board);
    if (found == DriverFound::None) {
      expect_vectors(t.pc(), before, "nothing found: nothing hooked");
      EXPECT_FALSE(t.pc().mouse_driver.installed);
      continue;
    }
    EXPECT_EQ(int33(t, 0x00).ax, 0xFFFF) << mouse_name(row.board);
  }
}

TEST(DriverLoad, AnIrqOutsideTheFirstControllerIsRefused) {
  // The board does have a serial mouse, so only the line number can be the cause of the refusal. 0
  // and 1 are the timer's and the keyboard's lines; 8 and above belong to no line of the first
  // controller.
  for (uint8_t irq : {0, 1, 8, 12, 255}) {
    TestPc t(bare(MouseType::Serial));
    Vectors before = vectors(t.pc());
    EXPECT_EQ(load(t.pc(), DriverMouse::Serial, irq), DriverFound::None) << int(irq);
    expect_vectors(t.pc(), before, "refused");
  }
}

TEST(DriverUnload, PutsEveryVectorBackAndSwitchesTheDeviceOff) {
  for (MouseType mouse : {MouseType::Ps2, MouseType::Serial}) {
    TestPc t(bare(mouse));
    Vectors before = vectors(t.pc());
    // The first interrupt controller's mask, read before the load so that the check below can tell
    // whether unloading puts it back.
    uint8_t imr = t.in(0x21);
    ASSERT_NE(load(t.pc(), mouse == MouseType::Ps2 ? DriverMouse::Ps2 : DriverMouse::Serial), DriverFound::None);
    // Shows the cursor, so that unloading has a drawn cell to restore.
    int33(t, 0x01);
    EXPECT_TRUE(unload(t.pc())) << mouse_name(mouse);
    expect_vectors(t.pc(), before, mouse_name(mouse));
    EXPECT_EQ(t.in(0x21), imr) << mouse_name(mouse);
    if (mouse == MouseType::Serial) {
      EXPECT_EQ(t.in(uart::kCom1Base + uart::kInterruptEnable), 0);
    } else {
      Regs r = regs_ax(0xC206);  // status: bit 5 of BL is the device's enable
      r = t.interrupt(0x15, r);
      EXPECT_EQ(r.bl() & 0x20, 0);
    }
    EXPECT_EQ(mem_read16(t.pc(), 0xB800, (12 * 80 + 40) * 2), 0x0720) << "the cursor is taken off";
    EXPECT_FALSE(unload(t.pc())) << "not loaded any more";
  }
}

void later_hook(Pc&, Regs&) {}

TEST(DriverUnload, RefusedWhileAVectorItHookedHasAnotherOwner) {
  // One vector with another owner is enough to refuse the whole unload: overwriting it would cut
  // off the later hook.
  for (uint8_t vector : {0x33, 0x10, 0x0C}) {
    TestPc t(pc_config(MouseType::Serial));
    FarAddr other = machine_add_routine(t.pc(), kProgramSegment, later_hook, "a later hook");
    machine_set_vector(t.pc(), vector, other);
    // Taken with the later hook already in place, so the comparison expects that hook to stay.
    Vectors before = vectors(t.pc());
    EXPECT_FALSE(unload(t.pc())) << int(vector);
    expect_vectors(t.pc(), before, "nothing changed");
    EXPECT_TRUE(t.pc().mouse_driver.installed);
  }
}

// 1Fh answers the INT 33h vector from before the driver, and unloading a disabled driver gives
// back only what it still holds.
TEST(DriverUnload, DisabledDriverAndTheVectorBeforeIt) {
  TestPc t(bare(MouseType::Ps2));
  FarAddr earlier = machine_add_routine(t.pc(), kProgramSegment, later_hook, "an earlier INT 33h");
  // Set before the load, which makes it the vector the driver finds and later answers in ES:BX.
  machine_set_vector(t.pc(), 0x33, earlier);
  Vectors before = vectors(t.pc());
  ASSERT_EQ(load(t.pc(), DriverMouse::Ps2), DriverFound::Ps2);
  Regs r = int33(t, 0x1F);
  EXPECT_EQ(r.ax, 0x1F);
  EXPECT_EQ(r.es, earlier.seg);
  EXPECT_EQ(r.bx, earlier.off);
  EXPECT_TRUE(unload(t.pc()));
  expect_vectors(t.pc(), before, "after a disabled driver");
}

}  // namespace
