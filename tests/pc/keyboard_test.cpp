#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "bda.h"
#include "kbc.h"
#include "keyboard.h"
#include "pc_fixture.h"

namespace {

constexpr uint16_t kData = 0x60;
constexpr uint16_t kStatus = 0x64;

class KeyboardTest : public ::testing::Test {
 protected:
  Pc& pc() { return tp.pc(); }

  // Press and release, then give the bytes time to cross the wire and INT 09h time to run.
  void press(PcKey key) {
    keyboard_press(pc(), key);
    tp.run_ms(20);
  }
  void type(const std::string& text) {
    for (char c : text) press(keyboard_key_for_char(static_cast<uint8_t>(c)));
  }
  Regs int16(uint8_t ah) { return tp.interrupt(0x16, regs_ax(static_cast<uint16_t>(ah << 8))); }
  uint16_t read_key(uint8_t ah = 0x10) { return int16(ah).ax; }
  int keys_waiting() { return keyboard_bios_keys_waiting(pc()); }
  uint8_t bda(uint16_t off) { return mem_read8(pc(), kBdaSegment, off); }

  // Set 1 bytes fed to INT 09h as if the keyboard sent them (D2h puts a byte into the output
  // buffer as keyboard data).
  void inject(const std::vector<uint8_t>& bytes) { kbc_inject(tp, kbc_command::kWriteKeyboardOutput, bytes, 50); }

  void mask_keyboard_irq() { tp.out(0x21, static_cast<uint8_t>(tp.in(0x21) | 0x02)); }

  // What a program polling the controller with IRQ 1 masked reads: every byte once, with the
  // time it found it, until the keyboard has nothing left to send.
  std::vector<uint8_t> poll_bytes(std::vector<Micros>* times = nullptr) {
    std::vector<uint8_t> got;
    Micros end = tp.now() + 500 * kMicrosPerMs;
    while (tp.now() < end) {
      if (tp.in(kStatus) & kbc_status::kOutputFull) {
        got.push_back(tp.in(kData));
        if (times) times->push_back(tp.now());
      } else if (keyboard_idle(pc())) {
        break;
      }
    }
    return got;
  }

  TestPc tp;
};

using Bytes = std::vector<uint8_t>;

TEST(KeyboardKeyForChar, UsLayout) {
  struct Case {
    uint8_t ascii;
    PcKey key;
  };
  const Case cases[] = {
      {'a', {0x61, 0x1E}}, {'A', {0x41, 0x1E}}, {'!', {0x21, 0x02}}, {'@', {0x40, 0x03}},  {'*', {0x2A, 0x09}},
      {'+', {0x2B, 0x0D}}, {' ', keys::kSpace}, {'~', {0x7E, 0x29}}, {0x0D, keys::kEnter}, {0x09, keys::kTab},
      {0x08, keys::kBackspace}, {0x1B, keys::kEsc}, {0x03, keys::kCtrlC}, {0x0A, {0x0A, 0x24}},  // Ctrl-J
      {0x1A, {0x1A, 0x2C}}, {0x00, {}}, {0x1C, {}}, {0x7F, {}}, {0xB3, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(keyboard_key_for_char(c.ascii), c.key) << "ASCII " << int(c.ascii);
}

// Every character a key types goes through the scan codes and the BIOS tables and comes back as
// the same ASCII and scan code: the keyboard's tables and INT 09h's agree.
TEST_F(KeyboardTest, EveryTypeableCharacterSurvivesTheRoundTrip) {
  for (int c = 0; c < 256; ++c) {
    PcKey key = keyboard_key_for_char(static_cast<uint8_t>(c));
    bool typeable = (c >= 0x01 && c <= 0x1B) || (c >= 0x20 && c <= 0x7E);
    ASSERT_EQ(key.scan != 0, typeable) << "ASCII " << c;
    if (!typeable) continue;
    EXPECT_EQ(key.ascii, c);
    press(key);
    ASSERT_EQ(keys_waiting(), 1) << "ASCII " << c;
    uint16_t word = read_key();
    EXPECT_EQ(word, (key.scan << 8) | key.ascii) << "ASCII " << c;
  }
  EXPECT_EQ(bda(bda::kKbdFlags1), 0);  // every modifier released again
}

TEST_F(KeyboardTest, PressSendsTheScanCodesOfAUsKeyboardOneByteAMillisecond) {
  struct Case {
    PcKey key;
    Bytes bytes;
  };
  const Case cases[] = {
      {{0x61, 0x1E}, {0x1E, 0x9E}},                                  // a
      {{0x41, 0x1E}, {0x2A, 0x1E, 0x9E, 0xAA}},                      // A: Left Shift around it
      {{0x40, 0x03}, {0x2A, 0x03, 0x83, 0xAA}},                      // @
      {keys::kCtrlC, {0x1D, 0x2E, 0xAE, 0x9D}},                      // Ctrl around C
      {keys::kUp, {0xE0, 0x48, 0xE0, 0xC8}},                         // grey key: E0h prefixes
      {{0xE0, 0x8D}, {0x1D, 0xE0, 0x48, 0xE0, 0xC8, 0x9D}},          // Ctrl-Up
      {keys::kCtrlBreak, {0x1D, 0xE0, 0x46, 0xE0, 0xC6, 0x9D}},      // Ctrl+Pause
      {keys::function_key(1), {0x3B, 0xBB}},                         // F1
      {keys::function_key(10), {0x44, 0xC4}},                        // F10
      {{0x00, 0x47}, {0x47, 0xC7}},                                  // keypad Home: no prefix
      {{0x00, 0x2D}, {0x38, 0x2D, 0xAD, 0xB8}},                      // Alt-X
      {{0x41, 0x00}, {}},                                            // no key makes this
  };
  mask_keyboard_irq();
  for (const Case& c : cases) {
    std::vector<Micros> times;
    EXPECT_EQ(Bytes(), poll_bytes());
    keyboard_press(pc(), c.key);
    EXPECT_EQ(poll_bytes(&times), c.bytes) << "key " << std::hex << int(c.key.scan) << ":" << int(c.key.ascii);
    for (size_t i = 1; i < times.size(); ++i) {
      EXPECT_GE(times[i] - times[i - 1], kKeyboardByteMicros);
      EXPECT_LT(times[i] - times[i - 1], kKeyboardByteMicros + 100);
    }
  }
  EXPECT_EQ(keys_waiting(), 0);  // INT 09h never ran
}

TEST_F(KeyboardTest, TypedLineArrivesAsAsciiAndScanWords) {
  type("Hello, World!");
  const uint16_t expected[] = {0x2348, 0x1265, 0x266C, 0x266C, 0x186F, 0x332C, 0x3920,
                               0x1157, 0x186F, 0x1372, 0x266C, 0x2064, 0x0221};
  ASSERT_EQ(keys_waiting(), 13);
  for (uint16_t word : expected) EXPECT_EQ(read_key(), word);
  EXPECT_EQ(keys_waiting(), 0);
}

TEST_F(KeyboardTest, ReadWaitsForAKeyStillOnTheWire) {
  keyboard_press(pc(), keys::kEnter);
  Micros before = tp.now();
  EXPECT_EQ(read_key(0x00), 0x1C0D);
  EXPECT_GT(tp.now(), before);
}

// The enhanced functions return grey keys with ASCII E0h; the old ones turn it into 00h and
// give the keypad Enter the main Enter's scan code.
TEST_F(KeyboardTest, OldAndEnhancedFunctionsReadExtendedKeys) {
  struct Case {
    PcKey key;
    uint16_t enhanced;
    uint16_t old;
  };
  const Case cases[] = {
      {keys::kUp, 0x48E0, 0x4800},        {keys::kDelete, 0x53E0, 0x5300},
      {keys::function_key(1), 0x3B00, 0x3B00}, {keys::kCtrlC, 0x2E03, 0x2E03},
      {{0x00, 0x47}, 0x4700, 0x4700},     {{0x0D, 0xE0}, 0xE00D, 0x1C0D},  // keypad Home, keypad Enter
      {{0x00, 0x85}, 0x8500, 0x8500},     {keys::kEsc, 0x011B, 0x011B},    // F11
  };
  for (const Case& c : cases) {
    press(c.key);
    Regs peek11 = int16(0x11);
    EXPECT_FALSE(peek11.zero());
    EXPECT_EQ(peek11.ax, c.enhanced);
    Regs peek01 = int16(0x01);
    EXPECT_FALSE(peek01.zero());
    EXPECT_EQ(peek01.ax, c.old);
    EXPECT_EQ(read_key(0x00), c.old);
    press(c.key);
    EXPECT_EQ(read_key(0x10), c.enhanced);
  }
  EXPECT_TRUE(int16(0x01).zero());
  EXPECT_TRUE(int16(0x11).zero());
}

TEST_F(KeyboardTest, UnknownFunctionsChangeNoRegister) {
  for (uint8_t ah : {0x03, 0x05, 0x13, 0xFF}) {
    Regs in = regs_ax(static_cast<uint16_t>(ah << 8 | 0x34), 0x1111, 0x2222, 0x3333);
    in.flags = Regs::kCarry;
    in.si = 0x4444;
    in.di = 0x5555;
    in.es = 0x6666;
    EXPECT_EQ(tp.interrupt(0x16, in), in) << std::hex << int{ah};
  }
}

int g_ctrl_break_calls = 0;
int g_keys_at_ctrl_break = 0;
void count_ctrl_break(Pc& pc, Regs&) {
  ++g_ctrl_break_calls;
  g_keys_at_ctrl_break = keyboard_bios_keys_waiting(pc);
}

TEST_F(KeyboardTest, CtrlBreakEmptiesTheBufferStoresZeroAndCallsInt1B) {
  g_ctrl_break_calls = 0;
  machine_set_vector(pc(), 0x1B, machine_add_routine(pc(), kDosSegment, count_ctrl_break, "test INT 1Bh"));
  type("ab");
  ASSERT_EQ(keys_waiting(), 2);
  press(keys::kCtrlBreak);
  EXPECT_EQ(g_ctrl_break_calls, 1);
  EXPECT_EQ(g_keys_at_ctrl_break, 1);  // the 0000h word is already there
  EXPECT_EQ(keys_waiting(), 1);
  EXPECT_EQ(read_key(), 0x0000);
  EXPECT_EQ(bda(bda::kBreakFlag) & 0x80, 0x80);
  EXPECT_EQ(bda(bda::kKbdFlags1), 0);  // Ctrl released
}

TEST_F(KeyboardTest, FullBufferBeepsAndLosesTheKey) {
  type("abcdefghijklmnop");  // 16 keys: the ring holds 15
  EXPECT_EQ(keys_waiting(), 15);
  EXPECT_EQ(tp.host.beeps, 1);
  EXPECT_TRUE(has_state_line(machine_state(pc()), "bios.keys_waiting=15\n"));
  for (char c = 'a'; c <= 'o'; ++c) EXPECT_EQ(read_key() & 0xFF, c);
  EXPECT_EQ(keys_waiting(), 0);
}

// INT 09h's shift states, from raw set 1 bytes: the word stored last (0: none), then AL of
// INT 16h AH=02h (0040:0017h) and AH of AH=12h.
TEST(KeyboardShiftStates, FollowTheScanCodes) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    uint16_t word;
    uint8_t flags;
    uint8_t extended;
  };
  const Case cases[] = {
      {"shifted letter", {0x2A, 0x1E, 0x9E, 0xAA}, 0x1E41, 0x00, 0x00},
      {"left shift held", {0x2A}, 0, 0x02, 0x00},
      {"right shift held", {0x36}, 0, 0x01, 0x00},
      {"caps lock", {0x3A, 0xBA, 0x1E, 0x9E}, 0x1E41, 0x40, 0x00},
      {"caps lock and shift", {0x3A, 0xBA, 0x2A, 0x1E}, 0x1E61, 0x42, 0x00},
      {"caps lock held", {0x3A}, 0, 0x40, 0x40},
      {"left ctrl", {0x1D, 0x2E}, 0x2E03, 0x04, 0x01},
      {"right ctrl", {0xE0, 0x1D}, 0, 0x04, 0x04},
      {"right ctrl released, left held", {0x1D, 0xE0, 0x1D, 0xE0, 0x9D}, 0, 0x04, 0x01},
      {"right alt letter", {0xE0, 0x38, 0x1E}, 0x1E00, 0x08, 0x08},
      {"alt function key", {0x38, 0x3B}, 0x6800, 0x08, 0x02},
      {"shift function key", {0x36, 0x3B}, 0x5400, 0x01, 0x00},
      {"num lock keypad", {0x45, 0xC5, 0x47}, 0x4737, 0x20, 0x00},
      {"fake shifts around grey home", {0xE0, 0x2A, 0xE0, 0x47, 0xE0, 0xC7, 0xE0, 0xAA}, 0x47E0, 0x00, 0x00},
      {"insert toggles", {0xE0, 0x52, 0xE0, 0xD2}, 0x52E0, 0x80, 0x00},
      {"ctrl enter", {0x1D, 0x1C}, 0x1C0A, 0x04, 0x01},
      {"keyboard answers are no keys", {0xFA, 0xFE, 0xEE, 0xE1}, 0, 0x00, 0x00},
      // Pause's sequence carries no Ctrl and no NumLock; the key after it is a key again.
      {"pause", {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5, 0x1E}, 0x1E61, 0x00, 0x00},
      {"pause with shift held", {0x2A, 0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5, 0x1E}, 0x1E41, 0x02, 0x00},
      {"keypad enter and slash", {0xE0, 0x1C, 0xE0, 0x9C, 0xE0, 0x35}, 0xE02F, 0x00, 0x00},
      {"f11 and f12", {0x57, 0xD7, 0x58}, 0x8600, 0x00, 0x00},
      {"alt f12", {0x38, 0x58}, 0x8C00, 0x08, 0x02},
      {"print screen's fake shift and code are no keys", {0xE0, 0x2A, 0xE0, 0x37, 0xE0, 0xB7, 0xE0, 0xAA}, 0, 0x00, 0x00},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestPc tp;
    kbc_inject(tp, kbc_command::kWriteKeyboardOutput, c.bytes, 50);
    uint16_t last = 0;
    while (keyboard_bios_keys_waiting(tp.pc()) > 0) last = tp.interrupt(0x16, regs_ax(0x1000)).ax;
    EXPECT_EQ(last, c.word);
    EXPECT_EQ(tp.interrupt(0x16, regs_ax(0x0200)).al(), c.flags);
    Regs r = tp.interrupt(0x16, regs_ax(0x1200));
    EXPECT_EQ(r.al(), c.flags);
    EXPECT_EQ(r.ah(), c.extended);
  }
}

// An auxiliary byte waiting when INT 09h runs is the IRQ 12 routine's: left unread.
TEST_F(KeyboardTest, Int09LeavesAuxDataAlone) {
  tp.out(kStatus, kbc_command::kWriteCommandByte);
  tp.out(kData, 0x44);  // no IRQs: the byte stays
  tp.out(kStatus, kbc_command::kWriteAuxOutput);
  tp.out(kData, 0x1E);
  tp.interrupt(0x09, Regs{});
  EXPECT_EQ(tp.in(kStatus) & (kbc_status::kOutputFull | kbc_status::kAuxData),
            kbc_status::kOutputFull | kbc_status::kAuxData);
  EXPECT_EQ(keys_waiting(), 0);
  EXPECT_EQ(tp.in(kData), 0x1E);
}

// Controller command 20h with IRQ 1 on: INT 09h takes the command byte (47h) as a key, the
// keypad's Home, as on the real machine.
TEST_F(KeyboardTest, Int09TakesTheCommandByteReply) {
  tp.out(kStatus, kbc_command::kReadCommandByte);
  tp.run_us(50);
  EXPECT_FALSE(tp.in(kStatus) & kbc_status::kOutputFull);
  EXPECT_EQ(read_key(), 0x4700);
}

TEST_F(KeyboardTest, AnswersCommandsFromPort60) {
  struct Case {
    Bytes written;
    Bytes answer;
  };
  const Case cases[] = {
      {{0xF2}, {0xFA, 0xAB, 0x83}},  // read ID
      {{0xFF}, {0xFA, 0xAA}},        // reset
      {{0xED, 0x07}, {0xFA, 0xFA}},  // LEDs + argument
      {{0xF3, 0x20}, {0xFA, 0xFA}},  // typematic + argument
      {{0xEE}, {0xEE}},              // echo
      {{0xF4}, {0xFA}},
      {{0xF6}, {0xFA}},
      {{0x42}, {0xFE}},              // unknown
  };
  mask_keyboard_irq();
  for (const Case& c : cases) {
    for (uint8_t b : c.written) tp.out(kData, b);
    EXPECT_EQ(poll_bytes(), c.answer) << "command " << std::hex << int(c.written[0]);
  }
}

// The raw entry (a window's key-down and key-up events): the bytes go out as given, in order,
// one byte time each, and INT 09h makes keys of them under the shift states they set.
TEST_F(KeyboardTest, ScanCodesGoOutAsGivenInOrder) {
  mask_keyboard_irq();
  const Bytes down = {0x2A, 0x1E};  // Left Shift down, A down
  const Bytes up = {0x9E, 0xAA};
  std::vector<Micros> times;
  EXPECT_TRUE(keyboard_scan_codes(pc(), down.data(), static_cast<int>(down.size())));
  EXPECT_TRUE(keyboard_scan_codes(pc(), up.data(), static_cast<int>(up.size())));
  EXPECT_EQ(poll_bytes(&times), (Bytes{0x2A, 0x1E, 0x9E, 0xAA}));
  for (size_t i = 1; i < times.size(); ++i) EXPECT_GE(times[i] - times[i - 1], kKeyboardByteMicros);
  const Bytes pause = {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5};
  EXPECT_TRUE(keyboard_scan_codes(pc(), pause.data(), 6));
  EXPECT_EQ(poll_bytes(), pause);
  EXPECT_FALSE(keyboard_scan_codes(pc(), pause.data(), 0));
}

TEST_F(KeyboardTest, ScanCodesMakeKeysAndHeldModifiers) {
  const Bytes ctrl_down = {0x1D};
  const Bytes c_key = {0x2E, 0xAE};
  const Bytes ctrl_up = {0x9D};
  keyboard_scan_codes(pc(), ctrl_down.data(), 1);
  tp.run_ms(20);
  EXPECT_EQ(int16(0x02).al(), 0x04);  // Ctrl held, as long as the key is down
  keyboard_scan_codes(pc(), c_key.data(), 2);
  tp.run_ms(20);
  keyboard_scan_codes(pc(), ctrl_up.data(), 1);
  tp.run_ms(20);
  EXPECT_EQ(int16(0x02).al(), 0x00);
  EXPECT_EQ(read_key(), 0x2E03);
  // Ctrl+Pause: with Ctrl down the Pause key sends E0h 46h, which is Break.
  const Bytes ctrl_pause = {0x1D, 0xE0, 0x46, 0xE0, 0xC6, 0x9D};
  keyboard_scan_codes(pc(), ctrl_pause.data(), 6);
  tp.run_ms(20);
  EXPECT_EQ(read_key(), 0x0000);
  EXPECT_EQ(bda(bda::kBreakFlag) & 0x80, 0x80);
}

TEST_F(KeyboardTest, ScanCodesAreLostWholeWhenTheyDoNotFitOrScanningIsOff) {
  mask_keyboard_irq();
  tp.out(kStatus, kbc_command::kDisableKeyboard);
  Bytes many(kKeyboardQueue - 1, 0x1E);
  EXPECT_TRUE(keyboard_scan_codes(pc(), many.data(), static_cast<int>(many.size())));
  const Bytes two = {0x9E, 0x1E};
  EXPECT_FALSE(keyboard_scan_codes(pc(), two.data(), 2));
  EXPECT_TRUE(keyboard_scan_codes(pc(), two.data(), 1));
  tp.out(kStatus, kbc_command::kEnableKeyboard);
  Bytes got = poll_bytes();
  ASSERT_EQ(got.size(), static_cast<size_t>(kKeyboardQueue));
  EXPECT_EQ(got.back(), 0x9E);
  tp.out(kData, 0xF5);
  EXPECT_EQ(poll_bytes(), Bytes{0xFA});
  EXPECT_FALSE(keyboard_scan_codes(pc(), two.data(), 2));
}

TEST_F(KeyboardTest, ScanningOffLosesKeysUntilEnabled) {
  mask_keyboard_irq();
  tp.out(kData, 0xF5);
  EXPECT_EQ(poll_bytes(), Bytes{0xFA});
  keyboard_press(pc(), keys::kEnter);
  EXPECT_EQ(poll_bytes(), Bytes());
  tp.out(kData, 0xF4);
  EXPECT_EQ(poll_bytes(), Bytes{0xFA});
  keyboard_press(pc(), keys::kEnter);
  EXPECT_EQ(poll_bytes(), (Bytes{0x1C, 0x9C}));
}

// With the keyboard interface disabled nothing leaves the keyboard; its queue fills and then
// whole keys are lost, never part of one.
TEST_F(KeyboardTest, QueueNeverOverflowsAndLosesWholeKeys) {
  mask_keyboard_irq();
  tp.out(kStatus, kbc_command::kDisableKeyboard);
  for (int i = 0; i < 100; ++i) keyboard_press(pc(), PcKey{'A', 0x1E});
  tp.run_ms(10);
  EXPECT_FALSE(tp.in(kStatus) & kbc_status::kOutputFull);
  EXPECT_TRUE(has_state_line(machine_state(pc()), "keyboard.queued=256\n"));
  tp.out(kStatus, kbc_command::kEnableKeyboard);
  Bytes got = poll_bytes();
  ASSERT_EQ(got.size(), 256u);
  for (size_t i = 0; i < got.size(); i += 4) ASSERT_EQ(Bytes(got.begin() + i, got.begin() + i + 4), (Bytes{0x2A, 0x1E, 0x9E, 0xAA}));
}

}  // namespace
