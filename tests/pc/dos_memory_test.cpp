// DOS's services for a program on the board alone: the memory arena (48h/49h/4Ah and their
// errors), the standard handles, and the date.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "dos.h"
#include "dos_handles.h"
#include "dos_memory.h"
#include "dos_process.h"
#include "pc_fixture.h"

namespace {

// Paragraph arithmetic: the arena opens with the header of the shell's block, then the shell's
// PSP, then the free block's own header. This is the segment a program gets, one past that header.
constexpr uint16_t kFirstFree = kArenaFirstSegment + 1 + psp::kParagraphs + 1;  // above the shell
// Usable paragraphs when only the shell is resident. The free block's header lies just below
// kFirstFree, so it is already left out.
constexpr uint16_t kAllFree = kArenaEndSegment - kFirstFree;

// AX carries the function in AH and any subfunction in AL. The optional arguments follow how often
// these tests need them, so ES comes before CX and DX.
Regs dos(TestPc& t, uint16_t ax, uint16_t bx = 0, uint16_t es = 0, uint16_t cx = 0, uint16_t dx = 0) {
  Regs r = regs_ax(ax, bx, cx, dx);
  r.es = es;
  return t.interrupt(0x21, r);
}

// A failed request is recorded but doesn't stop the test: the caller then goes on with the error
// code in place of a segment.
uint16_t allocate(TestPc& t, uint16_t paragraphs) {
  Regs r = dos(t, 0x4800, paragraphs);
  EXPECT_FALSE(r.carry()) << "allocating " << paragraphs;
  return r.ax;
}

// The function may make several calls, but only the registers it returns are compared. A free or
// resize made on the way shows its failure only through that last answer.
struct MemoryCase {
  const char* name;
  std::function<Regs(TestPc&)> act;
  bool carry;
  uint16_t ax;  // the segment, or the error
  int bx;       // the largest block on error 8; -1: not checked
};

void PrintTo(const MemoryCase& c, std::ostream* os) { *os << c.name; }

class DosMemoryTest : public ::testing::TestWithParam<MemoryCase> {};

TEST_P(DosMemoryTest, AnswersAsDos) {
  TestPc t;
  Regs r = GetParam().act(t);
  EXPECT_EQ(r.carry(), GetParam().carry);
  EXPECT_EQ(r.ax, GetParam().ax);
  if (GetParam().bx >= 0) {
    EXPECT_EQ(r.bx, GetParam().bx);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DosMemoryTest,
    ::testing::Values(
        MemoryCase{"AllocateFirstFit", [](TestPc& t) { return dos(t, 0x4800, 0x100); }, false, kFirstFree, -1},
        MemoryCase{"AllocateEverything", [](TestPc& t) { return dos(t, 0x4800, kAllFree); }, false, kFirstFree, -1},
        MemoryCase{"AllocateTooMuchGivesTheLargest", [](TestPc& t) { return dos(t, 0x4800, 0xFFFF); }, true, 8, kAllFree},
        MemoryCase{"LargestAfterAnAllocation",
                   [](TestPc& t) {
                     // The block takes 100h paragraphs and splitting it off costs one more for the
                     // new header, hence 101h less.
                     allocate(t, 0x100);
                     return dos(t, 0x4800, 0xFFFF);
                   },
                   true, 8, kAllFree - 0x101},
        MemoryCase{"FreedBlocksAreJoinedAgain",
                   [](TestPc& t) {
                     uint16_t a = allocate(t, 0x100), b = allocate(t, 0x100);
                     // This block stays allocated, so the gap below it is bounded. Joined, it
                     // holds 100h + 1 + 100h = 201h paragraphs; had the two stayed apart, first
                     // fit would answer with a segment above this block instead of kFirstFree.
                     allocate(t, 0x100);
                     dos(t, 0x4900, 0, a);
                     dos(t, 0x4900, 0, b);
                     return dos(t, 0x4800, 0x201);  // a, b and b's header
                   },
                   false, kFirstFree, -1},
        MemoryCase{"FreeWhatIsNoBlock", [](TestPc& t) { return dos(t, 0x4900, 0, 0x5000); }, true, 9, -1},
        MemoryCase{"FreeTheMiddleOfABlock",
                   [](TestPc& t) {
                     uint16_t a = allocate(t, 0x100);
                     // One paragraph into the block, the place where a header would be is the
                     // block's own data, so the answer is error 9.
                     return dos(t, 0x4900, 0, static_cast<uint16_t>(a + 1));
                   },
                   true, 9, -1},
        MemoryCase{"ResizeShrinksAndFreesTheRest",
                   [](TestPc& t) {
                     uint16_t a = allocate(t, 0x100);
                     // Keeps the paragraphs given up by the resize from joining the large free
                     // block above. Of 100h, 20h stay and one becomes a header, which leaves DFh
                     // starting at a + 21h.
                     allocate(t, 0x10);
                     dos(t, 0x4A00, 0x20, a);
                     return dos(t, 0x4800, 0xDF);  // the rest of a's memory
                   },
                   false, kFirstFree + 0x21, -1},
        MemoryCase{"ResizeGrowsIntoTheFreeBlockAfter",
                   [](TestPc& t) {
                     uint16_t a = allocate(t, 0x100);
                     // On success AX is expected to come back as it went in, which is why the case
                     // lists 4A00h and not a segment.
                     return dos(t, 0x4A00, 0x400, a);
                   },
                   false, 0x4A00, -1},
        MemoryCase{"ResizeBeyondGivesTheMostItCanHave",
                   [](TestPc& t) {
                     uint16_t a = allocate(t, 0x100), b = allocate(t, 0x100);
                     // Limits the growth: the first block can have its own 100h, the freed header
                     // and the freed 100h, 201h in all. That is short of 300h, so BX reports it
                     // with error 8.
                     allocate(t, 0x100);
                     dos(t, 0x4900, 0, b);
                     return dos(t, 0x4A00, 0x300, a);
                   },
                   true, 8, 0x201},
        MemoryCase{"ResizeWhatIsNoBlock", [](TestPc& t) { return dos(t, 0x4A00, 0x10, 0x5000); }, true, 9, -1},
        MemoryCase{"TrashedChainOnAllocate",
                   [](TestPc& t) {
                     uint16_t a = allocate(t, 0x100);
                     // The header is the paragraph below the segment handed out, and its first
                     // byte must be 'M' or 'Z'.
                     mem_write8(t.pc(), static_cast<uint16_t>(a - 1), 0, 'X');
                     return dos(t, 0x4800, 0x10);
                   },
                   true, 7, -1},
        MemoryCase{"TrashedChainOnFree",
                   [](TestPc& t) {
                     uint16_t a = allocate(t, 0x100), b = allocate(t, 0x100);
                     // The damage is in the block before the one being freed, whose own header is
                     // intact. Error 7 therefore needs the chain to be checked on the way, not
                     // just the block named.
                     mem_write8(t.pc(), static_cast<uint16_t>(a - 1), 0, 0);
                     return dos(t, 0x4900, 0, b);
                   },
                   true, 7, -1}),
    [](const ::testing::TestParamInfo<MemoryCase>& info) { return std::string(info.param.name); });

TEST(DosMemoryChain, HeadersCarryOwnerSizeAndTheLastMark) {
  TestPc t;
  Pc& pc = t.pc();
  uint16_t a = allocate(t, 0x100);
  EXPECT_EQ(mem_read8(pc, static_cast<uint16_t>(a - 1), mcb::kSignature), 'M');
  EXPECT_EQ(mem_read16(pc, static_cast<uint16_t>(a - 1), mcb::kOwner), dos_current_psp(pc));
  EXPECT_EQ(mem_read16(pc, static_cast<uint16_t>(a - 1), mcb::kSize), 0x100);
  // A header's size doesn't count the header itself, so the next header is at the segment plus the
  // size.
  uint16_t rest = static_cast<uint16_t>(a + 0x100);
  EXPECT_EQ(mem_read8(pc, rest, mcb::kSignature), 'Z');
  EXPECT_EQ(mem_read16(pc, rest, mcb::kOwner), kOwnerFree);
  // The last block must end exactly where the arena does, with no paragraph lost or counted twice.
  EXPECT_EQ(rest + 1 + mem_read16(pc, rest, mcb::kSize), kArenaEndSegment);
}

// --- the standard handles ---

struct HandleCase {
  const char* name;
  uint16_t ax, bx;
  bool carry;
  uint16_t result_ax;
  int dx;  // -1: not checked
};

void PrintTo(const HandleCase& c, std::ostream* os) { *os << c.name; }

class DosHandleTest : public ::testing::TestWithParam<HandleCase> {};

TEST_P(DosHandleTest, AnswersAsDos) {
  TestPc t;
  const HandleCase& c = GetParam();
  // DX starts nonzero so that the zero expected from the seek must have been written by the call.
  // It is also the low half of the requested offset, which a device ignores.
  Regs r = dos(t, c.ax, c.bx, 0, 0, 0x1234);
  EXPECT_EQ(r.carry(), c.carry);
  EXPECT_EQ(r.ax, c.result_ax);
  if (c.dx >= 0) {
    EXPECT_EQ(r.dx, c.dx);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DosHandleTest,
    ::testing::Values(HandleCase{"OpenFindsNoFile", 0x3D00, 0, true, 2, -1},
                      HandleCase{"CreateFindsNoDisk", 0x3C00, 0, true, 2, -1},
                      HandleCase{"CloseStandardError", 0x3E00, 2, false, 0x3E00, -1},
                      HandleCase{"CloseBadHandle", 0x3E00, 5, true, 6, -1},
                      HandleCase{"CloseOutsideTheTable", 0x3E00, 200, true, 6, -1},
                      HandleCase{"WriteBadHandle", 0x4000, 7, true, 6, -1},
                      HandleCase{"SeekOnADevice", 0x4201, 1, false, 0, 0},
                      HandleCase{"SeekBadMethod", 0x4203, 1, true, 1, -1},
                      HandleCase{"InfoOfStandardInput", 0x4400, 0, false, device_info::kCon, device_info::kCon},
                      HandleCase{"InfoOfStandardOutput", 0x4400, 1, false, device_info::kCon, device_info::kCon},
                      HandleCase{"InfoOfAux", 0x4400, 3, false, device_info::kAux, device_info::kAux},
                      HandleCase{"InfoOfPrn", 0x4400, 4, false, device_info::kPrn, device_info::kPrn},
                      HandleCase{"InfoBadHandle", 0x4400, 9, true, 6, -1}),
    [](const ::testing::TestParamInfo<HandleCase>& info) { return std::string(info.param.name); });

TEST(DosHandles, WritesReachTheConsoleUntilTheHandleIsClosed) {
  TestPc t;
  const char text[] = "hi";
  std::memcpy(mem_ptr(t.pc(), 0x5000, 0), text, 2);
  // Standard output and the printer handle both end up in the host's console text, so the two
  // writes append to one string.
  for (uint16_t handle : {1, 4}) {
    Regs r = regs_ax(0x4000, handle, 2, 0);
    r.ds = 0x5000;
    Regs out = t.interrupt(0x21, r);
    EXPECT_FALSE(out.carry());
    EXPECT_EQ(out.ax, 2);
  }
  EXPECT_EQ(t.host.console, "hihi");
  // After the close the same write must fail with error 6 and add nothing to the console.
  dos(t, 0x3E00, 4);
  Regs r = regs_ax(0x4000, 4, 2, 0);
  r.ds = 0x5000;
  Regs out = t.interrupt(0x21, r);
  EXPECT_TRUE(out.carry());
  EXPECT_EQ(out.ax, 6);
  EXPECT_EQ(t.host.console, "hihi");
}

// --- the date ---

TEST(DosDate, DayNumbersRoundTripOverEveryDayDosKnows) {
  // Day 0 is 1 January 1980. The counter moves only on valid dates, so accepting a day such as 30
  // February, or refusing a real one, breaks the match with the day numbers.
  uint32_t days = 0;
  for (uint16_t y = 1980; y <= 2099; ++y)
    for (uint8_t m = 1; m <= 12; ++m)
      for (uint8_t d = 1; d <= 31; ++d) {
        DosDate date{y, m, d};
        if (!dos_date_valid(date)) continue;
        ASSERT_EQ(dos_date_to_days(date), days) << y << "-" << int(m) << "-" << int(d);
        DosDate back = dos_days_to_date(days);
        ASSERT_TRUE(back.year == y && back.month == m && back.day == d) << days;
        ++days;
      }
  EXPECT_EQ(days, 43830u);  // 120 years, 30 of them leap years
}

TEST(DosDate, SetDateIsCheckedAndReadBackWithItsWeekday) {
  TestPc t;
  struct Case {
    uint16_t year;
    uint8_t month, day;
    uint8_t al;
  };
  // The one valid date comes first: the read after the loop then also shows that the refused dates
  // left it in place.
  for (Case c : {Case{2024, 2, 29, 0x00}, Case{2023, 2, 29, 0xFF}, Case{1979, 12, 31, 0xFF}, Case{2100, 1, 1, 0xFF},
                 Case{2000, 13, 1, 0xFF}, Case{2000, 1, 0, 0xFF}}) {
    // DH is the month and DL the day: 29 February becomes 021Dh.
    Regs r = dos(t, 0x2B00, 0, 0, c.year, static_cast<uint16_t>(c.month << 8 | c.day));
    EXPECT_EQ(r.al(), c.al) << c.year << "-" << int(c.month) << "-" << int(c.day);
  }
  Regs r = dos(t, 0x2A00);
  EXPECT_EQ(r.cx, 2024);
  EXPECT_EQ(r.dh(), 2);
  EXPECT_EQ(r.dl(), 29);
  EXPECT_EQ(r.al(), 4);  // a Thursday
}

TEST(DosProcess, TheShellIsTheCurrentProcessAtTheDosPrompt) {
  TestPc t;
  Regs r = dos(t, 0x6200);
  // The shell's header occupies the arena's first segment, so its PSP is one above.
  EXPECT_EQ(r.bx, kArenaFirstSegment + 1);
  EXPECT_EQ(dos(t, 0x5100).bx, r.bx);
  // The shell has no process above it and names itself as its parent.
  EXPECT_EQ(mem_read16(t.pc(), r.bx, psp::kParent), r.bx);
}

}  // namespace
