/*
 * Drives the DOS services of an emulated PC through software interrupts and checks the registers,
 * the machine's memory, the screen and the host console afterwards. Tests on the fixture boot a
 * machine whose INT 16h is replaced by a routine that serves words from g_keys, so keys are queued
 * first and a DOS call then consumes them. The queue and the break counter are globals shared
 * between tests: boot() clears the queue, and installing the break handler zeroes the counter.
 * When a program ends, the call comes back as a ProgramExit exception, which exit_status() turns
 * into a number. The last two tests build their own machine and go through its BIOS keyboard and
 * clock instead.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "bda.h"
#include "dos.h"
#include "keyboard.h"
#include "pc_fixture.h"
#include "video.h"

namespace {

// --- a stand-in for the BIOS keyboard: INT 16h AH=00h/01h over a queue of key words ---------------

struct FakeKey {
  Micros due;     // the key is in the buffer from this time on
  uint16_t word;  // scan code high, ASCII low, as INT 16h AH=00h returns it
};
// Just the front key is looked at, so due times must not decrease along the queue: a late key in
// front holds back those behind it, even if they are due.
std::deque<FakeKey> g_keys;
int g_int16_reads = 0;

// Time here is the emulated clock, not the host's; a due time of 0 means ready at once.
bool fake_key_ready(const Pc& pc) { return !g_keys.empty() && g_keys.front().due <= pc.clock.now; }

void fake_int16(Pc& pc, Regs& r) {
  switch (r.ah()) {
    // Waiting goes on until the front key is due, and nothing in the loop adds keys. A test must
    // therefore queue all the keys that a blocking read will take, Enter included.
    case 0x00:  // read, waiting
      while (!fake_key_ready(pc)) machine_wait(pc);
      r.ax = g_keys.front().word;
      g_keys.pop_front();
      ++g_int16_reads;
      break;
    case 0x01:  // peek
      // The zero flag set means no key. AX is then left as it was, and a key that is reported
      // stays in the queue for the next read.
      r.set_zero(!fake_key_ready(pc));
      if (fake_key_ready(pc)) r.ax = g_keys.front().word;
      break;
    default:
      break;
  }
}

constexpr uint16_t kKeyEnter = 0x1C0D;
constexpr uint16_t kKeyBs = 0x0E08;
constexpr uint16_t kKeyDel = 0x0E7F;  // Ctrl-Backspace
constexpr uint16_t kKeyEsc = 0x011B;
constexpr uint16_t kKeyTab = 0x0F09;
constexpr uint16_t kKeyLf = 0x1C0A;   // Ctrl-Enter
constexpr uint16_t kKeyCtrlA = 0x1E01;
constexpr uint16_t kKeyCtrlC = 0x2E03;
// A low byte of 00h marks a key without a character. DOS hands it over in two reads: 3B00h gives
// 00h, then 3Bh.
constexpr uint16_t kKeyF1 = 0x3B00;
constexpr uint16_t kKeyF3 = 0x3D00;
constexpr uint16_t kKeyUp = 0x4800;
constexpr uint16_t kKeyLeft = 0x4B00;
constexpr uint16_t kKeyRight = 0x4D00;
constexpr uint16_t kKeyGreyLeft = 0x4BE0;  // the grey pad's arrow, as an enhanced read gives it

// The scan code 10h is the same for all characters, as these tests look at the low byte of such
// keys: key('a') is 1061h. The cast to uint8_t keeps a negative char from spreading ones into the
// high byte.
uint16_t key(char c) { return static_cast<uint16_t>(0x1000 | static_cast<uint8_t>(c)); }

constexpr uint16_t kBufSeg = 0x3000;
constexpr uint16_t kBufOff = 0x0100;

class Dos : public ::testing::Test {
 protected:
  void SetUp() override { boot(PcConfig{}); }

  // May be called again inside a test to start over. The old machine is destroyed, so pointers
  // from mem_ptr() and references from console() must be fetched anew afterwards.
  void boot(const PcConfig& config) {
    g_keys.clear();
    g_int16_reads = 0;
    t_ = std::make_unique<TestPc>(config);
    machine_set_vector(pc(), 0x16, machine_add_routine(pc(), kBiosSegment, fake_int16, "test INT 16h"));
  }

  Pc& pc() { return t_->pc(); }
  TestPc& t() { return *t_; }
  const std::string& console() { return t_->host.console; }

  // Due time 0 makes these keys type-ahead: they are in the buffer before the next DOS call
  // starts.
  void type(std::initializer_list<uint16_t> words) {
    for (uint16_t w : words) g_keys.push_back(FakeKey{0, w});
  }
  void type_at(Micros due, uint16_t word) { g_keys.push_back(FakeKey{due, word}); }

  // AX carries the function in AH and its argument in AL. DS defaults to the buffer's segment, so
  // passing kBufOff as DX is enough to point a call at the buffer.
  Regs dos(uint16_t ax, uint16_t dx = 0, uint16_t ds = kBufSeg) {
    Regs r = regs_ax(ax, 0, 0, dx);
    r.ds = ds;
    return t_->interrupt(0x21, r);
  }

  // Runs f and returns the exit status it ended the program with, or -1 when it returned.
  template <typename F>
  int exit_status(F f) {
    // The exception unwinds out of f, so a result that f was to assign from the interrupted call
    // keeps its earlier value.
    try {
      f();
    } catch (const ProgramExit& e) {
      return e.status;
    }
    return -1;
  }

  // One 02h call per character, so the text moves DOS's column and counts towards its periodic
  // Ctrl-C check. An empty string makes no call at all.
  void print(const char* text) {
    for (const char* p = text; *p; ++p) dos(0x0200, static_cast<uint8_t>(*p));
  }

  std::unique_ptr<TestPc> t_;
};

// A program's INT 23h routine that returns (IRET): DOS runs the interrupted function again.
int g_break_calls = 0;
void returning_break_handler(Pc&, Regs&) { ++g_break_calls; }

void install_returning_break_handler(Pc& pc) {
  g_break_calls = 0;
  FarAddr a = machine_add_routine(pc, kProgramSegment, returning_break_handler, "test INT 23h");
  // Function 25h with AL = 23h takes the new vector in DS:DX. The vector belongs to this machine,
  // so a later boot() loses it.
  Regs r = regs_ax(0x2523, 0, 0, a.off);
  r.ds = a.seg;
  machine_int(pc, 0x21, r);
}

// --- 0Ah buffered input ------------------------------------------------------------------------

struct LineCase {
  const char* name;
  // Byte 0 of the buffer; it counts the CR too, so size 4 has room for three characters and the
  // CR.
  uint8_t size;
  const char* prompt;           // written with 02h first (sets DOS's column)
  const char* template_text;    // nullptr: byte 1 = 0
  std::vector<uint16_t> keys;
  uint8_t count;                // byte 1 afterwards
  std::string stored;           // bytes 2.. up to and including the CR
  std::string echo;             // console output after the prompt
};

// Takes back one screen column: step left, blank it, step left again. A character shown as ^A
// fills two columns and needs it twice.
const std::string kErase = "\b \b";

TEST_F(Dos, BufferedInputTable) {
  // Some expected echoes depend on the column. After the prompt "ab" a TAB runs from column 2 to
  // 8, so it echoes six blanks and one BS sends six erases. After "ab>" Esc echoes a backslash and
  // a new line, then three blanks to get back under the start. F3 copies from the current position
  // on: with "xyz" as template and 'a' typed, it adds "yz".
  const std::vector<LineCase> cases = {
      {"size 1 takes only CR", 1, "", nullptr, {key('a'), kKeyEnter}, 0, "\r", "\a\r"},
      {"bell once S-1 are in", 4, "", nullptr, {key('a'), key('b'), key('c'), key('d'), kKeyEnter}, 3, "abc\r",
       "abc\a\r"},
      {"editing works on a full line", 3, "", nullptr, {key('a'), key('b'), key('c'), kKeyBs, key('d'), kKeyEnter},
       2, "ad\r", "ab\a" + kErase + "d\r"},
      {"BS erases", 10, "", nullptr, {key('a'), kKeyBs, key('b'), kKeyEnter}, 1, "b\r", "a" + kErase + "b\r"},
      {"DEL and Left erase", 10, "", nullptr, {key('a'), key('b'), kKeyDel, kKeyLeft, key('c'), kKeyEnter}, 1,
       "c\r", "ab" + kErase + kErase + "c\r"},
      {"grey Left erases", 10, "", nullptr, {key('a'), kKeyGreyLeft, kKeyEnter}, 0, "\r", "a" + kErase + "\r"},
      {"BS on an empty line", 10, "", nullptr, {kKeyBs, kKeyEnter}, 0, "\r", "\r"},
      {"control char as ^X", 10, "", nullptr, {kKeyCtrlA, kKeyEnter}, 1, "\x01\r", "^A\r"},
      {"^X pair erased twice", 10, "", nullptr, {kKeyCtrlA, kKeyBs, kKeyEnter}, 0, "\r", "^A" + kErase + kErase + "\r"},
      {"TAB expands and erases to its start", 10, "ab", nullptr, {kKeyTab, kKeyBs, kKeyEnter}, 0, "\r",
       "      " + kErase + kErase + kErase + kErase + kErase + kErase + "\r"},
      {"TAB stored raw", 10, "", nullptr, {kKeyTab, key('x'), kKeyEnter}, 2, "\tx\r", "        x\r"},
      {"Esc pads to the start column", 10, "ab>", nullptr, {key('a'), kKeyEsc, key('b'), kKeyEnter}, 1, "b\r",
       "a\\\r\n   b\r"},
      {"LF ignored first, then a new line", 10, "", nullptr, {kKeyLf, key('a'), kKeyLf, key('b'), kKeyEnter}, 2,
       "ab\r", "a\r\nb\r"},
      {"F1 without a template", 10, "", nullptr, {kKeyF1, kKeyEnter}, 0, "\r", "\r"},
      {"other extended keys ignored", 10, "", nullptr, {kKeyUp, kKeyEnter}, 0, "\r", "\r"},
      {"F1 and Right copy from the template", 10, "", "xyz", {kKeyF1, kKeyRight, kKeyEnter}, 2, "xy\r", "xy\r"},
      {"F3 copies the rest over what was typed", 10, "", "xyz", {key('a'), kKeyF3, kKeyEnter}, 3, "ayz\r", "ayz\r"},
      {"a template without its CR is none", 10, "", "xyz!", {kKeyF3, kKeyEnter}, 0, "\r", "\r"},
  };
  for (const LineCase& c : cases) {
    // A fresh machine puts DOS's column back to 0; otherwise the TAB and Esc cases would depend on
    // the case before.
    boot(PcConfig{});
    SCOPED_TRACE(c.name);
    print(c.prompt);
    // This has to be a copy: console() returns a reference to the string that the call below adds
    // to.
    std::string before = console();
    uint8_t* buf = mem_ptr(pc(), kBufSeg, kBufOff);
    // The filler shows up bytes that DOS failed to write, such as a missing CR. 260 bytes cover
    // the two leading bytes and the 255 that the size byte can ask for at most.
    std::memset(buf, 0xEE, 260);
    buf[0] = c.size;
    buf[1] = 0;
    if (c.template_text) {
      size_t n = std::strlen(c.template_text);
      // The last character is read without a length check, so a template must not be empty; no
      // template is written as nullptr. For "xyz!" n is 4, byte 1 becomes 3, and the '!' lands
      // where the CR is looked for.
      bool broken = c.template_text[n - 1] == '!';  // "xyz!": byte 1 says 3 but no CR follows
      buf[1] = static_cast<uint8_t>(broken ? n - 1 : n);
      std::memcpy(buf + 2, c.template_text, n);
      if (!broken) buf[2 + n] = '\r';
    }
    for (uint16_t k : c.keys) type_at(0, k);
    dos(0x0A00, kBufOff);
    EXPECT_EQ(buf[1], c.count);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf + 2), c.stored.size()), c.stored);
    EXPECT_EQ(console().substr(before.size()), c.echo);
    // Keys refused with a bell or ignored must still be taken from the queue, or they would turn
    // up in the next read.
    EXPECT_TRUE(g_keys.empty()) << "every key read";
  }
}

TEST_F(Dos, BufferedInputSizeZeroReturnsAtOnce) {
  uint8_t* buf = mem_ptr(pc(), kBufSeg, kBufOff);
  // Size 0 leaves no room even for the CR, so the call must neither wait for a key nor touch byte
  // 1.
  buf[0] = 0;
  buf[1] = 0x55;
  type({key('a'), kKeyEnter});
  dos(0x0A00, kBufOff);
  EXPECT_EQ(buf[1], 0x55);
  EXPECT_EQ(g_keys.size(), 2u);
  EXPECT_EQ(console(), "");
}

TEST_F(Dos, BufferedInputWaitsForKeysAsTheyCome) {
  uint8_t* buf = mem_ptr(pc(), kBufSeg, kBufOff);
  buf[0] = 10;
  // The fake INT 16h releases Enter at 600 ms of emulated time, so the call can return only if the
  // machine's clock moves on while DOS waits.
  type_at(300 * kMicrosPerMs, key('7'));
  type_at(600 * kMicrosPerMs, kKeyEnter);
  dos(0x0A00, kBufOff);
  EXPECT_EQ(buf[1], 1);
  EXPECT_EQ(buf[2], '7');
  EXPECT_GE(t().now(), 600 * kMicrosPerMs);
}

TEST_F(Dos, BufferedInputBellBeepsOnceTheProgramHasTheScreen) {
  // Setting a video mode counts as the program taking the screen; from here on DOS's output goes
  // to video memory instead of the host console.
  t().interrupt(0x10, regs_ax(0x0003));
  uint8_t* buf = mem_ptr(pc(), kBufSeg, kBufOff);
  buf[0] = 2;
  type({key('a'), key('b'), key('c'), kKeyEnter});
  dos(0x0A00, kBufOff);
  // Size 2 holds one character, so 'a' is stored while 'b' and 'c' ring the bell.
  EXPECT_EQ(t().host.beeps, 2);
  EXPECT_EQ(console(), "") << "the echo went to the screen";
  EXPECT_EQ(video_text(pc())[0], 'a');
  // A text cell is a character byte and then its attribute, so index 2 is the second column.
  EXPECT_EQ(video_text(pc())[2], ' ') << "no bell glyph";
  EXPECT_EQ(video_cursor(pc()).col, 0) << "CR without LF";
  EXPECT_EQ(video_cursor(pc()).row, 0);
}

// --- Ctrl-C and Ctrl-Break ---------------------------------------------------------------------

enum class BreakBy { CtrlC, CtrlBreak };

TEST_F(Dos, BreakMatrix) {
  struct Case {
    uint16_t ax;
    bool checks;
  };
  // The flag says whether the function looks for a break. 0Ch has no answer of its own: it behaves
  // as the input function named in AL, so 0C01h checks like 01h and 0C07h does not, like 07h.
  const Case cases[] = {{0x0100, true}, {0x0800, true}, {0x0A00, true}, {0x0B00, true},
                        {0x0600, false}, {0x0700, false}, {0x0C01, true}, {0x0C07, false}};
  for (BreakBy by : {BreakBy::CtrlC, BreakBy::CtrlBreak}) {
    for (const Case& c : cases) {
      const bool flushes = (c.ax >> 8) == 0x0C;
      if (flushes && by == BreakBy::CtrlBreak) continue;  // the flush takes a pending break away
      boot(PcConfig{});
      SCOPED_TRACE(testing::Message() << std::hex << c.ax << (by == BreakBy::CtrlC ? " ^C" : " ^Break"));
      // Size byte for the 0Ah case; with 0 the call would return before it looked at the keyboard.
      mem_write8(pc(), kBufSeg, kBufOff, 10);
      if (by == BreakBy::CtrlBreak) {
        Regs r;
        machine_int(pc(), 0x1B, r);  // what the BIOS INT 09h does on Ctrl-Break
      } else {
        type_at(flushes ? 100 * kMicrosPerMs : 0, kKeyCtrlC);  // after 0Ch's flush
      }
      Regs out;
      // 06h reads a key only when DL is FFh; with another value it would write that character.
      int status = exit_status([&] { out = dos(c.ax, (c.ax & 0xFF) == 0x06 || (c.ax >> 8) == 0x06 ? 0xFF : kBufOff); });
      if (c.checks) {
        EXPECT_EQ(status, 0) << "the default INT 23h ends the program";
        EXPECT_EQ(console(), "^C\r\n");
      } else {
        // -1 means that the call returned: the functions that do not check deliver the break to
        // the program as the plain character 03h.
        EXPECT_EQ(status, -1);
        EXPECT_EQ(out.al(), 0x03);
        EXPECT_FALSE(out.zero());
        EXPECT_EQ(console(), "");
      }
      // Either way the break is used up, by INT 23h or by being read as 03h, so it cannot strike a
      // later call.
      EXPECT_FALSE(pc().dos.break_pending);
      EXPECT_TRUE(g_keys.empty());
    }
  }
}

TEST_F(Dos, FlushDropsAPendingBreak) {
  Regs r;
  machine_int(pc(), 0x1B, r);
  EXPECT_TRUE(pc().dos.break_pending);
  // The flush comes before the poll of 06h, so the poll finds neither a key nor the break and sets
  // the zero flag.
  r = dos(0x0C06, 0xFF);
  EXPECT_TRUE(r.zero());
  EXPECT_FALSE(pc().dos.break_pending);
}

TEST_F(Dos, ReturningBreakHandlerMakesTheFunctionRunAgain) {
  install_returning_break_handler(pc());
  type({kKeyCtrlC, key('x')});
  Regs r = dos(0x0100);
  EXPECT_EQ(r.al(), 'x');
  EXPECT_EQ(g_break_calls, 1);
  EXPECT_EQ(console(), "^C\r\nx");

  // 0Ah starts again from scratch, with the template as it was.
  uint8_t* buf = mem_ptr(pc(), kBufSeg, kBufOff);
  buf[0] = 10;
  buf[1] = 2;
  std::memcpy(buf + 2, "pq\r", 3);
  // The break throws away "ab". If the second run kept them, F3 would start at the third position
  // and find nothing left of "pq"; starting afresh it copies both letters, and 'z' makes three.
  type({key('a'), key('b'), kKeyCtrlC, kKeyF3, key('z'), kKeyEnter});
  dos(0x0A00, kBufOff);
  EXPECT_EQ(buf[1], 3);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf + 2), 4), "pqz\r");
  // The handler's counter runs on from the first half of the test, hence 2.
  EXPECT_EQ(g_break_calls, 2);
}

// With 'a' in front, 0Bh just reports a waiting key. Once 08h has taken it, Ctrl-C is first and
// the same call ends the program.
TEST_F(Dos, CtrlCOnlyCountsWhenFirstInTheTypeAhead) {
  type({key('a'), kKeyCtrlC});
  Regs r = dos(0x0B00);
  EXPECT_EQ(r.al(), 0xFF);
  EXPECT_EQ(dos(0x0800).al(), 'a');
  EXPECT_EQ(exit_status([&] { dos(0x0B00); }), 0);
}

TEST_F(Dos, OutputLooksForCtrlCBeforeEvery64thCharacter) {
  install_returning_break_handler(pc());
  type({kKeyCtrlC});
  // 63 writes pass without a look at the keyboard. The 64th looks before it writes, so ^C appears
  // ahead of 'b', which is then written by the repeated call.
  for (int i = 0; i < 63; ++i) dos(0x0200, 'a');
  EXPECT_EQ(g_break_calls, 0);
  EXPECT_EQ(g_keys.size(), 1u);
  dos(0x0200, 'b');
  EXPECT_EQ(g_break_calls, 1);
  EXPECT_EQ(console(), std::string(63, 'a') + "^C\r\nb");

  // A '$' string broken into runs again from its start.
  type({kKeyCtrlC});
  // 'b' and 62 of the x's make 63 characters, so the check falls before the 63rd 'x'. The repeated
  // call prints all 70 again, after the 62 already out.
  const std::string text(70, 'x');
  std::memcpy(mem_ptr(pc(), kBufSeg, kBufOff), (text + "$").data(), text.size() + 1);
  std::string before = console();
  dos(0x0900, kBufOff);
  EXPECT_EQ(g_break_calls, 2);
  // The count of characters runs on from the first write: 'b' was the first after the check.
  EXPECT_EQ(console().substr(before.size()), std::string(62, 'x') + "^C\r\n" + text);
}

// --- extended keys -----------------------------------------------------------------------------

TEST_F(Dos, ExtendedKeysReadAsZeroThenTheScanCode) {
  type({kKeyF1});
  EXPECT_EQ(dos(0x0800).al(), 0x00);
  // The second byte is kept in DOS, not in the keyboard queue, so it outlives the call and
  // whichever read comes next gets it.
  EXPECT_EQ(pc().dos.pending_scan, 0x3B);
  EXPECT_EQ(dos(0x0800).al(), 0x3B);

  type({kKeyF1});
  Regs r = dos(0x0600, 0xFF);
  EXPECT_FALSE(r.zero());
  EXPECT_EQ(r.al(), 0x00);
  r = dos(0x0600, 0xFF);
  EXPECT_FALSE(r.zero()) << "the pending scan code counts as a key";
  EXPECT_EQ(r.al(), 0x3B);
  r = dos(0x0600, 0xFF);
  EXPECT_TRUE(r.zero());
  // AL is 00h both for no key and for the first half of an extended key; the zero flag is what
  // tells them apart.
  EXPECT_EQ(r.al(), 0x00);

  // A low byte of E0h is treated like 00h: 4BE0h reads as 00h, then 4Bh.
  type({kKeyGreyLeft, kKeyUp});  // one read function's 00h, another's scan code
  EXPECT_EQ(dos(0x0700).al(), 0x00);
  EXPECT_EQ(dos(0x0100).al(), 0x4B);
  EXPECT_EQ(dos(0x0800).al(), 0x00);
  // The queue is empty by now; the scan code still owed for Up is enough for 0Bh to report input.
  EXPECT_EQ(dos(0x0B00).al(), 0xFF);
  EXPECT_EQ(dos(0x0700).al(), 0x48);

  type({0x7200, 0x0000, key('q')});  // Ctrl-PrtSc is ^P; the 0000h word after Ctrl-Break is no key
  EXPECT_EQ(dos(0x0700).al(), 0x10);
  EXPECT_EQ(dos(0x0700).al(), 'q');
}

TEST_F(Dos, ReadWithEchoEchoesBothBytesOfAnExtendedKey) {
  type({kKeyF1});
  EXPECT_EQ(dos(0x0100).al(), 0x00);
  EXPECT_EQ(dos(0x0100).al(), 0x3B);
  // The explicit length is needed because the first echoed byte is a NUL; the second, 3Bh, is a
  // semicolon.
  EXPECT_EQ(console(), std::string("\0;", 2));
}

// --- 0Ch -----------------------------------------------------------------------------------------

TEST_F(Dos, FlushThenRunTheInputFunction) {
  type({key('a'), key('b'), kKeyF1});
  Regs r = dos(0x0C06, 0xFF);
  EXPECT_TRUE(r.zero());
  EXPECT_EQ(r.al(), 0);
  EXPECT_TRUE(g_keys.empty());

  type({key('a'), kKeyF1});
  dos(0x0700);  // 'a'
  dos(0x0700);  // F1's 00h: the scan code waits in DOS
  // The key is due after the call begins, so the flush cannot take it. A scan code that survived
  // the flush would be returned as 3Bh instead.
  type_at(t().now() + 50 * kMicrosPerMs, key('z'));
  EXPECT_EQ(dos(0x0C08).al(), 'z') << "the pending scan code was flushed too";

  type({key('a')});
  r = dos(0x0C02);  // not an input function: flush only
  EXPECT_EQ(r.al(), 0);
  EXPECT_TRUE(g_keys.empty());
}

// --- time ----------------------------------------------------------------------------------------

struct Time {
  int h, m, s, cs;
};
// Function 2Ch answers with hours in CH, minutes in CL, seconds in DH and hundredths in DL.
Time get_time(TestPc& t) {
  Regs r = t.interrupt(0x21, regs_ax(0x2C00));
  return Time{r.ch(), r.cl(), r.dh(), r.dl()};
}

TEST_F(Dos, SetTimeValidatesAndReadsBackThroughTheTick) {
  struct Case {
    int h, m, s, cs;
    bool valid;
  };
  // The first case is the highest time allowed; the next four each put one field a single step
  // past its limit.
  const Case cases[] = {{23, 59, 59, 99, true}, {24, 0, 0, 0, false}, {0, 60, 0, 0, false},
                        {0, 0, 60, 0, false},   {0, 0, 0, 100, false}, {255, 255, 255, 255, false}};
  for (const Case& c : cases) {
    boot(PcConfig{});
    uint32_t ticks_before = mem_read16(pc(), kBdaSegment, bda::kTickCount);
    // Two fields share a register, so 23:59 goes in as CX = 173Bh.
    Regs r = regs_ax(0x2D00, 0, static_cast<uint16_t>(c.h << 8 | c.m), static_cast<uint16_t>(c.s << 8 | c.cs));
    r = t().interrupt(0x21, r);
    SCOPED_TRACE(testing::Message() << c.h << ":" << c.m << ":" << c.s << "." << c.cs);
    EXPECT_EQ(r.al(), c.valid ? 0x00 : 0xFF);
    if (!c.valid) {
      EXPECT_EQ(mem_read16(pc(), kBdaSegment, bda::kTickCount), ticks_before);
    }
  }

  // 12:00:00.00 is tick 786520, which reads back a hundredth early.
  Regs r = t().interrupt(0x21, regs_ax(0x2D00, 0, 0x0C00, 0x0000));
  // The tick count is 32 bits wide, low word first: 786520 is 12 * 65536 + 88.
  EXPECT_EQ(mem_read16(pc(), kBdaSegment, bda::kTickCount) | mem_read16(pc(), kBdaSegment, bda::kTickCount + 2) << 16,
            786520u);
  Time got = get_time(t());
  EXPECT_EQ(got.h, 11);
  EXPECT_EQ(got.m, 59);
  EXPECT_EQ(got.s, 59);
  EXPECT_EQ(got.cs, 99);
  EXPECT_EQ(t().interrupt(0x21, regs_ax(0x2C00)).al(), 0);
  r = t().interrupt(0x21, regs_ax(0x2D00, 0, 0x0A1E, 0x0032));  // 10:30:00.50
  EXPECT_EQ(get_time(t()).cs, 49);
}

TEST_F(Dos, HundredthsStepBy5Or6WithTheTick) {
  t().interrupt(0x21, regs_ax(0x2D00, 0, 0, 0));
  // A tick lasts about 5.49 hundredths and the reading is cut down to whole ones: 2 ticks are
  // 10.98, read as 10, and 3 are 16.47, read as 16.
  const int expected[] = {0, 5, 10, 16, 21, 27, 32, 38, 43, 49, 54, 60, 65, 71, 76, 82, 87, 93, 98};
  for (int want : expected) {
    Time got = get_time(t());
    EXPECT_EQ(got.s * 100 + got.cs, want);
    // Steps of 1 ms are far shorter than the 55 ms of a tick, so the loop stops at the very next
    // tick and skips none.
    uint16_t tick = mem_read16(pc(), kBdaSegment, bda::kTickCount);
    while (mem_read16(pc(), kBdaSegment, bda::kTickCount) == tick) t().run_ms(1);
  }
  // 19 ticks have passed by now: 104 hundredths, or 1.04 s.
  Time got = get_time(t());
  EXPECT_EQ(got.s, 1);
  EXPECT_EQ(got.cs, 4);
}

TEST_F(Dos, TimePassesMidnightAndCountsTheDay) {
  t().interrupt(0x21, regs_ax(0x2D00, 0, 0x173B, 0x3B5A));  // 23:59:59.90
  // A tenth of a second is left of the day, so 300 ms carry the clock over midnight. The flag ends
  // at 0 and the day count at 1: the change of day is counted once and not left waiting in the
  // BIOS area.
  t().run_ms(300);
  Time got = get_time(t());
  EXPECT_EQ(got.h, 0);
  EXPECT_EQ(got.m, 0);
  EXPECT_EQ(pc().dos.days, 1u);
  EXPECT_EQ(mem_read8(pc(), kBdaSegment, bda::kMidnightFlag), 0);
}

TEST(DosClock, ConversionsTruncateBothWays) {
  struct Case {
    uint32_t ticks, hundredths;
  };
  const Case to_h[] = {{0, 0}, {1, 5}, {2, 10}, {3, 16}, {18, 98}, {19, 104}, {786520, 4319999},
                       {kTicksPerDay - 1, 8639994}};
  for (const Case& c : to_h) EXPECT_EQ(dos_ticks_to_hundredths(c.ticks), c.hundredths) << c.ticks;
  // Cutting down in this direction too means that 5 hundredths are still tick 0 and 6 are tick 1.
  // The last hundredth of a day stays on the last tick instead of running into the next day.
  const Case to_t[] = {{0, 0}, {0, 5}, {1, 6}, {786520, 4320000}, {kTicksPerDay - 1, 8639999}};
  for (const Case& c : to_t) EXPECT_EQ(dos_hundredths_to_ticks(c.hundredths), c.ticks) << c.hundredths;
}

// --- standard output -----------------------------------------------------------------------------

TEST_F(Dos, StandardOutputGoesToTheHostUntilTheVideoIsTouched) {
  print("hi\a\r\n");
  const char dollar[] = "ok$";
  std::memcpy(mem_ptr(pc(), kBufSeg, kBufOff), dollar, sizeof dollar);
  dos(0x0900, kBufOff);
  EXPECT_EQ(console(), "hi\a\r\nok");
  EXPECT_EQ(t().host.beeps, 0) << "the host's own terminal rings the BEL";
  EXPECT_EQ(video_text(pc())[0], ' ');

  // DX = 0500h is row 5, column 0, where the text below is then looked for.
  t().interrupt(0x10, regs_ax(0x0200, 0, 0, 0x0500));  // the program moves the BIOS cursor
  print("\aX");
  // Function 40h takes the handle in BX and the length in CX. Two bytes stop short of the '$' that
  // is still in the buffer from the 09h call.
  Regs r = regs_ax(0x4000, 1, 2, kBufOff);
  r.ds = kBufSeg;
  r = t().interrupt(0x21, r);
  EXPECT_EQ(r.ax, 2);
  EXPECT_FALSE(r.carry());
  EXPECT_EQ(console(), "hi\a\r\nok") << "nothing more to the host";
  EXPECT_EQ(t().host.beeps, 1);
  // A row is 80 cells of two bytes, 160 in all, and its characters sit at the even offsets.
  const uint8_t* row5 = video_text(pc()) + 5 * 160;
  EXPECT_EQ(std::string({static_cast<char>(row5[0]), static_cast<char>(row5[2]), static_cast<char>(row5[4])}), "Xok")
      << "the BEL left no glyph";
}

TEST_F(Dos, TabExpandsToDosColumnAndDirectOutputIsRaw) {
  // From column 2 the TAB fills up to column 8, and 'c' makes it 9.
  print("ab\tc");
  EXPECT_EQ(console(), "ab      c");
  EXPECT_EQ(pc().dos.output_column, 9);
  dos(0x0600, '\t');  // 06h output: raw, DOS's column untouched
  Regs r = regs_ax(0x0000 | 'Q');
  t().interrupt(0x29, r);  // INT 29h: below DOS's column too
  EXPECT_EQ(console(), "ab      c\tQ");
  EXPECT_EQ(pc().dos.output_column, 9);
  print("\b\r");
  EXPECT_EQ(pc().dos.output_column, 0);
}

TEST(DosNoHost, OutputWithoutAHostIsDropped) {
  auto pc = std::make_unique<Pc>();
  machine_boot(*pc, PcConfig{}, nullptr);
  std::memcpy(mem_ptr(*pc, kBufSeg, kBufOff), "lost\a", 5);
  auto write_stdout = [&pc] {
    Regs r = regs_ax(0x4000, 1, 5, kBufOff);
    r.ds = kBufSeg;
    machine_int(*pc, 0x21, r);
  };
  write_stdout();
  // Setting the flag by hand sends the second write to the screen, so both routes run without a
  // host.
  pc->video.touched = true;
  write_stdout();  // the teletype's BEL finds no speaker
  EXPECT_EQ(video_text(*pc)[0], 'l');
}

TEST_F(Dos, WriteHandleAndDollarStringEdges) {
  // Handle 5 is not open, so the write fails with carry set and error 6 in AX, and nothing is
  // printed.
  Regs r = regs_ax(0x4000, 5, 3, kBufOff);
  r.ds = kBufSeg;
  r = t().interrupt(0x21, r);
  EXPECT_TRUE(r.carry());
  EXPECT_EQ(r.ax, 6);
  EXPECT_EQ(console(), "");

  // A string with no '$' in its whole segment ends after 64 KB, and takes their time: a program
  // that wrote one over and over let no time pass and held the host for ever.
  std::memset(mem_ptr(pc(), 0x4000, 0), 'A', 0x10000);
  Micros start = t().now();
  dos(0x0900, 0x0000, 0x4000);
  EXPECT_EQ(console().size(), 0x10000u);
  EXPECT_GE(t().now() - start, 0x10000) << "a microsecond a character at the least";
  // The upper bound allows about 3 microseconds a character, so a long string does not stall the
  // program either.
  EXPECT_LT(t().now() - start, 200000);
}

// --- the other services ------------------------------------------------------------------------

TEST_F(Dos, DriveVersionAndVectors) {
  // Drives count from 0 for A:, so 2 is C:.
  EXPECT_EQ(dos(0x1900).al(), 2);
  EXPECT_EQ(dos(0x0E00, 0x0000).al(), 5);
  EXPECT_EQ(dos(0x1900).al(), 0);
  dos(0x0E00, 0x0004);  // E: is not there: kept silently
  EXPECT_EQ(dos(0x1900).al(), 0);
  dos(0x0E00, 0x0002);
  EXPECT_EQ(dos(0x1900).al(), 2);

  Regs r = dos(0x3000);
  EXPECT_EQ(r.al(), 6);
  EXPECT_EQ(r.ah(), 22);
  EXPECT_EQ(r.bh(), 0xFF);
  EXPECT_EQ(r.bl(), 0);
  EXPECT_EQ(r.cx, 0);

  // Function 25h takes the address in DS:DX and 35h returns it in ES:BX; the last check reads the
  // vector table directly, so the two cannot agree on a wrong place.
  dos(0x2560, 0x1234, 0x5678);
  r = dos(0x3560);
  EXPECT_EQ(r.es, 0x5678);
  EXPECT_EQ(r.bx, 0x1234);
  EXPECT_EQ(machine_vector(pc(), 0x60), (FarAddr{0x5678, 0x1234}));
}

TEST_F(Dos, ProgramEndsAndUnknownFunctions) {
  EXPECT_EQ(exit_status([&] { dos(0x4C07); }), 7);
  EXPECT_EQ(exit_status([&] { t().interrupt(0x20, Regs{}); }), 0);
  EXPECT_EQ(exit_status([&] { t().interrupt(0x23, Regs{}); }), 0);
  // INT 28h must simply return; a ProgramExit would escape here and fail the test.
  t().interrupt(0x28, Regs{});

  // AL starts as FFh so that the 0 in the answer is seen to come from DOS. The function is called
  // twice, yet one fault is recorded, so a program that repeats it does not fill the list.
  Regs r = regs_ax(0x99FF);
  r = t().interrupt(0x21, r);
  t().interrupt(0x21, regs_ax(0x99FF));
  EXPECT_EQ(r.al(), 0);
  EXPECT_TRUE(r.carry());
  EXPECT_EQ(t().faults().size(), 1u);
}

TEST_F(Dos, OlderVersionAnswersItsOwnNumber) {
  PcConfig config;
  config.dos_major = 3;
  config.dos_minor = 20;
  boot(config);
  Regs r = dos(0x3000);
  EXPECT_EQ(r.al(), 3);
  EXPECT_EQ(r.ah(), 20);
  std::string s;
  dos_state(pc(), s);
  EXPECT_TRUE(has_state_line(s, "dos.version=3.20\n"));
}

TEST_F(Dos, StateLines) {
  t().interrupt(0x21, regs_ax(0x2D00, 0, 0x0C00, 0x0000));  // 12:00:00.00
  type({kKeyF1});
  // Takes just the 00h of F1 and leaves 3Bh owed, which the state has to show.
  dos(0x0700);
  std::string s;
  dos_state(pc(), s);
  EXPECT_TRUE(has_state_line(s, "dos.drive=C\n"));
  EXPECT_TRUE(has_state_line(s, "dos.version=6.22\n"));
  EXPECT_TRUE(has_state_line(s, "dos.time=11:59:59.99\n"));
  EXPECT_TRUE(has_state_line(s, "dos.pending_scan=3B\n"));
  EXPECT_TRUE(has_state_line(s, "dos.break=0\n"));
}

}  // namespace

namespace {

// The real keyboard underneath: keys go through the 8042, IRQ 1 and the BIOS buffer.
TEST(DosWithKeyboard, LineInputAndCtrlBreakThroughTheBios) {
  TestPc t;
  Pc& pc = t.pc();
  for (char c : std::string("hi")) keyboard_press(pc, keyboard_key_for_char(static_cast<uint8_t>(c)));
  // Left erases the 'i', so one character stands and F3 copies the template from its second
  // letter: 'h' and "op" give "hop".
  keyboard_press(pc, keys::kLeft);
  keyboard_press(pc, keys::function_key(3));
  keyboard_press(pc, keys::kEnter);
  uint8_t* buf = mem_ptr(pc, kBufSeg, kBufOff);
  buf[0] = 10;
  buf[1] = 3;
  std::memcpy(buf + 2, "hop\r", 4);  // the previous line, the template
  Regs r = regs_ax(0x0A00, 0, 0, kBufOff);
  r.ds = kBufSeg;
  t.interrupt(0x21, r);
  EXPECT_EQ(buf[1], 3);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf + 2), 4), "hop\r");
  EXPECT_EQ(t.host.console, "hi" + kErase + "op\r");

  keyboard_press(pc, keys::kCtrlBreak);
  int status = -1;
  try {
    t.interrupt(0x21, regs_ax(0x0800));
  } catch (const ProgramExit& e) {
    status = e.status;
  }
  EXPECT_EQ(status, 0);
  EXPECT_EQ(t.host.console.substr(t.host.console.size() - 4), "^C\r\n");
  // The break has ended one call, but the machine is still usable, and a poll now must find the
  // keyboard empty.
  Regs peek = t.interrupt(0x21, regs_ax(0x0600, 0, 0, 0xFF));
  EXPECT_TRUE(peek.zero()) << "the 0000h word the BIOS left is no key";
}

}  // namespace

namespace {

TEST(DosRtc, SetTimeWritesTheRealTimeClockFromVersion330) {
  struct Case {
    uint8_t major, minor;
    bool writes;
  };
  // 3.20 and 3.30 lie on either side of the version where setting the time begins to reach the
  // clock chip.
  const Case cases[] = {{6, 22, true}, {3, 30, true}, {3, 20, false}};
  for (const Case& c : cases) {
    PcConfig config;  // powers on at 10:00:00
    config.dos_major = c.major;
    config.dos_minor = c.minor;
    TestPc t(config);
    t.interrupt(0x21, regs_ax(0x2D00, 0, 0x0D2D, 0x1E00));  // 13:45:30.00
    Regs rtc = t.interrupt(0x1A, regs_ax(0x0200));
    SCOPED_TRACE(testing::Message() << int{c.major} << "." << int{c.minor});
    // INT 1Ah answers in BCD, so 13:45 reads as 13h and 45h; 10h and 00h are the power-on time
    // left alone.
    EXPECT_EQ(rtc.ch(), c.writes ? 0x13 : 0x10);
    EXPECT_EQ(rtc.cl(), c.writes ? 0x45 : 0x00);
  }
}

}  // namespace
