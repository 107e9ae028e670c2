// The real mouse: input events recorded here as struct input_event, decoded whole, split at every
// position and byte by byte; drops; libevdev's reading protocol played by a script (the resync
// after a drop, unplugging); the reader on a pipe (split writes, a drop with the buttons read
// back, a stalled taker, the end of the stream); the pacing of button changes on the PC's side;
// the hand fed from a device that goes away; the messages for devices that cannot be used.
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <libevdev/libevdev.h>
#include <functional>
#include <linux/input.h>
#include <memory>
#include <poll.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "evdev.h"
#include "hand.h"
#include "machine.h"

namespace {

constexpr uint8_t L = hand_button::kLeft;
constexpr uint8_t R = hand_button::kRight;
constexpr uint8_t M = hand_button::kMiddle;

struct Ev {
  uint16_t type, code;
  int32_t value;
  Micros time_us = 0;
};

Ev rel_x(int v) { return {EV_REL, REL_X, v}; }
Ev rel_y(int v) { return {EV_REL, REL_Y, v}; }
Ev key(uint16_t code, int v) { return {EV_KEY, code, v}; }
Ev syn(Micros t = 0) { return {EV_SYN, SYN_REPORT, 0, t}; }
Ev dropped() { return {EV_SYN, SYN_DROPPED, 0}; }

input_event event_of(const Ev& e) {
  input_event ev{};
  ev.input_event_sec = e.time_us / kMicrosPerSecond;
  ev.input_event_usec = e.time_us % kMicrosPerSecond;
  ev.type = e.type;
  ev.code = e.code;
  ev.value = e.value;
  return ev;
}

std::string bytes_of(const std::vector<Ev>& events) {
  std::string out;
  for (const Ev& e : events) {
    input_event ev = event_of(e);
    out.append(reinterpret_cast<const char*>(&ev), sizeof ev);
  }
  return out;
}

std::string describe(const std::vector<EvdevFrame>& frames) {
  std::string out;
  for (const EvdevFrame& f : frames) {
    char text[64];
    std::snprintf(text, sizeof text, "%d,%d b%u", f.dx, f.dy, f.buttons);
    out += (out.empty() ? "" : " | ") + std::string(text);
  }
  return out;
}

// Decodes the bytes in pieces of `piece` bytes (0: whole) and builds frames the way the reader
// does; after a drop the device reports `device_buttons`.
std::string parse(const std::string& bytes, size_t piece, uint8_t device_buttons = 0) {
  EvdevDecoder decoder;
  EvdevFrameBuilder builder([device_buttons](uint8_t& buttons) {
    buttons = device_buttons;
    return true;
  });
  std::vector<input_event> events;
  std::vector<EvdevFrame> frames;
  const uint8_t* p = reinterpret_cast<const uint8_t*>(bytes.data());
  size_t step = piece == 0 ? bytes.size() : piece;
  for (size_t at = 0; at < bytes.size(); at += step) {
    events.clear();
    decoder.decode(p + at, std::min(step, bytes.size() - at), events);
    for (const input_event& ev : events) builder.event(ev, frames);
  }
  return describe(frames);
}

struct ParseCase {
  const char* name;
  std::vector<Ev> events;
  const char* frames;
  uint8_t device_buttons = 0;
};

TEST(EvdevParser, FramesFromEventsWholeSplitAndByteByByte) {
  const ParseCase cases[] = {
      {"motion is summed over a frame", {rel_x(3), rel_y(-2), rel_x(1), syn()}, "4,-2 b0"},
      {"each report is a frame", {rel_x(1), syn(), rel_y(5), syn()}, "1,0 b0 | 0,5 b0"},
      {"buttons press and release",
       {key(BTN_LEFT, 1), syn(), key(BTN_RIGHT, 1), syn(), key(BTN_LEFT, 0), syn(), key(BTN_MIDDLE, 1), syn()},
       "0,0 b1 | 0,0 b3 | 0,0 b2 | 0,0 b6"},
      {"motion and a press in one frame", {rel_x(-7), key(BTN_LEFT, 1), syn()}, "-7,0 b1"},
      {"what is not motion or a button is ignored",
       {{EV_REL, REL_WHEEL, 1}, {EV_MSC, MSC_SCAN, 90001}, key(BTN_SIDE, 1), key(KEY_A, 1), key(BTN_LEFT, 2), syn(),
        {EV_SYN, SYN_CONFIG, 0}, syn()},
       ""},
      {"a frame without a SYN_REPORT is not handed over", {rel_x(4), key(BTN_LEFT, 1)}, ""},
      {"a drop loses the partial frame and the rest of the dropped one",
       {rel_x(5), dropped(), rel_x(7), key(BTN_LEFT, 1), syn(), rel_x(2), syn()},
       "0,0 b2 | 2,0 b2",
       R},
      {"frames after a drop start from the buttons read back",
       {key(BTN_LEFT, 1), syn(), dropped(), syn(), key(BTN_MIDDLE, 1), syn()},
       "0,0 b1 | 0,0 b0 | 0,0 b4",
       0},
      {"counts far beyond a mouse's are clamped",
       {rel_x(INT_MAX), rel_x(INT_MAX), rel_y(INT_MIN), rel_y(INT_MIN), syn()},
       "1048576,-1048576 b0"},
  };
  for (const ParseCase& c : cases) {
    std::string bytes = bytes_of(c.events);
    EXPECT_EQ(parse(bytes, 0, c.device_buttons), c.frames) << c.name << " (whole)";
    EXPECT_EQ(parse(bytes, 1, c.device_buttons), c.frames) << c.name << " (byte by byte)";
    for (size_t piece : {5, 23, 25, 47})
      EXPECT_EQ(parse(bytes, piece, c.device_buttons), c.frames) << c.name << " (pieces of " << piece << ")";
  }
}

TEST(EvdevParser, FrameCarriesTheReportsTimestampAndKeepsAPartialEvent) {
  EvdevDecoder decoder;
  EvdevFrameBuilder builder;
  std::vector<input_event> events;
  std::vector<EvdevFrame> frames;
  std::string bytes = bytes_of({rel_x(1), syn(12 * kMicrosPerSecond + 345678)});
  const uint8_t* p = reinterpret_cast<const uint8_t*>(bytes.data());
  decoder.decode(p, bytes.size() - 3, events);
  EXPECT_EQ(events.size(), 1u);
  EXPECT_TRUE(decoder.partial());
  decoder.decode(p + bytes.size() - 3, 3, events);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_FALSE(decoder.partial());
  for (const input_event& ev : events) builder.event(ev, frames);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].time_us, 12 * kMicrosPerSecond + 345678);
}

// --- libevdev's reading protocol, played by a script ----------------------------------------------

// One call of libevdev_next_event: the flags it must be asked with, what it answers.
struct Call {
  unsigned flags;
  int rc;
  Ev ev = {};
};
constexpr unsigned kNormal = LIBEVDEV_READ_FLAG_NORMAL;
constexpr unsigned kSync = LIBEVDEV_READ_FLAG_SYNC;
constexpr int kSuccess = LIBEVDEV_READ_STATUS_SUCCESS;
constexpr int kSyncing = LIBEVDEV_READ_STATUS_SYNC;
Call normal(Ev ev) { return {kNormal, kSuccess, ev}; }

TEST(EvdevRead, LibevdevsEventsDropsResyncAndErrors) {
  struct Case {
    const char* name;
    std::vector<Call> calls;
    int returns;
    const char* frames;
    size_t max_events = 100;
  };
  const Case cases[] = {
      {"events until the device has none",
       {normal(rel_x(2)), normal(key(BTN_LEFT, 1)), normal(syn()), normal(rel_y(1)), normal(syn()), {kNormal, -EAGAIN}},
       -EAGAIN,
       "2,0 b1 | 0,1 b1"},
      // The partial frame before the drop is lost; the resync's difference (the right button
      // pressed meanwhile) is read whole with the sync flag, and the buttons come from the
      // device's state after it.
      {"a drop and its resync",
       {normal(rel_x(5)), {kNormal, kSyncing, dropped()}, {kSync, kSyncing, key(BTN_RIGHT, 1)}, {kSync, kSyncing, syn()},
        {kSync, -EAGAIN}, normal(rel_y(3)), normal(syn()), {kNormal, -EAGAIN}},
       -EAGAIN,
       "0,0 b2 | 0,3 b2"},
      {"unplugged: the frames before it are kept",
       {normal(rel_x(1)), normal(syn()), normal(rel_x(4)), {kNormal, -ENODEV}},
       -ENODEV,
       "1,0 b0"},
      {"unplugged during a resync", {{kNormal, kSyncing, dropped()}, {kSync, -ENODEV}}, -ENODEV, ""},
      {"a read stops at its share of events (a third call would read past the script)",
       {normal(rel_x(1)), normal(syn())},
       0,
       "1,0 b0",
       2},
  };
  for (const Case& c : cases) {
    size_t at = 0;
    auto next = [&](unsigned flags, input_event& ev) {
      if (at >= c.calls.size()) {
        ADD_FAILURE() << c.name << ": read past the script";
        return -EAGAIN;
      }
      const Call& call = c.calls[at++];
      EXPECT_EQ(flags, call.flags) << c.name << ": call " << at;
      ev = event_of(call.ev);
      return call.rc;
    };
    EvdevFrameBuilder builder([](uint8_t& buttons) {
      buttons = R;
      return true;
    });
    std::vector<EvdevFrame> frames;
    EXPECT_EQ(evdev_read_events(next, builder, frames, c.max_events), c.returns) << c.name;
    EXPECT_EQ(at, c.calls.size()) << c.name << ": calls made";
    EXPECT_EQ(describe(frames), c.frames) << c.name;
  }
  EXPECT_EQ(evdev_read_error(ENODEV), "it was unplugged");
  EXPECT_EQ(evdev_read_error(EIO), "reading it failed: Input/output error");
}

// --- the PC's side: button changes keep their spacing -------------------------------------------

EvdevFrame frame(Micros t, uint8_t buttons, int dx = 0) { return EvdevFrame{dx, 0, buttons, t}; }

TEST(EvdevFeed, ButtonChangesThatArriveTogetherKeepTheirSpacing) {
  struct Step {
    Micros now;
    const char* expect;  // "dx b" of what the hand is given; "-" nothing
  };
  struct Case {
    const char* name;
    std::vector<EvdevFrame> frames;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"a click taken at once lasts as long as it did",
       {frame(1000, L), frame(81000, 0)},
       {{5000, "0 b1"}, {84999, "-"}, {85000, "0 b0"}, {900000, "-"}}},
      {"motion before a press goes at once; a drag keeps its place between press and release",
       {frame(0, 0, 3), frame(10000, 0, 4), frame(20000, L), frame(30000, L, 5), frame(40000, 0, 1)},
       {{100000, "7 b1"}, {109999, "-"}, {110000, "5"}, {120000, "1 b0"}}},
      {"one button change a step even at the same instant",
       {frame(500, L), frame(500, 0), frame(500, R)},
       {{0, "0 b1"}, {0, "0 b0"}, {0, "0 b2"}}},
      {"a timestamp that goes back does not wait",
       {frame(50000, L), frame(10000, 0)},
       {{0, "0 b1"}, {0, "0 b0"}}},
      {"a clock that jumped holds the hand for a second at most",
       {frame(0, L), frame(3600 * kMicrosPerSecond, 0)},
       {{0, "0 b1"}, {999999, "-"}, {1000000, "0 b0"}}},
      {"frames long after the change are not held",
       {frame(0, L), frame(2000, L, 9), frame(600000, 0)},
       {{0, "0 b1"}, {700000, "9 b0"}}},
  };
  for (const Case& c : cases) {
    EvdevFeed feed;
    for (const EvdevFrame& f : c.frames) feed.add(f);
    for (const Step& s : c.steps) {
      EvdevFeed::Step got = feed.next(s.now);
      std::string text = "-";
      if (got.dx != 0 || got.set_buttons) {
        text = std::to_string(got.dx);
        if (got.set_buttons) text += " b" + std::to_string(got.buttons);
      }
      EXPECT_EQ(text, s.expect) << c.name << " at " << s.now;
    }
    EXPECT_TRUE(feed.empty()) << c.name;
  }
}

// --- the reader on a pipe ------------------------------------------------------------------------

struct Pipe {
  int read_fd = -1, write_fd = -1;
  Pipe() {
    int fds[2];
    EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0);
    read_fd = fds[0];
    write_fd = fds[1];
  }
  ~Pipe() { close_write(); }
  void write_bytes(const std::string& bytes) {
    size_t at = 0;
    while (at < bytes.size()) {
      ssize_t n = write(write_fd, bytes.data() + at, bytes.size() - at);
      ASSERT_GT(n, 0);
      at += static_cast<size_t>(n);
    }
  }
  void close_write() {
    if (write_fd >= 0) close(write_fd);
    write_fd = -1;
  }
};

// Takes frames until the device has gone (the write end closed), waiting on its wake fd.
std::vector<EvdevFrame> take_to_end(EvdevDevice& device) {
  std::vector<EvdevFrame> frames;
  for (int waits = 0; waits < 1000; ++waits) {
    pollfd p{device.wake_fd(), POLLIN, 0};
    poll(&p, 1, 10000);
    bool was_gone = device.gone();
    device.take(frames);
    if (was_gone) break;
  }
  return frames;
}

TEST(EvdevDevice, ReadsFramesFromAPipeWrittenInPiecesThatSplitEventsAndFromARecording) {
  std::string bytes = bytes_of({rel_x(2), rel_y(1), syn(1000), key(BTN_LEFT, 1), syn(2000), rel_x(-4), syn(3000),
                                key(BTN_LEFT, 0), syn(4000)});
  const char* const kFrames = "2,1 b0 | 0,0 b1 | -4,0 b1 | 0,0 b0";
  {
    Pipe pipe;
    auto device = EvdevDevice::from_fd(pipe.read_fd, "recording");
    // Pieces that end inside an event, the way a reader may see them.
    for (size_t at = 0; at < bytes.size(); at += 17) pipe.write_bytes(bytes.substr(at, 17));
    pipe.close_write();
    std::vector<EvdevFrame> frames = take_to_end(*device);
    EXPECT_EQ(describe(frames), kFrames);
    ASSERT_EQ(frames.size(), 4u);
    EXPECT_EQ(frames[3].time_us, 4000);
    EXPECT_TRUE(device->gone());
    EXPECT_EQ(device->why(), "its input ended");
  }
  // A recording in a file, with half an event at its end.
  FILE* file = tmpfile();
  ASSERT_NE(file, nullptr);
  std::string recorded = bytes + bytes.substr(0, 10);
  ASSERT_EQ(fwrite(recorded.data(), 1, recorded.size(), file), recorded.size());
  fflush(file);
  rewind(file);
  auto device = EvdevDevice::from_fd(dup(fileno(file)), "recording");
  fclose(file);
  EXPECT_EQ(describe(take_to_end(*device)), kFrames);
}

TEST(EvdevDevice, ADropReadsTheButtonsBackFromTheDevice) {
  Pipe pipe;
  int queries = 0;
  auto device = EvdevDevice::from_fd(pipe.read_fd, "recording", [&queries](uint8_t& buttons) {
    // The first query is the start's (nothing held); the one after the drop finds the right
    // button held, its press lost with the dropped events.
    buttons = queries++ == 0 ? 0 : R;
    return true;
  });
  pipe.write_bytes(bytes_of({rel_x(1), syn(), rel_x(9), dropped(), key(BTN_RIGHT, 1), syn(), rel_y(3), syn()}));
  pipe.close_write();
  EXPECT_EQ(describe(take_to_end(*device)), "1,0 b0 | 0,0 b2 | 0,3 b2");
  EXPECT_EQ(queries, 2);
}

TEST(EvdevDevice, AButtonHeldAtTheStartIsHandedOverFirst) {
  Pipe pipe;
  auto device = EvdevDevice::from_fd(pipe.read_fd, "recording", [](uint8_t& buttons) {
    buttons = M;
    return true;
  });
  // Handed over before the device says anything.
  pollfd p{device->wake_fd(), POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 10000), 1);
  std::vector<EvdevFrame> first;
  device->take(first);
  EXPECT_EQ(describe(first), "0,0 b4");
  pipe.write_bytes(bytes_of({key(BTN_MIDDLE, 0), syn()}));
  pipe.close_write();
  EXPECT_EQ(describe(take_to_end(*device)), "0,0 b0");
}

TEST(EvdevDevice, FramesBeyondTheQueueMergeWithoutLosingMotionOrTheLastButtons) {
  Pipe pipe;
  auto device = EvdevDevice::from_fd(pipe.read_fd, "recording");
  const int kFrames = static_cast<int>(EvdevDevice::kMaxQueued) + 500;
  std::vector<Ev> events;
  for (int i = 0; i < kFrames; ++i) {
    events.push_back(rel_x(1));
    events.push_back(syn());
  }
  events.push_back(key(BTN_LEFT, 1));
  events.push_back(syn());
  // Nobody takes while the reader queues (a writer thread keeps the pipe from filling up).
  std::thread writer([&] {
    pipe.write_bytes(bytes_of(events));
    pipe.close_write();
  });
  while (!device->gone()) {
    pollfd p{device->wake_fd(), POLLIN, 0};
    poll(&p, 1, 100);
  }
  writer.join();
  std::vector<EvdevFrame> frames;
  device->take(frames);
  ASSERT_EQ(frames.size(), EvdevDevice::kMaxQueued);
  int64_t dx = 0;
  for (const EvdevFrame& f : frames) dx += f.dx;
  EXPECT_EQ(dx, kFrames);
  EXPECT_EQ(frames.back().buttons, L);
}

// The PC's thread takes at every callback, so a take can fall inside the reader's wake-up. Once
// everything queued has been taken, the wake fd must not stay readable: every later wait on it
// would return at once and the pacing would never sleep again. (For a moment after the
// wake-up's write it may be readable before a take can drain it; it must not stay so.) The race
// is not deterministic; a thousand rounds of taking as fast as the PC's thread can find it
// nearly always.
TEST(EvdevDevice, ATakeRacingTheWakeUpLeavesNoStaleWakeUp) {
  Pipe pipe;
  auto device = EvdevDevice::from_fd(pipe.read_fd, "recording");
  const std::string one_frame = bytes_of({rel_x(1), syn()});
  auto readable = [&] {
    pollfd p{device->wake_fd(), POLLIN, 0};
    return poll(&p, 1, 0) == 1;
  };
  std::vector<EvdevFrame> frames;
  for (int round = 0; round < 1000; ++round) {
    frames.clear();
    pipe.write_bytes(one_frame);
    for (int spins = 0; frames.empty() && spins < 1000000; ++spins) device->take(frames);
    for (int waits = 0; frames.empty() && waits < 100; ++waits) {
      pollfd p{device->wake_fd(), POLLIN, 0};
      poll(&p, 1, 100);
      device->take(frames);
    }
    ASSERT_EQ(frames.size(), 1u) << "round " << round;
    // A wake-up that lands late has a moment to do so; then the callbacks take again.
    poll(nullptr, 0, 1);
    for (int takes = 0; takes < 100 && readable(); ++takes) {
      device->take(frames);
      if (readable()) poll(nullptr, 0, 1);
    }
    ASSERT_FALSE(readable()) << "round " << round << " left the wake fd readable with nothing to take";
    ASSERT_EQ(frames.size(), 1u) << "round " << round;
  }
}

// --- the hand fed from a device -------------------------------------------------------------------

TEST(EvdevMouse, FeedsTheHandEndsPointerModeAndLetsGoWhenTheDeviceGoes) {
  auto pc = std::make_unique<Pc>();
  machine_boot(*pc, PcConfig{}, nullptr);
  hand_point_at(*pc, 320, 100, 0);  // the terminal's pointer had the hand
  Pipe pipe;
  EvdevMouse mouse(EvdevDevice::from_fd(pipe.read_fd, "Test Mouse"));
  pipe.write_bytes(bytes_of({rel_x(10), rel_y(-3), key(BTN_LEFT, 1), syn()}));
  auto pump_until = [&](const std::function<bool()>& done) {
    for (int i = 0; i < 1000 && !done(); ++i) {
      pollfd p{mouse.wake_fd(), POLLIN, 0};
      poll(&p, 1, 10000);
      mouse.pump(*pc);
    }
  };
  pump_until([&] { return pc->hand.buttons == L; });
  EXPECT_FALSE(pc->hand.pointing);
  std::string state;
  hand_state(*pc, state);
  EXPECT_NE(state.find("hand.pending_x=10\nhand.pending_y=-3\n"), std::string::npos) << state;
  EXPECT_TRUE(mouse.live());

  pipe.close_write();
  pump_until([&] { return !mouse.live(); });
  EXPECT_FALSE(mouse.live());
  EXPECT_EQ(mouse.wake_fd(), -1);
  EXPECT_EQ(pc->hand.buttons, 0) << "a button held when the mouse went is let go";
  EXPECT_EQ(mouse.notice(), "the mouse Test Mouse (Test Mouse) went away: its input ended; the terminal's mouse was used from then on");
}

// --- devices that cannot be used ------------------------------------------------------------------

TEST(EvdevDevice, OpenSaysWhyADeviceCannotBeUsed) {
  char dir[] = "/tmp/zemtest-evdev-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string file = std::string(dir) + "/events";
  close(::open(file.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600));
  struct Case {
    std::string path;
    const char* says;
  };
  const Case cases[] = {
      {std::string(dir) + "/event99", "no such device; "},
      {"/dev/null", "not an input device; "},
      {dir, "not an input device; "},
      {file, "not an input device; "},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_EQ(EvdevDevice::open(c.path, false, error), nullptr) << c.path;
    EXPECT_EQ(error.rfind("ZEM_INPUT=" + c.path + ": " + c.says, 0), 0u) << error;
    EXPECT_NE(error.find("/dev/input/by-id/"), std::string::npos) << error;
  }
  unlink(file.c_str());
  rmdir(dir);

  // Root opens anything, so the permission message is looked at directly: it gives the commands.
  std::string denied = evdev_open_error("/dev/input/event7", EACCES);
  EXPECT_NE(denied.find("permission denied"), std::string::npos);
  EXPECT_NE(denied.find("sudo usermod -aG input \"$USER\""), std::string::npos);
  EXPECT_NE(denied.find("KERNEL==\"event7\", TAG+=\"uaccess\"' | sudo tee /etc/udev/rules.d/70-zemtest-mouse.rules"),
            std::string::npos)
      << denied;
  EXPECT_NE(denied.find("sudo udevadm control --reload-rules && sudo udevadm trigger"), std::string::npos);
}

}  // namespace
