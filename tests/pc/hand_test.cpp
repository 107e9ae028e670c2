// The hand on the mouse: relative motion spread over time, resolution, buttons, and the pointer
// that brings the driver's cursor under a target whatever ratio and range are set.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "pc_fixture.h"
#include "ps2_mouse.h"

namespace {

// The hand alone, sampled by the test as a device would sample it. The board is never run (no
// instruction boundary), so no device takes samples of its own; only the clock is moved.
class HandBench : public ::testing::Test {
 protected:
  HandBench() : t_(pc_config(MouseType::Ps2, DriverKind::None)) {}
  Pc& pc() { return t_.pc(); }
  void advance_ms(int ms) { pc().clock.now += ms * kMicrosPerMs; }
  HandSample sample(int max_count = 127, int resolution_code = 2) {
    HandLimits limits;
    limits.max_count = max_count;
    limits.resolution_code = resolution_code;
    return hand_sample(pc(), limits);
  }
  TestPc t_;
};

TEST_F(HandBench, LongMoveArrivesSmoothlyAndWhole) {
  hand_move(pc(), 300, -150, kMicrosPerSecond);
  int sum_x = 0, sum_y = 0, reports = 0, largest = 0;
  for (int i = 0; i < 110; ++i) {
    advance_ms(10);
    HandSample s = sample();
    sum_x += s.dx;
    sum_y += s.dy;
    if (s.dx != 0) ++reports;
    if (std::abs(s.dx) > largest) largest = std::abs(s.dx);
  }
  EXPECT_EQ(sum_x, 300);
  EXPECT_EQ(sum_y, -150);
  EXPECT_GE(reports, 95);  // 3 counts every 10 ms
  EXPECT_LE(largest, 4);
  EXPECT_FALSE(hand_busy(pc()));
}

TEST_F(HandBench, ImmediateMoveIsCappedAndCarried) {
  hand_move(pc(), 1000, -20, 0);
  std::vector<int> xs;
  int sum_y = 0;
  while (hand_busy(pc()) && xs.size() < 20) {
    HandSample s = sample();
    xs.push_back(s.dx);
    sum_y += s.dy;
  }
  EXPECT_EQ(xs, (std::vector<int>{127, 127, 127, 127, 127, 127, 127, 111}));
  EXPECT_EQ(sum_y, -20);
}

TEST_F(HandBench, MovesQueueAfterTheOneRunning) {
  hand_move(pc(), 100, 0, 100 * kMicrosPerMs);
  hand_move(pc(), 0, -50, 100 * kMicrosPerMs);
  advance_ms(100);
  HandSample s = sample();
  EXPECT_EQ(s.dx, 100);
  EXPECT_EQ(s.dy, 0);
  advance_ms(50);
  EXPECT_EQ(sample().dy, -25);
  advance_ms(50);
  EXPECT_EQ(sample().dy, -25);
  EXPECT_FALSE(hand_busy(pc()));
}

TEST_F(HandBench, ResolutionConvertsWithFractionsCarried) {
  struct Row {
    int code;
    std::vector<int> totals;  // after moves of +10, +10, -3 counts at the default resolution
  };
  const Row rows[] = {{0, {2, 5, 5}}, {1, {5, 10, 9}}, {2, {10, 20, 17}}, {3, {20, 40, 34}}};
  for (const Row& row : rows) {
    hand_reset(pc());
    int total = 0;
    const int moves[] = {10, 10, -3};
    for (int i = 0; i < 3; ++i) {
      hand_move(pc(), moves[i], 0, 0);
      total += sample(127, row.code).dx;
      EXPECT_EQ(total, row.totals[i]) << "code " << row.code << " move " << i;
    }
  }
}

TEST_F(HandBench, ButtonsTakeEffectAtOnce) {
  hand_buttons(pc(), hand_button::kLeft | hand_button::kMiddle);
  HandSample s = sample();
  EXPECT_EQ(s.buttons, hand_button::kLeft | hand_button::kMiddle);
  EXPECT_EQ(s.dx, 0);
  std::string state;
  hand_state(pc(), state);
  EXPECT_TRUE(has_state_line(state, "hand.buttons=5\n"));
}

TEST_F(HandBench, FullQueueLosesNoMotion) {
  for (int i = 0; i < 3 * kHandSegments; ++i) hand_move(pc(), 1, -1, 10 * kMicrosPerMs);
  int sum_x = 0, sum_y = 0;
  for (int i = 0; i < 300; ++i) {
    advance_ms(10);
    HandSample s = sample();
    sum_x += s.dx;
    sum_y += s.dy;
    ASSERT_GE(s.dx, 0);  // never taken back
  }
  EXPECT_EQ(sum_x, 3 * kHandSegments);
  EXPECT_EQ(sum_y, -3 * kHandSegments);
}

// --- pointer mode -------------------------------------------------------------------------------

struct Point {
  int x, y;
};

// The pointer through the whole serial path: reports at 44 a second into the driver.
class PointerTest : public ::testing::Test {
 protected:
  PointerTest() : t_(pc_config(MouseType::Serial, DriverKind::Vendor)) {}
  void TearDown() override { expect_no_faults(t_); }
  Pc& pc() { return t_.pc(); }
  void call(uint16_t ax, uint16_t cx, uint16_t dx) { int33(t_, ax, 0, cx, dx); }

  // Points at target and runs until the hand rests, checking on every millisecond that neither
  // axis ever gets further from where it is heading.
  Point follow(Point target, Point goal, int speed) {
    hand_point_at(pc(), target.x, target.y, speed);
    const MouseDriver& d = pc().mouse_driver;
    int last_x = std::abs(d.x - goal.x), last_y = std::abs(d.y - goal.y);
    for (int ms = 0; ms < 8000 && hand_busy(pc()); ++ms) {
      t_.run_ms(1);
      int ex = std::abs(d.x - goal.x), ey = std::abs(d.y - goal.y);
      EXPECT_LE(ex, last_x) << "x moved away at " << d.x;
      EXPECT_LE(ey, last_y) << "y moved away at " << d.y;
      last_x = ex;
      last_y = ey;
    }
    EXPECT_FALSE(hand_busy(pc()));
    t_.run_ms(100);  // resting: nothing more is sent
    return Point{d.x, d.y};
  }
  TestPc t_;
};

TEST_F(PointerTest, ReachesTheTargetCellWithEveryRatio) {
  const Point targets[] = {{5 * 8 + 4, 20 * 8 + 4}, {75 * 8 + 4, 3 * 8 + 4}, {41 * 8 + 4, 12 * 8 + 4}};
  // An odd start, where the positions a ratio of 1 reaches miss the cell centres by one pixel,
  // and one on cell corners, where they lie 4 pixels either side of them.
  const Point starts[] = {{13, 7}, {600, 184}};
  for (int ratio : {1, 3, 8, 16, 40}) {
    for (int speed : {24, 0}) {
      for (Point start : starts) {
        call(0x00, 0, 0);
        call(0x04, static_cast<uint16_t>(start.x), static_cast<uint16_t>(start.y));
        call(0x0F, static_cast<uint16_t>(ratio), static_cast<uint16_t>(ratio));
        for (Point target : targets) {
          SCOPED_TRACE(::testing::Message() << "ratio " << ratio << " speed " << speed << " start " << start.x
                                            << "," << start.y << " target " << target.x << "," << target.y);
          Point at = follow(target, target, speed);
          EXPECT_EQ(at.x / 8, target.x / 8);
          EXPECT_EQ(at.y / 8, target.y / 8);
        }
      }
    }
  }
  hand_stop_pointing(pc());
}

TEST_F(PointerTest, NarrowedRangeIsReachedAtItsEdge) {
  call(0x07, 100, 200);
  call(0x08, 50, 60);
  Point at = follow(Point{600, 190}, Point{200, 60}, 24);
  EXPECT_EQ(at.x, 200);
  EXPECT_EQ(at.y, 60);
  at = follow(Point{0, 0}, Point{100, 50}, 24);
  EXPECT_EQ(at.x, 100);
  EXPECT_EQ(at.y, 50);
}

TEST_F(PointerTest, FollowsWhenTheProgramMovesTheCursor) {
  follow(Point{100, 100}, Point{100, 100}, 0);
  call(0x04, 500, 20);
  Point at = follow(Point{100, 100}, Point{100, 100}, 0);
  EXPECT_EQ(at.x, 100);
  EXPECT_EQ(at.y, 100);
  hand_stop_pointing(pc());
  call(0x04, 500, 20);
  t_.run_ms(200);
  EXPECT_EQ(pc().mouse_driver.x, 500);
}

// 2:1 scaling on the device: the hand gives counts that the scaling turns into the right report.
TEST(PointerScaling, TwoToOneScalingIsInverted) {
  TestPc t(pc_config(MouseType::Ps2, DriverKind::Vendor));
  Pc& pc = t.pc();
  auto scale = [](int n) {
    Ps2Counter c;
    c.value = n;
    return ps2_scale_2to1(c).value;
  };
  HandLimits limits;
  limits.scaling_2to1 = true;
  const MouseDriver& d = pc.mouse_driver;
  for (int ratio : {1, 8, 40}) {
    hand_stop_pointing(pc);
    t.interrupt(0x33, regs_ax(0x0F, 0, static_cast<uint16_t>(ratio), 16));
    hand_point_at(pc, 75 * 8 + 4, 2 * 8 + 4, 0);
    int last = std::abs(d.x - (75 * 8 + 4));
    for (int i = 0; i < 200; ++i) {
      HandSample s = hand_sample(pc, limits);
      mouse_driver_report(pc, scale(s.dx), scale(s.dy), s.buttons);
      ASSERT_LE(std::abs(d.x - (75 * 8 + 4)), last) << "ratio " << ratio;
      last = std::abs(d.x - (75 * 8 + 4));
    }
    EXPECT_EQ(d.x / 8, 75) << "ratio " << ratio;
    EXPECT_EQ(d.y / 8, 2) << "ratio " << ratio;
    hand_point_at(pc, 10, 190, 0);
    for (int i = 0; i < 200; ++i) {
      HandSample s = hand_sample(pc, limits);
      mouse_driver_report(pc, scale(s.dx), scale(s.dy), s.buttons);
    }
    EXPECT_EQ(d.x / 8, 1) << "ratio " << ratio;
    EXPECT_EQ(d.y / 8, 23) << "ratio " << ratio;
  }
}

TEST(PointerWait, MoveOnItsWayIsNotMadeTwice) {
  TestPc t(pc_config(MouseType::Ps2, DriverKind::Vendor));
  Pc& pc = t.pc();
  hand_point_at(pc, 400, 100, 24);
  HandSample first = hand_sample(pc, HandLimits{});
  EXPECT_EQ(first.dx, 24);
  EXPECT_EQ(hand_sample(pc, HandLimits{}).dx, 0);  // the driver has not taken the first yet
  EXPECT_TRUE(hand_busy(pc));
  mouse_driver_report(pc, first.dx, first.dy, 0);
  EXPECT_EQ(hand_sample(pc, HandLimits{}).dx, 24);
  pc.clock.now += 60 * kMicrosPerMs;  // a report the device dropped is given up on
  EXPECT_EQ(hand_sample(pc, HandLimits{}).dx, 24);
}

}  // namespace
