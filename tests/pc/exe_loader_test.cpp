// The loader of DOS programs: an MZ .EXE with a relocation runs on the processor core with its
// segments where DOS puts them; a resident program stays under the next one, which reaches its
// interrupt routine; bad headers are refused with the reason, before anything runs.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "dos_exe.h"
#include "dos_memory.h"
#include "dos_process.h"
#include "machine.h"
#include "pc_config.h"
#include "player.h"
#include "session.h"

namespace {

void put16(std::vector<uint8_t>& f, size_t off, uint16_t v) {
  f[off] = static_cast<uint8_t>(v);
  f[off + 1] = static_cast<uint8_t>(v >> 8);
}

// A two-paragraph header, one relocation, a 48-byte image; the code exits with the data byte
// plus CS and SS less the PSP (10h and 13h when DOS put the image right above the PSP).
std::vector<uint8_t> tiny_exe() {
  std::vector<uint8_t> f(0x50, 0);
  f[0] = 'M';
  f[1] = 'Z';
  put16(f, 0x02, 0x50);    // bytes in the last page
  put16(f, 0x04, 1);       // pages
  put16(f, 0x06, 1);       // relocations
  put16(f, 0x08, 2);       // header paragraphs
  put16(f, 0x0A, 0x10);    // min: the stack's 256 bytes
  put16(f, 0x0C, 0xFFFF);  // max
  put16(f, 0x0E, 0x0003);  // SS
  put16(f, 0x10, 0x0100);  // SP
  put16(f, 0x14, 0x0000);  // IP
  put16(f, 0x16, 0x0000);  // CS
  put16(f, 0x18, 0x1C);    // relocation table
  put16(f, 0x1C, 0x0001);  // the word at 0000:0001
  put16(f, 0x1E, 0x0000);
  const std::vector<uint8_t> code = {
      0xB8, 0x02, 0x00,  // mov ax, 0002h: the data's segment, relocated
      0x8E, 0xD8,        // mov ds, ax
      0xA0, 0x00, 0x00,  // mov al, [0]
      0x8C, 0xC3,        // mov bx, es: the PSP
      0x8C, 0xCA,        // mov dx, cs
      0x29, 0xDA,        // sub dx, bx
      0x00, 0xD0,        // add al, dl
      0x8C, 0xD1,        // mov cx, ss
      0x29, 0xD9,        // sub cx, bx
      0x00, 0xC8,        // add al, cl
      0xB4, 0x4C,        // mov ah, 4Ch
      0xCD, 0x21,        // int 21h
  };
  std::copy(code.begin(), code.end(), f.begin() + 0x20);
  f[0x20 + 0x20] = 0x21;  // the data byte, at paragraph 2 of the image
  return f;
}

#ifdef ZEM_HAVE_CPU

TEST(ExeLoader, RelocatedExeRunsWithItsSegmentsAboveThePsp) {
  Session s(PcConfig{}, std::vector<Executable>{{"C:\\TINY.EXE", tiny_exe()}}, {});
  ASSERT_TRUE(s.run_until_exit(1000)) << s.crash();
  EXPECT_EQ(s.crash(), "");
  EXPECT_EQ(s.exit_status(), 0x21 + 0x10 + 0x13);
}

// Sets INT 60h (and INT 23h) to a routine that answers AX = its own CS, and stays resident with
// 20h paragraphs and return code 7.
const std::vector<uint8_t> kResident = {
    0xBA, 0x17, 0x01,  // mov dx, handler
    0xB8, 0x60, 0x25,  // mov ax, 2560h
    0xCD, 0x21,        // int 21h
    0xB8, 0x23, 0x25,  // mov ax, 2523h: INT 23h too, which DOS puts back when it ends
    0xCD, 0x21,        // int 21h
    0xBA, 0x20, 0x00,  // mov dx, 20h paragraphs
    0xB8, 0x07, 0x31,  // mov ax, 3107h: stay resident, code 7
    0xCD, 0x21,        // int 21h
    0xEB, 0xFE,        // jmp $ (not reached)
    0x8C, 0xC8,        // handler: mov ax, cs
    0xCF,              // iret
};

// Calls INT 60h and leaves in the intra-application area (0040:00F0h) what it learnt: the
// answer, its own PSP, its CS and the last program's return code (4Dh); ends with 2Ah.
const std::vector<uint8_t> kCaller = {
    0xCD, 0x60,                    // int 60h
    0x89, 0xC2,                    // mov dx, ax
    0xB4, 0x62,                    // mov ah, 62h
    0xCD, 0x21,                    // int 21h: BX = the PSP
    0xB8, 0x40, 0x00,              // mov ax, 0040h
    0x8E, 0xC0,                    // mov es, ax
    0x26, 0x89, 0x16, 0xF0, 0x00,  // mov es:[F0h], dx
    0x26, 0x89, 0x1E, 0xF2, 0x00,  // mov es:[F2h], bx
    0x8C, 0xC8,                    // mov ax, cs
    0x26, 0xA3, 0xF4, 0x00,        // mov es:[F4h], ax
    0xB4, 0x4D,                    // mov ah, 4Dh
    0xCD, 0x21,                    // int 21h
    0x26, 0xA3, 0xF6, 0x00,        // mov es:[F6h], ax
    0xB8, 0x2A, 0x4C,              // mov ax, 4C2Ah
    0xCD, 0x21,                    // int 21h
};

TEST(ProgramSequence, ResidentProgramServesTheNextOneFromBelowIt) {
  Session s(PcConfig{}, std::vector<Executable>{{"C:\\RESIDENT.COM", kResident}, {"C:\\CALLER.COM", kCaller}}, {});
  ASSERT_TRUE(s.run_until_exit(1000)) << s.crash();
  ASSERT_EQ(s.crash(), "");
  EXPECT_EQ(s.exit_status(), 0x2A);
  const Pc& pc = s.pc();
  uint16_t resident = mem_read16(pc, 0x40, 0xF0), caller = mem_read16(pc, 0x40, 0xF2);
  EXPECT_EQ(mem_read16(pc, 0x40, 0xF4), caller) << "a .COM runs with CS = its PSP";
  EXPECT_EQ(mem_read16(pc, 0x40, 0xF6), 0x0307) << "resident (3), code 7";
  // The resident's block: 20h paragraphs, still its own, and the caller above it.
  EXPECT_EQ(mem_read16(pc, static_cast<uint16_t>(resident - 1), mcb::kOwner), resident);
  EXPECT_EQ(mem_read16(pc, static_cast<uint16_t>(resident - 1), mcb::kSize), 0x20);
  EXPECT_GT(caller, resident + 0x20);
  // The caller's environment: the shell's strings, then its own path.
  uint16_t env = mem_read16(pc, caller, psp::kEnvironment);
  const char expected[] = "COMSPEC=C:\\COMMAND.COM\0PATH=C:\\\0\0\x01\0C:\\CALLER.COM";
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(pc.mem + linear(env, 0)), sizeof expected),
            std::string(expected, sizeof expected));
  EXPECT_EQ(mem_read16(pc, caller, psp::kTopOfMemory), kArenaEndSegment);
  // Each program's INT 23h was put back when it ended.
  EXPECT_NE(machine_vector(pc, 0x23).seg, resident);
}

// Adds the first character of its command tail (after the blank DOS puts first; 0 past the CR of
// an empty one) to the byte at 0040:00F0, which stays for the next program, and exits with the
// sum.
const std::vector<uint8_t> kTailAdder = {
    0xB8, 0x40, 0x00,              // mov ax, 0040h
    0x8E, 0xC0,                    // mov es, ax
    0xA0, 0x82, 0x00,              // mov al, [82h]: the tail's first character
    0x26, 0x02, 0x06, 0xF0, 0x00,  // add al, es:[F0h]
    0x26, 0xA2, 0xF0, 0x00,        // mov es:[F0h], al
    0xB4, 0x4C,                    // mov ah, 4Ch
    0xCD, 0x21,                    // int 21h
};

TEST(ProgramSequence, EachProgramRunsWithItsOwnTail) {
  struct Case {
    std::optional<std::string> first_tail, last_tail;
    std::vector<std::string> args;
    int status;
  };
  for (const Case& c : {Case{"A", {}, {"B"}, 'A' + 'B'}, Case{{}, {}, {"B"}, 'B'},
                        Case{"A", "C", {}, 'A' + 'C'}, Case{{}, "C", {}, 'C'}}) {
    Session s(PcConfig{}, {{"C:\\FIRST.COM", kTailAdder, c.first_tail}, {"C:\\LAST.COM", kTailAdder, c.last_tail}},
              c.args);
    ASSERT_TRUE(s.run_until_exit(1000)) << s.crash();
    EXPECT_EQ(s.exit_status(), c.status & 0xFF) << c.first_tail.value_or("(none)") << ", " << c.last_tail.value_or("(none)");
  }
}

// Each way a program ends, seen by the next one: the return code and how it ended (4Dh), and
// what stays of the first program's memory. The first leaves its PSP at 0040:F4h and ends with
// the bytes given; the second leaves the 4Dh answer at F6h and its own PSP at F2h. Their names
// are of one length, so that their environments are of one size.
TEST(ProgramSequence, EachWayToEndLeavesItsCodeAndItsMemory) {
  struct Case {
    const char* name;
    std::vector<uint8_t> end;
    uint16_t status;          // AX of 4Dh: AH how, AL the code
    uint16_t kept_paragraphs;  // 0: every block freed, the next program loaded in its place
  };
  const Case cases[] = {
      {"4Ch, code 5", {0xB8, 0x05, 0x4C, 0xCD, 0x21}, 0x0005, 0},
      {"21h 00h: code 0 whatever AL holds", {0xB8, 0x77, 0x00, 0xCD, 0x21}, 0x0000, 0},
      {"31h, 20h paragraphs, code 7", {0xBA, 0x20, 0x00, 0xB8, 0x07, 0x31, 0xCD, 0x21}, 0x0307, 0x20},
      {"INT 27h, 200h bytes", {0xBA, 0x00, 0x02, 0xCD, 0x27}, 0x0300, 0x20},
      {"INT 27h, 1F1h bytes rounded up", {0xBA, 0xF1, 0x01, 0xCD, 0x27}, 0x0300, 0x20},
      {"INT 27h, 10h bytes: DOS keeps six paragraphs", {0xBA, 0x10, 0x00, 0xCD, 0x27}, 0x0300, 6},
      {"INT 27h, FFFFh bytes: 1000h paragraphs", {0xBA, 0xFF, 0xFF, 0xCD, 0x27}, 0x0300, 0x1000},
  };
  const std::vector<uint8_t> first_start = {
      0xB8, 0x40, 0x00,              // mov ax, 0040h
      0x8E, 0xC0,                    // mov es, ax
      0x26, 0x8C, 0x0E, 0xF4, 0x00,  // mov es:[F4h], cs
  };
  const std::vector<uint8_t> second = {
      0xB4, 0x4D, 0xCD, 0x21,        // mov ah, 4Dh; int 21h
      0x89, 0xC2,                    // mov dx, ax
      0xB4, 0x62, 0xCD, 0x21,        // mov ah, 62h; int 21h
      0xB8, 0x40, 0x00,              // mov ax, 0040h
      0x8E, 0xC0,                    // mov es, ax
      0x26, 0x89, 0x16, 0xF6, 0x00,  // mov es:[F6h], dx
      0x26, 0x89, 0x1E, 0xF2, 0x00,  // mov es:[F2h], bx
      0xB8, 0x2A, 0x4C, 0xCD, 0x21,  // mov ax, 4C2Ah; int 21h
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> first = first_start;
    first.insert(first.end(), c.end.begin(), c.end.end());
    first.insert(first.end(), {0xEB, 0xFE});  // jmp $: not reached
    Session s(PcConfig{}, std::vector<Executable>{{"C:\\ONE.COM", first}, {"C:\\TWO.COM", second}}, {});
    ASSERT_TRUE(s.run_until_exit(1000)) << c.name << ": " << s.crash();
    ASSERT_EQ(s.crash(), "") << c.name;
    EXPECT_EQ(s.exit_status(), 0x2A) << c.name;
    const Pc& pc = s.pc();
    const uint16_t first_psp = mem_read16(pc, 0x40, 0xF4), second_psp = mem_read16(pc, 0x40, 0xF2);
    EXPECT_EQ(mem_read16(pc, 0x40, 0xF6), c.status) << c.name;
    if (c.kept_paragraphs == 0) {
      EXPECT_EQ(second_psp, first_psp) << c.name << ": the first program's memory was not freed";
    } else {
      EXPECT_EQ(mem_read16(pc, static_cast<uint16_t>(first_psp - 1), mcb::kOwner), first_psp) << c.name;
      EXPECT_EQ(mem_read16(pc, static_cast<uint16_t>(first_psp - 1), mcb::kSize), c.kept_paragraphs) << c.name;
      EXPECT_GT(second_psp, first_psp + c.kept_paragraphs) << c.name;
    }
  }
}

// The first program writes over the header of its own block and ends: the next one is refused
// for what is wrong, where it was told that memory had run out.
TEST(ProgramSequence, ABrokenChainOfBlocksIsNamedWhenTheNextProgramLoads) {
  const std::vector<uint8_t> breaks = {
      0x8C, 0xC8, 0x48, 0x8E, 0xD8,  // mov ax, cs; dec ax; mov ds, ax: its block's header
      0xC6, 0x06, 0x00, 0x00, 0x00,  // mov byte [0], 0: no 'M' or 'Z' there any more
      0xB8, 0x00, 0x4C, 0xCD, 0x21,  // mov ax, 4C00h; int 21h
  };
  Session s(PcConfig{}, std::vector<Executable>{{"C:\\ONE.COM", breaks}, {"C:\\TWO.COM", {0xC3}}}, {});
  s.run_until_exit(1000);
  EXPECT_NE(s.crash().find("cannot load C:\\TWO.COM: DOS's chain of memory blocks is broken"), std::string::npos)
      << s.crash();
}

TEST(ProgramSequence, ProgramThatDoesNotFitBelowTheResidentIsAClearFault) {
  std::vector<uint8_t> greedy = {0xBA, 0xFF, 0x7F, 0xB8, 0x00, 0x31, 0xCD, 0x21};  // stay with 7FFFh paragraphs
  std::vector<uint8_t> big = tiny_exe();
  put16(big, 0x0A, 0x1000);  // wants 64 KB more than the image
  Session s(PcConfig{}, std::vector<Executable>{{"C:\\GREEDY.COM", greedy}, {"C:\\BIG.EXE", big}}, {});
  s.run_until_exit(1000);
  EXPECT_NE(s.crash().find("cannot load C:\\BIG.EXE: not enough memory"), std::string::npos) << s.crash();
}

#endif

struct BadImage {
  const char* name;
  std::vector<uint8_t> image;
  const char* message;  // a part of the reason given
};

void PrintTo(const BadImage& c, std::ostream* os) { *os << c.name; }

BadImage bad_exe(const char* name, size_t off, uint16_t value, const char* message) {
  std::vector<uint8_t> f = tiny_exe();
  put16(f, off, value);
  return BadImage{name, f, message};
}

class BadImageTest : public ::testing::TestWithParam<BadImage> {};

TEST_P(BadImageTest, IsRefusedWithTheReason) {
  std::string problem = dos_program_problem(GetParam().image);
  EXPECT_NE(problem.find(GetParam().message), std::string::npos) << problem;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadImageTest,
    ::testing::Values(BadImage{"EmptyFile", {}, "empty"},
                      BadImage{"ComTooLarge", std::vector<uint8_t>(0xFE01, 0x90), "more than a .COM can be"},
                      BadImage{"HeaderCutShort", {'M', 'Z', 0, 0, 1, 0}, "header is cut short"},
                      bad_exe("FileShorterThanItsPages", 0x04, 3, "the file is cut short"),
                      bad_exe("LastPageTooLong", 0x02, 600, "bytes in the last page"),
                      bad_exe("HeaderShorterThanItself", 0x08, 1, "less than the 28 bytes"),
                      bad_exe("HeaderLongerThanTheFile", 0x08, 6, "longer than the"),
                      bad_exe("RelocationTablePastTheHeader", 0x06, 2, "runs past the header"),
                      bad_exe("RelocationOutsideTheImage", 0x1E, 0x0003, "relocation 1 at 0003:0001 is outside"),
                      bad_exe("TooLargeForMemory", 0x0A, 0xFFFF, "too large for memory")),
    [](const ::testing::TestParamInfo<BadImage>& info) { return std::string(info.param.name); });

TEST(BadImage, GoodImagesPass) {
  EXPECT_EQ(dos_program_problem(tiny_exe()), "");
  EXPECT_EQ(dos_program_problem({0xC3}), "");
}

TEST(ExeOptions, TailsThatNameNoProgramOrTwoAreRefusedWithStatusTwo) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  for (const Case& c : {Case{{"--tail", "/PS2", "--exe", "A.COM", "-"}, "--tail needs an --exe before it"},
                        Case{{"--exe", "A.COM", "-", "--tail"}, "--tail needs the text of the command tail"},
                        Case{{"--exe", "A.COM", "--tail", "/PS2", "--tail=/PC", "-"}, "--tail is given twice for A.COM"},
                        Case{{"--exe", "A.COM", "--tail", "/PS2", "-", "WORD"}, "the last --exe has a --tail, so it takes no WORD"}}) {
    std::istringstream in;
    std::ostringstream sout, serr;
    EXPECT_EQ(player_main(c.args, {}, in, sout, serr, false, nullptr), 2) << c.message;
    EXPECT_NE(serr.str().find(c.message), std::string::npos) << serr.str();
  }
}

TEST(BadImage, ThePlayerRefusesABadExecutableWithStatusTwo) {
  std::string path = ::testing::TempDir() + "bad_header.exe";
  std::vector<uint8_t> f = tiny_exe();
  put16(f, 0x1E, 0x0003);
  std::FILE* out = std::fopen(path.c_str(), "wb");
  ASSERT_TRUE(out);
  std::fwrite(f.data(), 1, f.size(), out);
  std::fclose(out);
  std::istringstream in;
  std::ostringstream sout, serr;
  int status = player_main({"--exe", path, "--exe", path, "-"}, {}, in, sout, serr, false, nullptr);
  EXPECT_EQ(status, 2);
#ifdef ZEM_HAVE_CPU
  EXPECT_NE(serr.str().find("cannot run " + path + ": its relocation 1"), std::string::npos) << serr.str();
#endif
  std::remove(path.c_str());
}

}  // namespace
