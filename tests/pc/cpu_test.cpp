// The processor core on small hand-assembled .COM programs: its faults end the run with CS:IP and
// the cause, and interrupt vectors that the program points at its own code are delivered there,
// from an INT of its own and from the BIOS's timer routine.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "pc_config.h"
#include "session.h"

namespace {

#ifdef ZEM_HAVE_CPU

struct FaultCase {
  const char* name;
  std::vector<uint8_t> code;
  const char* where;  // CS:IP as the message gives it
  const char* cause;
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class CpuFaultTest : public ::testing::TestWithParam<FaultCase> {};

TEST_P(CpuFaultTest, EndsTheRunWithTheAddressAndTheCause) {
  Session s(PcConfig{}, GetParam().code, {});
  s.run_for(12000);  // past the ten seconds a program may run with interrupts off
  ASSERT_TRUE(s.ended()) << "the program still runs";
  EXPECT_NE(s.crash().find(GetParam().cause), std::string::npos) << s.crash();
  EXPECT_NE(s.crash().find(std::string("at ") + GetParam().where + ":"), std::string::npos) << s.crash();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CpuFaultTest,
    ::testing::Values(FaultCase{"InvalidOpcode", {0x90, 0x0F, 0x0B}, "3000:0101", "invalid instruction"},  // nop; ud2
                      // jmp far 0000:00200000 (32-bit offset): past the end of memory
                      FaultCase{"JumpOutsideMemory", {0x66, 0xEA, 0x00, 0x00, 0x20, 0x00, 0x00, 0x00}, "0000:00200000", "outside memory"},
                      // mov ax,F000h; mov ds,ax; mov byte [0],1
                      FaultCase{"WriteToRom", {0xB8, 0x00, 0xF0, 0x8E, 0xD8, 0xC6, 0x06, 0x00, 0x00, 0x01}, "3000:0105", "ROM"},
                      FaultCase{"HangWithInterruptsOff", {0xFA, 0xEB, 0xFE}, "3000:0101", "interrupts off"},  // cli; jmp $
                      // mov ah,62h; int 21h; mov ah,4Ch; int 21h: a DOS function the PC's DOS
                      // does not have ends the run there, never returns with the carry set
                      FaultCase{"UnknownDosFunction", {0xB4, 0x62, 0xCD, 0x21, 0xB4, 0x4C, 0xCD, 0x21}, "3000:0102",
                                "INT 21h AH=62h is not supported"},
                      // xor ax,ax; mov es,ax; mov ah,62h; pushf; call far es:[84h]; then exit:
                      // reached through the vector, the fault names the return address
                      FaultCase{"UnknownDosFunctionByFarCall",
                                {0x31, 0xC0, 0x8E, 0xC0, 0xB4, 0x62, 0x9C, 0x26, 0xFF, 0x1E, 0x84, 0x00, 0xB4, 0x4C, 0xCD, 0x21},
                                "3000:010C", "INT 21h AH=62h is not supported"}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

TEST(CpuTest, OwnInterruptVectorIsDeliveredToTheProgramsCode) {
  const std::vector<uint8_t> code = {
      0xBA, 0x12, 0x01,  // mov dx, handler
      0xB8, 0x60, 0x25,  // mov ax, 2560h: set INT 60h to DS:DX
      0xCD, 0x21,        // int 21h
      0xB3, 0x00,        // mov bl, 0
      0xCD, 0x60,        // int 60h
      0x88, 0xD8,        // mov al, bl
      0xB4, 0x4C,        // mov ah, 4Ch
      0xCD, 0x21,        // int 21h
      0xB3, 0x05,        // handler: mov bl, 5
      0xCF,              // iret
  };
  Session s(PcConfig{}, code, {});
  ASSERT_TRUE(s.run_until_exit(1000)) << s.crash();
  EXPECT_EQ(s.crash(), "");
  EXPECT_EQ(s.exit_status(), 5);
}

TEST(CpuTest, TimerTickReachesTheProgramsHandlerThroughTheBios) {
  const std::vector<uint8_t> code = {
      0xBA, 0x17, 0x01,              // mov dx, handler
      0xB8, 0x1C, 0x25,              // mov ax, 251Ch: the user timer tick
      0xCD, 0x21,                    // int 21h
      0xFB,                          // sti
      0x80, 0x3E, 0x1D, 0x01, 0x03,  // wait: cmp byte [count], 3
      0x72, 0xF9,                    // jb wait
      0xA0, 0x1D, 0x01,              // mov al, [count]
      0xB4, 0x4C,                    // mov ah, 4Ch
      0xCD, 0x21,                    // int 21h
      0x2E, 0xFE, 0x06, 0x1D, 0x01,  // handler: inc byte cs:[count]
      0xCF,                          // iret
      0x00,                          // count
  };
  Session s(PcConfig{}, code, {});
  ASSERT_TRUE(s.run_until_exit(1000)) << s.crash();
  EXPECT_EQ(s.crash(), "");
  EXPECT_EQ(s.exit_status(), 3);
  EXPECT_GE(s.now(), 2 * 54000) << "three ticks of 55 ms";
}

TEST(CpuTest, CommandTailAndTopOfMemoryAreInThePrefix) {
  const std::vector<uint8_t> code = {
      0xA0, 0x80, 0x00,  // mov al, [80h]: the tail's length
      0x02, 0x06, 0x82, 0x00,  // add al, [82h]: its first character
      0x02, 0x06, 0x03, 0x00,  // add al, [03h]: the top-of-memory segment's high byte (9Fh)
      0xB4, 0x4C, 0xCD, 0x21,  // exit with AL
  };
  Session s(PcConfig{}, code, {"AB"});
  ASSERT_TRUE(s.run_until_exit(1000)) << s.crash();
  EXPECT_EQ(s.exit_status(), (3 + 'A' + 0x9F) & 0xFF);
}

#else

TEST(CpuTest, NeedsTheProcessorCore) { GTEST_SKIP() << "built without a processor core"; }

#endif

}  // namespace
