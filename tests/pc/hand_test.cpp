// The hand on the mouse: relative motion spread over time, resolution, buttons, and the pointer
// that brings the driver's cursor under a target whatever ratio and range are set, and the
// terminal's pointer made again as the hand moved it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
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

// --- a tracked pointer --------------------------------------------------------------------------

// A terminal's pointer through the whole path of a mouse into the driver: positions reported at
// the terminal's pace, the hand making each move again over the time since the report before.
class TrackTest : public ::testing::TestWithParam<MouseType> {
 protected:
  TrackTest() : t_(pc_config(GetParam(), DriverKind::Vendor)) {}
  void TearDown() override { expect_no_faults(t_); }
  Pc& pc() { return t_.pc(); }
  const MouseDriver& driver() { return pc().mouse_driver; }
  Regs call(uint16_t ax, uint16_t cx = 0, uint16_t dx = 0) { return int33(t_, ax, 0, cx, dx); }
  // The motion counters (function 0Bh) since the last read, as signed mickeys.
  Point counters() {
    Regs r = call(0x0B);
    return Point{static_cast<int16_t>(r.cx), static_cast<int16_t>(r.dx)};
  }

  // The pointer taken up where the cursor is: no motion.
  void take_up() {
    pointer_ = Point{driver().x, driver().y};
    hand_track_pointer(pc(), pointer_.x, pointer_.y);
    t_.run_ms(200);
    counters();
  }
  // The pointer moved by dx, dy in reports of at most step pixels, one every interval ms.
  // on_ms, when given, is called after every millisecond of it.
  void sweep(int dx, int dy, int step, int interval_ms, const std::function<void()>& on_ms = nullptr) {
    int reports = std::max((std::abs(dx) + step - 1) / step, (std::abs(dy) + step - 1) / step);
    Point from = pointer_;
    for (int i = 1; i <= reports; ++i) {
      for (int ms = 0; ms < interval_ms; ++ms) {
        t_.run_ms(1);
        if (on_ms) on_ms();
      }
      pointer_ = Point{from.x + dx * i / reports, from.y + dy * i / reports};
      hand_track_pointer(pc(), pointer_.x, pointer_.y);
    }
  }
  struct Steps {
    int largest = 0;  // pixels
    int reports = 0;
  };
  Steps rest();
  // Runs until the hand rests, and on for another half second.
  void settle() {
    for (int ms = 0; ms < 5000 && hand_busy(pc()); ++ms) t_.run_ms(1);
    EXPECT_FALSE(hand_busy(pc()));
    t_.run_ms(500);
  }

  TestPc t_;
  Point pointer_{0, 0};
};

// Each move is made over the time the terminal took between its reports, at the mouse's own
// rate, through the ratio and the scaling the driver and the device have; the cursor keeps
// pace with the pointer and ends under it, and the motion counters get the pointer's motion.
TEST_P(TrackTest, SweepIsMadeAtThePointersPaceThroughRatioAndScaling) {
  struct Case {
    const char* name;
    int ratio_x, ratio_y;
    bool hidden, scaling;
  };
  const Case cases[] = {
      {"default ratio", 8, 16, false, false},  {"ratio 3 and 5", 3, 5, false, false},
      {"ratio 40 and 2", 40, 2, false, false}, {"cursor hidden", 8, 16, true, false},
      {"2:1 scaling", 8, 16, false, true},     {"2:1 scaling, ratio 3 and 24", 3, 24, false, true},
  };
  for (const Case& c : cases) {
    if (c.scaling && GetParam() != MouseType::Ps2) continue;
    SCOPED_TRACE(c.name);
    call(0x00);
    call(0x0F, static_cast<uint16_t>(c.ratio_x), static_cast<uint16_t>(c.ratio_y));
    if (c.hidden) call(0x02);
    pc().ps2_mouse.scaling_2to1 = c.scaling;
    call(0x04, 100, 40);
    take_up();
    // 390 by 130 pixels in 30 reports 20 ms apart: 650 pixels a second across.
    int worst_lag = 0;
    Point start = pointer_;
    sweep(390, 130, 13, 20, [&] {
      int lag = pointer_.x - driver().x;
      EXPECT_GE(lag, -2) << "ahead of the pointer at " << driver().x;
      worst_lag = std::max(worst_lag, lag);
    });
    // Behind by the report just made, what is left of the first move after the rest (made over
    // 50 ms), and a report interval of the mouse (25 ms at most) at most.
    EXPECT_LE(worst_lag, 13 + 13 + 650 * 25 / 1000 + 2);
    EXPECT_GT(worst_lag, 0) << "the move is not made at once";
    settle();
    EXPECT_LE(std::abs(driver().x - pointer_.x), c.ratio_x < 8 ? 2 : 0);
    EXPECT_LE(std::abs(driver().y - pointer_.y), c.ratio_y < 8 ? 2 : 0);
    Point m = counters();
    EXPECT_NEAR(m.x, (pointer_.x - start.x) * c.ratio_x / 8, c.ratio_x / 8 + 1);
    EXPECT_NEAR(m.y, (pointer_.y - start.y) * c.ratio_y / 8, c.ratio_y / 8 + 1);
    if (c.hidden) call(0x01);
    hand_stop_pointing(pc());
  }
}

// Runs until the hand rests (half a second at least): the largest step of one report toward +x
// and toward +y, and how many reports made one.
TrackTest::Steps TrackTest::rest() {
  Steps steps;
  int last_x = driver().x, last_y = driver().y;
  uint32_t last_report = driver().packets;
  for (int ms = 0; ms < 5000 && (hand_busy(pc()) || ms < 500); ++ms) {
    t_.run_ms(1);
    if (driver().packets == last_report) continue;
    int step_x = driver().x - last_x, step_y = driver().y - last_y;
    steps.largest = std::max({steps.largest, step_x, step_y});
    if (step_x > 0 || step_y > 0) ++steps.reports;
    last_x = driver().x;
    last_y = driver().y;
    last_report = driver().packets;
  }
  return steps;
}

// A narrowed range or the screen's edge holds the cursor: the counters get what the pointer moved
// and nothing more, at once and at rest. Back from the edge the cursor follows again and comes
// back under the pointer, a cell a report at most.
TEST_P(TrackTest, EdgeHoldsTheCursorThenTheCursorComesBackUnderThePointer) {
  struct Case {
    const char* name;
    int range_max, start, out, edge;
  };
  const Case cases[] = {{"narrowed range", 400, 320, 240, 400}, {"screen's edge", 639, 600, 100, 639}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    call(0x00);
    call(0x07, 0, static_cast<uint16_t>(c.range_max));
    call(0x04, static_cast<uint16_t>(c.start), 100);
    take_up();
    sweep(c.out, 0, 20, 20);
    settle();
    EXPECT_EQ(driver().x, c.edge);
    Point m = counters();
    EXPECT_EQ(m.x, c.out) << "the pointer's motion, and nothing pushed at the edge";
    EXPECT_EQ(m.y, 0);
    t_.run_ms(1000);
    EXPECT_EQ(counters().x, 0) << "nothing at rest";

    sweep(-c.out, 0, c.out, 20);  // back in one report, a flick
    // Every step to the right is the correction's.
    int held_back = c.start + c.out - c.edge;
    Steps steps = rest();
    EXPECT_LE(steps.largest, 8);
    EXPECT_GE(steps.reports, 2) << "the gap is closed over several reports";
    EXPECT_EQ(driver().x, pointer_.x);
    EXPECT_EQ(counters().x, -c.out + held_back) << "the correction makes up what the edge held back, no more";
    hand_stop_pointing(pc());
  }
}

// A cursor the program puts elsewhere is left there while the hand rests; once the pointer
// moves it comes back under it, a cell a report at most beyond the pointer's own motion.
TEST_P(TrackTest, CursorPlacedByTheProgramIsLeftAloneAtRest) {
  take_up();
  call(0x04, 500, 30);
  t_.run_ms(1000);
  EXPECT_EQ(driver().x, 500);
  EXPECT_EQ(driver().y, 30);
  Point m = counters();
  EXPECT_EQ(m.x, 0);
  EXPECT_EQ(m.y, 0);
  sweep(-40, -16, 4, 20);
  Steps steps = rest();
  EXPECT_LE(steps.largest, 8);
  EXPECT_EQ(driver().x, pointer_.x);
  EXPECT_EQ(driver().y, pointer_.y);
}

INSTANTIATE_TEST_SUITE_P(Mice, TrackTest, ::testing::Values(MouseType::Serial, MouseType::Ps2),
                         [](const ::testing::TestParamInfo<MouseType>& info) { return mouse_name(info.param); });

// A mouse that does not report (remote mode, disabled) keeps in its counters exactly what the
// pointer moved: nothing is pushed after it to bring a cursor that cannot follow.
TEST(TrackNotReporting, DeviceCountsOnlyThePointersMotion) {
  struct Case {
    const char* name;
    Ps2Mode mode;
    bool reporting;
  };
  const Case cases[] = {{"remote mode", Ps2Mode::Remote, true}, {"disabled", Ps2Mode::Stream, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestPc t(pc_config(MouseType::Ps2, DriverKind::Vendor));
    Pc& pc = t.pc();
    hand_track_pointer(pc, 320, 100);
    t.run_ms(200);
    pc.ps2_mouse.mode = c.mode;
    pc.ps2_mouse.reporting = c.reporting;
    // 14 cells to the right, a cell every 10 ms.
    for (int cell = 1; cell <= 14; ++cell) {
      t.run_ms(10);
      hand_track_pointer(pc, 320 + cell * 8, 100);
    }
    t.run_ms(2000);
    EXPECT_EQ(pc.ps2_mouse.x.value, 112);
    EXPECT_FALSE(pc.ps2_mouse.x.overflow);
    EXPECT_EQ(pc.ps2_mouse.y.value, 0);
    EXPECT_EQ(pc.mouse_driver.x, 320);
    EXPECT_FALSE(hand_busy(pc));
    expect_no_faults(t);
  }
}
