// The processor core on small hand-assembled .COM programs: its faults end the run with CS:IP and
// the cause, and interrupt vectors that the program points at its own code are delivered there,
// from an INT of its own and from the BIOS's timer routine.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "dos_process.h"
#include "pc_config.h"
#include "program_runner.h"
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
    ::testing::Values(FaultCase{"InvalidOpcode", {0x90, 0x0F, 0x0B}, "2017:0101", "invalid instruction"},  // nop; ud2
                      // jmp far 0000:00200000 (32-bit offset): past the end of memory
                      FaultCase{"JumpOutsideMemory", {0x66, 0xEA, 0x00, 0x00, 0x20, 0x00, 0x00, 0x00}, "0000:00200000", "outside memory"},
                      // mov ax,F000h; mov ds,ax; mov byte [0],1
                      FaultCase{"WriteToRom", {0xB8, 0x00, 0xF0, 0x8E, 0xD8, 0xC6, 0x06, 0x00, 0x00, 0x01}, "2017:0105", "ROM"},
                      // mov ax,F000h; mov es,ax; mov di,FFF0h; inc di; stosb; inc cx: the write is the
                      // fourth instruction of its block, after one that moved its address
                      FaultCase{"WriteToRomAfterItsAddressMoved",
                                {0xB8, 0x00, 0xF0, 0x8E, 0xC0, 0xBF, 0xF0, 0xFF, 0x47, 0xAA, 0x41, 0xEB, 0xFE}, "2017:0109", "ROM"},
                      // mov ebx,110000h; inc cx; mov al,[ebx]: a read past the end of memory
                      FaultCase{"ReadPastTheEndOfMemory",
                                {0x66, 0xBB, 0x00, 0x00, 0x11, 0x00, 0x41, 0x31, 0xC0, 0x8E, 0xD8, 0x67, 0x8A, 0x03}, "2017:010B",
                                "read outside memory"},
                      FaultCase{"HangWithInterruptsOff", {0xFA, 0xEB, 0xFE}, "2017:0101", "interrupts off"},  // cli; jmp $
                      // cli; mov ax,40h; mov es,ax; wait: mov ax,es:[6Ch]; cmp ax,FFFFh; jne wait:
                      // with interrupts off the tick never moves
                      FaultCase{"TickPollWithInterruptsOff",
                                {0xFA, 0xB8, 0x40, 0x00, 0x8E, 0xC0, 0x26, 0xA1, 0x6C, 0x00, 0x3D, 0xFF, 0xFF, 0x75, 0xF7},
                                "2017:0106", "interrupts off"},
                      // call far ax; jmp far bx (FF /3 and FF /5 with a register): invalid on a
                      // processor, and encodings on which the core's translator aborts. The
                      // fault names the start of the code being translated.
                      FaultCase{"FarCallWithARegisterOperand", {0xFF, 0xD8}, "2017:0100", "invalid instruction"},
                      FaultCase{"FarJumpWithARegisterOperand", {0x90, 0x40, 0xFF, 0xEB}, "2017:0100", "invalid instruction"},
                      // mov ah,36h; int 21h; mov ah,4Ch; int 21h: a DOS function the PC's DOS
                      // does not have ends the run there, never returns with the carry set
                      FaultCase{"UnknownDosFunction", {0xB4, 0x36, 0xCD, 0x21, 0xB4, 0x4C, 0xCD, 0x21}, "2017:0102",
                                "INT 21h AH=36h is not supported"},
                      // xor ax,ax; mov es,ax; mov ah,36h; pushf; call far es:[84h]; then exit:
                      // reached through the vector, the fault names the return address
                      FaultCase{"UnknownDosFunctionByFarCall",
                                {0x31, 0xC0, 0x8E, 0xC0, 0xB4, 0x36, 0x9C, 0x26, 0xFF, 0x1E, 0x84, 0x00, 0xB4, 0x4C, 0xCD, 0x21},
                                "2017:010C", "INT 21h AH=36h is not supported"}),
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

// Counted loops cost their instructions at the configured clock, however the core runs them.
TEST(CpuTest, InstructionsCostTimeAtTheConfiguredClock) {
  struct Program {
    const char* name;
    std::vector<uint8_t> code;  // ends with mov ah,4Ch; int 21h
    uint64_t instructions;
  };
  const Program programs[] = {
      {"loop $, four times over",
       {
           0xB3, 0x04,        // mov bl, 4
           0xB9, 0xFF, 0xFF,  // again: mov cx, FFFFh
           0xE2, 0xFE,        // loop $
           0xFE, 0xCB,        // dec bl
           0x75, 0xF7,        // jnz again
           0xB4, 0x4C, 0xCD, 0x21,
       },
       4 * 65535},
      {"dec ecx; jnz, as the runtime's busy wait",
       {
           0x66, 0xB9, 0x40, 0x0D, 0x03, 0x00,  // mov ecx, 200000
           0x66, 0x49,                          // dec ecx
           0x75, 0xFC,                          // jnz back to the dec
           0xB4, 0x4C, 0xCD, 0x21,
       },
       2 * 200000},
      {"dec si; jnz, from zero: 65536 passes",
       {
           0x31, 0xF6,  // xor si, si
           0x4E,        // dec si
           0x75, 0xFD,  // jnz back to the dec
           0xB4, 0x4C, 0xCD, 0x21,
       },
       2 * 65536},
  };
  // The same program without its loops: the time the PC takes to start and to end it.
  const std::vector<uint8_t> exit_only = {0xB4, 0x4C, 0xCD, 0x21};
  for (const Program& program : programs) {
    for (uint32_t khz : {25000u, 50000u, 4770u}) {
      PcConfig config;
      config.cpu_khz = khz;
      Session bare(config, exit_only, {});
      ASSERT_TRUE(bare.run_until_exit(1000)) << bare.crash();
      Session s(config, program.code, {});
      ASSERT_TRUE(s.run_until_exit(1000)) << s.crash();
      const double expected_us = static_cast<double>(program.instructions) * 5 * 1000 / khz;  // five clocks each
      EXPECT_NEAR(static_cast<double>(s.now() - bare.now()), expected_us, expected_us * 0.02 + 500)
          << program.name << " at " << khz << " kHz";
    }
  }
}

// Waits until the BIOS tick count at 0040:006C has moved on by 18 (about a second), with a
// body of the caller's in the loop, and exits with AL = the byte at [count+2].
std::vector<uint8_t> waits_for_ticks(std::vector<uint8_t> body) {
  std::vector<uint8_t> code = {
      0xFB,                          // sti
      0xB8, 0x40, 0x00,              // mov ax, 0040h
      0x8E, 0xC0,                    // mov es, ax
      0x26, 0x8B, 0x1E, 0x6C, 0x00,  // mov bx, es:[6Ch]
      0x83, 0xC3, 0x12,              // add bx, 18
  };
  const size_t wait = code.size();
  code.insert(code.end(), body.begin(), body.end());
  for (uint8_t b : {0x26, 0xA1, 0x6C, 0x00, 0x39, 0xD8}) code.push_back(b);  // mov ax, es:[6Ch]; cmp ax, bx
  code.push_back(0x75);                                                  // jne wait
  code.push_back(static_cast<uint8_t>(wait - (code.size() + 1)));
  for (uint8_t b : {0xA0, 0x00, 0x00, 0xB4, 0x4C, 0xCD, 0x21}) code.push_back(b);  // mov al, [count+2]; exit
  const uint16_t count = static_cast<uint16_t>(0x100 + code.size());
  code[code.size() - 6] = static_cast<uint8_t>(count + 2);
  code[code.size() - 5] = static_cast<uint8_t>((count + 2) >> 8);
  for (int i = 0; i < 4; ++i) code.push_back(0);  // count, a dword
  // The body names the count's bytes as EEEEh upwards: patch in their addresses.
  for (size_t i = wait; i + 1 < wait + body.size(); ++i)
    if (code[i + 1] == 0xEE && code[i] >= 0xEE && code[i] <= 0xF1) {
      const uint16_t at = static_cast<uint16_t>(count + code[i] - 0xEE);
      code[i] = static_cast<uint8_t>(at);
      code[i + 1] = static_cast<uint8_t>(at >> 8);
    }
  return code;
}

// A loop that only polls the tick count jumps ahead to each timer, and ends when spinning would
// have ended it; one that counts its passes, in a register or in memory, runs every pass.
TEST(CpuTest, TickPollSkipsAheadToTheTimeSpinningReaches) {
  Session poll(PcConfig{}, waits_for_ticks({}), {});
  ASSERT_TRUE(poll.run_until_exit(3000)) << poll.crash();
  Session in_register(PcConfig{}, waits_for_ticks({0x46}), {});  // inc si
  ASSERT_TRUE(in_register.run_until_exit(3000)) << in_register.crash();
  // add word [count], 1; adc word [count+2], 0
  Session in_memory(PcConfig{}, waits_for_ticks({0x83, 0x06, 0xEE, 0xEE, 0x01, 0x83, 0x16, 0xF0, 0xEE, 0x00}), {});
  ASSERT_TRUE(in_memory.run_until_exit(3000)) << in_memory.crash();
  // The loop leaves at the first slice after the tick: a slice is 200 us.
  EXPECT_NEAR(static_cast<double>(poll.now()), static_cast<double>(in_register.now()), 500);
  EXPECT_NEAR(static_cast<double>(poll.now()), static_cast<double>(in_memory.now()), 500);
  EXPECT_GE(poll.now(), 17 * 54925) << "eighteen ticks of 55 ms, the first one partly";
  // About a million passes of seven instructions in the second: the count's upper word is 0Ah.
  EXPECT_GE(in_memory.exit_status(), 8) << "the counting loop was skipped";
}

// A timer tick that came while interrupts were off is taken in the short window a program opens
// for it (STI, an instruction, CLI), as soon as interrupts are on, not at whatever point the
// core next looks; and not before the instruction after the STI has run, so STI; CLI takes none.
TEST(CpuTest, RequestWaitingWithInterruptsOffIsTakenInTheWindowThatOpensForIt) {
  auto program = [](std::vector<uint8_t> window) {
    std::vector<uint8_t> code = {
        0xFA,                                // cli
        0xB8, 0x40, 0x00, 0x8E, 0xC0,        // mov ax, 40h; mov es, ax
        0x26, 0x8B, 0x1E, 0x6C, 0x00,        // mov bx, es:[6Ch]
        0x66, 0xB9, 0x80, 0x1A, 0x06, 0x00,  // mov ecx, 400000: 160 ms, a tick waits
        0x66, 0x49, 0x75, 0xFC,              // dec ecx; jnz $-2
    };
    code.insert(code.end(), window.begin(), window.end());
    const std::vector<uint8_t> tail = {
        0xFA,                          // cli
        0x26, 0xA1, 0x6C, 0x00,        // mov ax, es:[6Ch]
        0x29, 0xD8,                    // sub ax, bx: the ticks taken
        0xB4, 0x4C, 0xCD, 0x21,        // mov ah, 4Ch; int 21h
    };
    code.insert(code.end(), tail.begin(), tail.end());
    return code;
  };
  struct Window {
    const char* name;
    std::vector<uint8_t> code;
    int ticks;
  } windows[] = {
      {"STI; NOP", {0xFB, 0x90}, 1},
      {"STI alone", {0xFB}, 0},
      {"PUSHF with IF set; POPF", {0x9C, 0x58, 0x0D, 0x00, 0x02, 0x50, 0x9D}, 1},  // pushf; pop ax; or ax,200h; push ax; popf
  };
  for (const Window& w : windows) {
    SCOPED_TRACE(w.name);
    Session s(PcConfig{}, program(w.code), {});
    ASSERT_TRUE(s.run_until_exit(3000)) << s.crash();
    EXPECT_EQ(s.crash(), "");
    EXPECT_EQ(s.exit_status(), w.ticks);
  }
}

// DOS loads the second program where the first ran: its own code runs there, not what the core
// had translated for the first.
TEST(CpuTest, ProgramLoadedWhereAnotherRanRunsItsOwnCode) {
  const std::vector<uint8_t> first = {0xB8, 0x01, 0x4C, 0xCD, 0x21};   // mov ax, 4C01h; int 21h
  const std::vector<uint8_t> second = {0xB8, 0x02, 0x4C, 0xCD, 0x21};  // mov ax, 4C02h; int 21h
  Session s(PcConfig{}, std::vector<Executable>{{kDefaultProgramPath, first}, {kDefaultProgramPath, second}}, {});
  ASSERT_TRUE(s.run_until_exit(1000)) << s.crash();
  EXPECT_EQ(s.exit_status(), 2);
}

// The first program hooks the driver's event handler and INT 60h to code at 8000h of its own
// segment, then ends without undoing either; DOS frees its memory. The second shrinks its block
// to 512 bytes, so that 8000h lies in free memory, and then reaches the dead code one way or
// the other.
std::vector<uint8_t> leaves_hooks_behind() {
  return {
      0xC6, 0x06, 0x00, 0x80, 0xCB,  // mov byte [8000h], CBh: retf
      0xC6, 0x06, 0x01, 0x80, 0xCF,  // mov byte [8001h], CFh: iret
      0x31, 0xC0, 0xCD, 0x33,        // xor ax,ax; int 33h: reset the driver
      0xB8, 0x0C, 0x00,              // mov ax, 000Ch
      0xB9, 0x7F, 0x00,              // mov cx, 7Fh: every event
      0xBA, 0x00, 0x80,              // mov dx, 8000h (ES = the PSP)
      0xCD, 0x33,                    // int 33h
      0xBA, 0x01, 0x80,              // mov dx, 8001h
      0xB8, 0x60, 0x25,              // mov ax, 2560h: INT 60h to DS:DX
      0xCD, 0x21,                    // int 21h
      0xB8, 0x00, 0x4C, 0xCD, 0x21,  // mov ax, 4C00h; int 21h
  };
}

std::vector<uint8_t> shrinks_then(std::vector<uint8_t> tail) {
  std::vector<uint8_t> code = {0xB4, 0x4A, 0xBB, 0x20, 0x00, 0xCD, 0x21, 0xFB};  // mov ah,4Ah; mov bx,20h; int 21h; sti
  for (uint8_t b : tail) code.push_back(b);
  return code;
}

TEST(CpuTest, CodeOfAnEndedProgramFaultsWhenReached) {
  struct Case {
    const char* name;
    std::vector<uint8_t> then;
    bool move;
    const char* where;
  };
  const Case cases[] = {
      {"the driver calls the event handler", {0xEB, 0xFE}, true, "2017:8000"},        // jmp $
      {"the program issues INT 60h", {0xCD, 0x60, 0xEB, 0xFE}, false, "2017:8001"},  // int 60h; jmp $
  };
  for (const Case& c : cases) {
    Session s(PcConfig{}, std::vector<Executable>{{kDefaultProgramPath, leaves_hooks_behind()}, {kDefaultProgramPath, shrinks_then(c.then)}}, {});
    s.run_for(50);
    if (c.move) s.move(20, 0, 20);
    s.run_for(200);
    ASSERT_TRUE(s.ended()) << c.name << ": the program still runs";
    EXPECT_NE(s.crash().find(std::string("at ") + c.where + ": a call into freed memory, whose program has ended"),
              std::string::npos)
        << c.name << ": " << s.crash();
  }
}

#else

TEST(CpuTest, NeedsTheProcessorCore) { GTEST_SKIP() << "built without a processor core"; }

#endif

}  // namespace
